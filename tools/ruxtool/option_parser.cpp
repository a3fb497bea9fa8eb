#include "tools/ruxtool/option_parser.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ruxtool {

namespace {

// The longest line of a help text.
constexpr size_t kHelpWidth = 95;

// getopt_long returns this plus a row's index for the row's long name, and its letter for its
// short name: a long option is then never mistaken for its short form in a message.
constexpr int kLongCode = 256;

// The row of what getopt_long returned (a long code or a letter); options.size() for none.
size_t rowOf(const std::vector<BoundOption>& options, int code) {
    if (code >= kLongCode) return static_cast<size_t>(code - kLongCode);
    size_t row = 0;
    while (row < options.size() && options[row].described->letter != code) ++row;
    return row;
}

// The option an error of getopt_long concerns, as the user will recognise it.
std::string optionInError(const std::vector<BoundOption>& options, char* const* argv) {
    if (optopt >= kLongCode) return std::string("--") + options[rowOf(options, optopt)].described->name;
    if (optopt > 0) return std::string("-") + static_cast<char>(optopt);
    return argv[optind - 1];  // an unknown long option, as it was written
}

// Says what is wrong with an option; `code` is what getopt_long returned for it.
void refuseOption(const char* command, const std::vector<BoundOption>& options, char* const* argv, int code) {
    const std::string which = optionInError(options, argv);
    const std::string prefix = command != nullptr ? std::string(command) + ": " : "";
    if (code == ':' && command == nullptr) {
        // Before the command: "--plugin needs a path".
        std::string noun = options[rowOf(options, optopt)].described->argument;
        for (char& c : noun) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        error(which + " needs a " + noun);
    } else if (code == ':') {
        error(prefix + "option " + which + " needs an argument");
    } else if (optopt >= kLongCode) {
        error(prefix + "option " + which + " takes no argument");
    } else {
        error(prefix + "unknown option " + which + " (see ruxtool " + (command != nullptr ? std::string(command) + " " : "") +
              "--help)");
    }
}

// The words of a help line, a word that begins with '-' joined to the one before it: a line of
// the help text may then begin with no word that reads as an option.
std::vector<std::string> wrapUnits(const std::string& text) {
    std::vector<std::string> units;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        if (!word.empty() && word[0] == '-' && !units.empty()) units.back() += " " + word;
        else if (!word.empty()) units.push_back(word);
        start = end + 1;
    }
    return units;
}

}  // namespace

bool parseOptions(const char* command, const std::vector<std::string>& args, const std::vector<BoundOption>& options,
                  Operands operands, std::vector<std::string>* operandsOut) {
    std::vector<std::string> storage;
    storage.push_back(command != nullptr ? std::string("ruxtool ") + command : "ruxtool");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // '+': stop at the first operand; ':': report a missing argument as ':'. getopt's own
    // messages are off.
    std::string shortOptions = operands == Operands::AfterOptions ? "+:" : ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionDescription& described = *options[i].described;
        const int hasArgument = described.argument != nullptr ? required_argument : no_argument;
        longOptions.push_back({described.name, hasArgument, nullptr, kLongCode + static_cast<int>(i)});
        if (described.letter != 0)
            shortOptions += std::string(1, described.letter) + (described.argument != nullptr ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0;  // 0: a full reinitialisation of getopt's state (a GNU extension)
    for (;;) {
        const int code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), shortOptions.c_str(),
                                     longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == '?' || code == ':') {
            refuseOption(command, options, argv.data(), code);
            return false;
        }
        if (!options[rowOf(options, code)].act(optarg)) return false;
    }
    for (int i = optind; i < static_cast<int>(argv.size() - 1); ++i) operandsOut->push_back(argv[i]);
    return true;
}

std::string twoColumns(const std::vector<std::pair<std::string, std::string>>& lines) {
    size_t widest = 0;
    for (const auto& [name, text] : lines) widest = std::max(widest, name.size());
    const size_t column = 2 + widest + 2;
    std::string out;
    for (const auto& [name, text] : lines) {
        out += "  " + name + std::string(column - 2 - name.size(), ' ');
        size_t length = column;
        bool lineStart = true;
        for (const std::string& unit : wrapUnits(text)) {
            if (!lineStart && length + 1 + unit.size() > kHelpWidth) {
                out += "\n" + std::string(column, ' ');
                length = column;
                lineStart = true;
            }
            if (!lineStart) {
                out += ' ';
                ++length;
            }
            out += unit;
            length += unit.size();
            lineStart = false;
        }
        out += '\n';
    }
    return out;
}

std::string optionNames(const OptionDescription& described) {
    std::string names = described.letter != 0 ? std::string("-") + described.letter + ", " : "    ";
    names += std::string("--") + described.name;
    if (described.argument != nullptr) names += std::string(" ") + described.argument;
    return names;
}

const OptionDescription& helpOption() {
    static const OptionDescription help{"help", 'h', nullptr, "this text"};
    return help;
}

std::string helpText(const CommandHelp& help) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const OptionDescription* described : help.options)
        lines.emplace_back(optionNames(*described), described->help);
    return std::string(help.usage) + "\n" + help.description + "\nOptions:\n" + twoColumns(lines);
}

bool refuseConflicts(const char* command, const CommandHelp& help, const std::vector<std::string>& given) {
    auto isGiven = [&](const char* name) { return std::find(given.begin(), given.end(), name) != given.end(); };
    // "-f/--force", as a message names an option whatever form the command line gave it in.
    auto named = [&](const char* name) {
        for (const OptionDescription* described : help.options) {
            if (std::strcmp(described->name, name) != 0) continue;
            return (described->letter != 0 ? std::string("-") + described->letter + "/" : "") + "--" + name;
        }
        return std::string("--") + name;
    };
    for (const OptionConflict& conflict : help.conflicts) {
        if (!isGiven(conflict.first) || !isGiven(conflict.second)) continue;
        error(std::string(command) + ": " + named(conflict.first) + " and " + named(conflict.second) + " " + conflict.why);
        return false;
    }
    return true;
}

}  // namespace ruxtool
