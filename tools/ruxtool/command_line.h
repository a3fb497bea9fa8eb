// ruxtool's command line up to the command: its own options, the command's name and its
// arguments. Parsing never prints the usage or exits: the caller acts on the outcome.
#pragma once

#include <string>
#include <vector>

#include "tools/ruxtool/global_options.h"

namespace ruxtool {

struct CommandLine {
    enum class Action {
        Run,      // run `command` with `args`
        Help,     // -h or --help before any command
        Version,  // -V or --version before any command
        NoCommand,  // no command given: the usage goes to standard error
        Problem   // a bad global option: the message is printed already
    } action = Action::NoCommand;
    GlobalOptions global;
    std::string command;
    std::vector<std::string> args;
};

// `args` is argv without the program's name. The global options are those every command takes
// too; -h and -V end the parse where they stand.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// ruxtool --help: the usage, the commands and ruxtool's own options.
std::string toolHelp();

}  // namespace ruxtool
