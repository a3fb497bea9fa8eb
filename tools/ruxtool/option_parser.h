// Option rows put to work: the arguments parsed with getopt_long, each option handed to its
// row's action, and the help text laid out, all from the same rows.
//
//   BoundOption, bindRows()  rows with their actions bound to the object they fill
//   parseOptions()           arguments through getopt_long, each option to its bound action
//   twoColumns()             the layout of every list in a help text
//   CommandHelp, helpText()  a command's --help
//   parseCommand()           a command's arguments: its rows, -h/--help and the global options
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/ruxtool/global_options.h"
#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/option_table.h"

namespace ruxtool {

// An option ready to parse: its row and its action on the object it fills.
struct BoundOption {
    const OptionDescription* described;
    std::function<bool(const char* argument)> act;
};

template <class Target>
void bindRows(const std::vector<OptionRow<Target>>& rows, Target* target, std::vector<BoundOption>* bound) {
    for (const OptionRow<Target>& row : rows)
        bound->push_back({&row, [&row, target](const char* argument) { return row.act(*target, argument); }});
}

// Where operands may stand: among the options, as GNU tools take them (a command's arguments),
// or only after them (ruxtool's own options, which end at the command's name).
enum class Operands { AmongOptions, AfterOptions };

// Parses `args` with getopt_long (GNU long options, unique abbreviations of them, short forms),
// calling each option's action in the order given; the operands land in *operands, in order.
// `command` names the command in messages ("import: unknown option --frames (see ruxtool import
// --help)"); nullptr for ruxtool's own options. False after an unknown option, a missing argument
// or an argument to a switch, with a message naming the option as the rows name it, and when an
// action returns false (it has said why, or it ends the parse, as --version does).
bool parseOptions(const char* command, const std::vector<std::string>& args, const std::vector<BoundOption>& options,
                  Operands operands, std::vector<std::string>* operandsOut);

// A list of a help text: each name two spaces in, its text in a column two spaces past the
// widest name, wrapped so that no line passes the width of the help texts and none begins with
// a word that would read as an option.
std::string twoColumns(const std::vector<std::pair<std::string, std::string>>& lines);

// The option as help texts name it: "-o, --output-dir DIR", "    --json".
std::string optionNames(const OptionDescription& described);

// -h/--help, which every command takes and lists last.
const OptionDescription& helpOption();

// What a command's --help shows, without the actions, and the options it refuses together.
struct CommandHelp {
    const char* usage;
    const char* description;
    std::vector<const OptionDescription*> options;  // its rows, -h/--help last
    std::vector<OptionConflict> conflicts;
};

template <class Request>
CommandHelp helpOf(const CommandOptions<Request>& command) {
    CommandHelp help{command.usage, command.description, {}, command.conflicts};
    for (const OptionRow<Request>& row : command.rows) help.options.push_back(&row);
    help.options.push_back(&helpOption());
    return help;
}

std::string helpText(const CommandHelp& help);

// The first of the command's conflicts whose options were both given is refused: false after a
// message on standard error. `given` holds the long names of the options given.
bool refuseConflicts(const char* command, const CommandHelp& help, const std::vector<std::string>& given);

// Parses a command's arguments (those after its name): its rows fill *request, the global
// options *global, and the operands land in *operands. nullopt: go on with the command; else the
// status to exit with at once: kExitOk once -h/--help has printed the help, kExitUsage after a
// message on standard error (for an option, or two that conflict).
template <class Request>
std::optional<ExitStatus> parseCommand(const char* command, const CommandOptions<Request>& options,
                                       const std::vector<std::string>& args, GlobalOptions* global, Request* request,
                                       std::vector<std::string>* operands) {
    bool help = false;
    std::vector<BoundOption> bound;
    bindRows(options.rows, request, &bound);
    bound.push_back({&helpOption(), [&help](const char*) {
        help = true;
        return true;
    }});
    bindRows(globalOptionRows(), global, &bound);
    std::vector<std::string> given;
    for (BoundOption& option : bound)
        option.act = [act = std::move(option.act), name = option.described->name, &given](const char* argument) {
            given.push_back(name);
            return act(argument);
        };
    if (!parseOptions(command, args, bound, Operands::AmongOptions, operands)) return kExitUsage;
    if (help) {
        std::fputs(helpText(helpOf(options)).c_str(), stdout);
        return kExitOk;
    }
    if (!refuseConflicts(command, helpOf(options), given)) return kExitUsage;
    return std::nullopt;
}

}  // namespace ruxtool
