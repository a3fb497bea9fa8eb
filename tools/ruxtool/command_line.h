// ruxtool's command line up to the command: the global options, the command's name and its
// arguments. Parsing never prints the usage or exits: the caller acts on the outcome.
#pragma once

#include <string>
#include <vector>

#include "tools/ruxtool/tool.h"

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

// `args` is argv without the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace ruxtool
