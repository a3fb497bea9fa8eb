// Runs a program as a user would, with its standard input, output and error captured.
#pragma once

#include <string>
#include <vector>

namespace ruxtest {

struct CommandResult {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// argv[0] is the program's path. `extraFd`, when >= 0, is kept open in the child under the same
// number (for --progress FD).
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = "", int extraFd = -1,
                         const std::vector<std::string>& environment = {});

}  // namespace ruxtest
