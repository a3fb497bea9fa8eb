/*
 * Parses the words up to the command and builds the top-level help, both from the same option
 * rows, so a new row shows up in each. The rows are bound to the fields of one CommandLine, which
 * parseOptions then fills. Its `action` starts as NoCommand and is changed by an ending row or
 * after the parse, and the caller acts on it.
 */
#include "tools/ruxtool/command_line.h"

#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/option_parser.h"

namespace ruxtool {

namespace {

// What only ruxtool's own command line takes: each ends the parse where it stands.
const std::vector<OptionRow<CommandLine>>& endingRows() {
    static const std::vector<OptionRow<CommandLine>> rows = {
        {"help", 'h', nullptr, "this text",
         [](CommandLine& line, const char*) {
             line.action = CommandLine::Action::Help;
             return false;
         }},
        {"version", 'V', nullptr, "the version",
         [](CommandLine& line, const char*) {
             line.action = CommandLine::Action::Version;
             return false;
         }},
    };
    return rows;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    std::vector<BoundOption> bound;
    bindRows(globalOptionRows(), &line.global, &bound);
    bindRows(endingRows(), &line, &bound);
    std::vector<std::string> operands;
    if (!parseOptions(nullptr, args, bound, Operands::AfterOptions, &operands)) {
        // parseOptions returns false both for a bad option and when a row's handler does. An
        // action still at NoCommand means that no ending row ran, so it was a bad option; Help and
        // Version are kept.
        if (line.action == CommandLine::Action::NoCommand) line.action = CommandLine::Action::Problem;
        return line;
    }
    if (operands.empty()) return line;
    line.action = CommandLine::Action::Run;
    line.command = operands[0];
    line.args.assign(operands.begin() + 1, operands.end());
    return line;
}

std::string toolHelp() {
    std::vector<std::pair<std::string, std::string>> commandLines, optionLines;
    // The space depends on the operands: "plugin" has none and is listed without a trailing blank.
    for (const Command& command : commands())
        commandLines.emplace_back(std::string(command.name) + (*command.operands ? " " : "") + command.operands,
                                  command.summary);
    for (const OptionRow<GlobalOptions>& row : globalOptionRows()) optionLines.emplace_back(optionNames(row), row.help);
    for (const OptionRow<CommandLine>& row : endingRows()) optionLines.emplace_back(optionNames(row), row.help);
    return "Usage: ruxtool [--plugin PATH] [-q] [-v] COMMAND [ARGS...]\n"
           "\n"
           "Converts, inspects and seeks RUX sound files through the RUX plug-in, which it loads\n"
           "with dlopen and drives only through its exported entry points.\n"
           "\n"
           "Commands:\n" +
           twoColumns(commandLines) +
           "\n"
           "Options:\n" +
           twoColumns(optionLines) +
           "\n"
           "Run 'ruxtool COMMAND --help' for a command's options.\n"
           "Exit status: 0 success, 1 a command-line problem, 2 a processing failure.\n";
}

}  // namespace ruxtool
