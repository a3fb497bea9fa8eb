// Runs a program as a user would, with its standard input, output and error captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ruxtest {

struct CommandResult {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// How a command is started besides its arguments.
struct CommandSetting {
    int extraFd = -1;                      // kept open in the child under the same number (--progress FD)
    std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
    std::string folder;                    // the working folder, when not the test's
};

// A command started and not yet waited for: the test acts on it while it runs (sends it a
// signal, stops reading its output), then finishes it.
class RunningCommand {
public:
    // argv[0] is the program's path. Its standard input stays open until finish().
    RunningCommand(const std::vector<std::string>& argv, const CommandSetting& setting = {});
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    pid_t pid() const { return pid_; }
    // Closes the reading end of its standard output: its next write there meets a broken pipe.
    void closeOutput();
    // Feeds `input`, closes standard input, collects both outputs until they close and waits.
    CommandResult finish(const std::string& input = "");

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = "", int extraFd = -1,
                         const std::vector<std::string>& environment = {});

}  // namespace ruxtest
