// The option rows against ruxtool itself: each command's --help lists exactly its rows, the
// command accepts exactly what its help lists and the global options (which ruxtool --help
// lists), no two options of a command share a name, each conflict names options of its command,
// and a refused option is named as the user meant it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tools/ruxtool/commands.h"

namespace {

// Compares three views of the options: the rows compiled into the test from commands.h, the names
// listed by each --help, and what the built tool accepts when run. listedOptions parses the help
// and namesOf spells a row's names with their dashes, so both sides become sets that can be
// compared directly. refusedAsUnknown then probes the tool with one option per run. The commands
// come from ruxtool::commands(), so a new one is covered without a change here.
ruxtest::CommandResult ruxtool(std::vector<std::string> args) {
    args.insert(args.begin(), RUXTOOL_PATH);
    return ruxtest::runCommand(args);
}

std::string helpOf(const std::string& command) {
    return command.empty() ? ruxtool({"--help"}).out : ruxtool({command, "--help"}).out;
}

// The options that a help text's option lines name: "  -o, --output-dir DIR  write..." names
// -o and --output-dir.
std::set<std::string> listedOptions(const std::string& help) {
    std::set<std::string> listed;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(' ');
        // Option lines are indented and start with a dash. Position 0 is an unindented line such
        // as a heading, and npos a blank one.
        if (start == 0 || start == std::string::npos || line[start] != '-') continue;
        // Two spaces end the names, so a dash word in the description is not taken for an option.
        // For "  -o, --output-dir DIR  write..." the slice is "-o, --output-dir DIR", and DIR
        // falls away below for want of a dash. A line without a description has no double space,
        // and substr then runs to its end.
        std::istringstream names(line.substr(start, line.find("  ", start) - start));
        for (std::string word; names >> word;) {
            if (word.back() == ',') word.pop_back();
            if (word[0] == '-') listed.insert(word);
        }
    }
    return listed;
}

std::set<std::string> namesOf(const ruxtool::OptionDescription& described) {
    std::set<std::string> names = {std::string("--") + described.name};
    // A letter of 0 marks an option that has only its long name.
    if (described.letter != 0) names.insert(std::string("-") + described.letter);
    return names;
}

std::set<std::string> globalOptions() {
    std::set<std::string> names;
    for (const auto& row : ruxtool::globalOptionRows()) names.merge(namesOf(row));
    return names;
}

// Whether ruxtool refuses each of these command lines for an unknown option; a few run at once.
std::vector<bool> refusedAsUnknown(const std::vector<std::vector<std::string>>& lines) {
    // Limits how many processes exist at the same time, as the probes come to dozens for each
    // command.
    constexpr size_t kAtOnce = 16;
    std::vector<bool> refused;
    for (size_t first = 0; first < lines.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<ruxtest::RunningCommand>> running;
        for (size_t i = first; i < std::min(lines.size(), first + kAtOnce); ++i) {
            std::vector<std::string> argv = lines[i];
            argv.insert(argv.begin(), RUXTOOL_PATH);
            running.push_back(std::make_unique<ruxtest::RunningCommand>(argv));
        }
        // Finishing in starting order keeps refused[i] the answer for lines[i], which the caller
        // relies on. Only the words "unknown option" count: an option that complains of a missing
        // argument was recognized.
        for (auto& command : running) refused.push_back(command->finish().err.find("unknown option") != std::string::npos);
    }
    return refused;
}

TEST(OptionTableTest, EachHelpListsTheRowsOfItsCommand) {
    for (const ruxtool::Command& command : ruxtool::commands()) {
        SCOPED_TRACE(command.name);
        std::set<std::string> rows;
        for (const ruxtool::OptionDescription* described : command.help().options) rows.merge(namesOf(*described));
        // Equality catches both a row that the help leaves out and a listed option that has no
        // row.
        EXPECT_EQ(listedOptions(helpOf(command.name)), rows);
    }
    const std::set<std::string> listed = listedOptions(helpOf(""));
    // Only inclusion is required here, so the tool's own help may list more than the global rows.
    for (const std::string& option : globalOptions()) EXPECT_EQ(listed.count(option), 1u) << option;
}

TEST(OptionTableTest, EachCommandTakesWhatItsHelpListsAndNoOtherShortOption) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> commands = {""};
    for (const ruxtool::Command& command : ruxtool::commands()) commands.push_back(command.name);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command.empty() ? "ruxtool" : command);
        std::set<std::string> taken = listedOptions(helpOf(command));
        // Global options are accepted after a command name too, so without them a letter of theirs
        // would be probed as unlisted and reported as wrongly taken.
        if (!command.empty()) taken.merge(globalOptions());
        // Every option the help lists, then every short option it does not.
        std::vector<std::string> probes(taken.begin(), taken.end());
        // Marks the border in probes: those before it must be accepted, those from it on refused.
        const size_t listed = probes.size();
        for (char letter : letters)
            if (taken.count(std::string("-") + letter) == 0) probes.push_back(std::string("-") + letter);
        std::vector<std::vector<std::string>> lines;
        for (const std::string& option : probes)
            lines.push_back(command.empty() ? std::vector<std::string>{option} : std::vector<std::string>{command, option});
        const std::vector<bool> refused = refusedAsUnknown(lines);
        for (size_t i = 0; i < probes.size(); ++i) {
            if (i < listed) {
                EXPECT_FALSE(refused[i]) << probes[i] << " is listed but refused";
            } else {
                EXPECT_TRUE(refused[i]) << probes[i] << " is taken unlisted";
            }
        }
    }
}

TEST(OptionTableTest, NoTwoOptionsOfACommandShareAName) {
    for (const ruxtool::Command& command : ruxtool::commands()) {
        SCOPED_TRACE(command.name);
        std::vector<const ruxtool::OptionDescription*> options = command.help().options;
        // The global rows join each command's own, because both are accepted after the command
        // name and a shared name would be ambiguous.
        for (const auto& row : ruxtool::globalOptionRows()) options.push_back(&row);
        std::set<std::string> seen;
        // insert reports false for a name already seen, so long names and letters are checked in
        // one pass.
        for (const ruxtool::OptionDescription* described : options)
            for (const std::string& name : namesOf(*described)) EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

// A conflict that names an option its command lacks would never be refused.
TEST(OptionTableTest, EachConflictNamesTwoOptionsOfItsCommand) {
    for (const ruxtool::Command& command : ruxtool::commands()) {
        SCOPED_TRACE(command.name);
        const ruxtool::CommandHelp help = command.help();
        std::set<std::string> names;
        // Conflicts refer to options by long name without dashes, so the bare name is collected
        // here instead of namesOf's spelling.
        for (const ruxtool::OptionDescription* described : help.options) names.insert(described->name);
        for (const ruxtool::OptionConflict& conflict : help.conflicts) {
            EXPECT_EQ(names.count(conflict.first), 1u) << conflict.first;
            EXPECT_EQ(names.count(conflict.second), 1u) << conflict.second;
        }
    }
}

TEST(OptionTableTest, ARefusedOptionIsNamedAsItWasMeant) {
    // Each message is the whole of stderr. The cases cover an abbreviation, where --ty is reported
    // as --type, and a cluster, where -nZ is reported as -Z because -n is known. An unknown long
    // option is shown as typed, with its =1. A conflict gives both forms of each option, in the
    // same words whichever form was used.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"import", "--from"}, "ruxtool: import: option --from needs an argument\n"},
        {{"import", "--type"}, "ruxtool: import: option --type needs an argument\n"},
        {{"import", "--ty"}, "ruxtool: import: option --type needs an argument\n"},
        {{"export", "-r"}, "ruxtool: export: option -r needs an argument\n"},
        {{"info", "--plugin"}, "ruxtool: info: option --plugin needs an argument\n"},
        {{"waveform", "--size"}, "ruxtool: waveform: option --size needs an argument\n"},
        {{"import", "--json=1", "a.rux", "b.wav"}, "ruxtool: import: option --json takes no argument\n"},
        {{"export", "--bogus=1"}, "ruxtool: export: unknown option --bogus=1 (see ruxtool export --help)\n"},
        {{"export", "-nZ"}, "ruxtool: export: unknown option -Z (see ruxtool export --help)\n"},
        {{"--plugin"}, "ruxtool: --plugin needs a path\n"},
        {{"--frames"}, "ruxtool: unknown option --frames (see ruxtool --help)\n"},
        {{"export", "--no-clobber", "--force", "in.wav", "out.rux"},
         "ruxtool: export: -f/--force and -n/--no-clobber contradict each other\n"},
    };
    for (const Case& c : cases) {
        // The remainder keeps the index in range: a case with one argument shows it twice, and
        // longer ones show their first two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
        ruxtest::CommandResult result = ruxtool(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message);
    }
}

}  // namespace
