/*
 * Starts a child process with its three standard streams on pipes, then exchanges data with it
 * until the pipes close and its status is collected. The constructor forks and keeps the parent's
 * pipe ends, finish() runs a poll loop over them, and the destructor finishes a command that the
 * test left running. A pid_ of -1 means there is nothing to wait for, either because the start
 * failed or because finish() has already run.
 */
#include "tests/support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ruxtest {

RunningCommand::RunningCommand(const std::vector<std::string>& argv, const CommandSetting& setting) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the new program. If the child held the
    // writing end of its own input, it would not see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // dup2 leaves close-on-exec off on the copy, so descriptors 0, 1 and 2 survive execv while
        // the originals close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (setting.extraFd >= 0) fcntl(setting.extraFd, F_SETFD, 0);
        // putenv keeps the pointer instead of copying the text; the strings stay alive in the
        // child until execv replaces it.
        for (const std::string& entry : setting.environment) putenv(const_cast<char*>(entry.c_str()));
        if (!setting.folder.empty() && chdir(setting.folder.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // No PATH search is done, and a relative argv[0] is resolved after the chdir above.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent gives up the child's ends. While it held a writing end of the outputs, its own
    // reads would not reach end of file and finish() would not end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

RunningCommand::~RunningCommand() {
    if (pid_ > 0) finish();
}

void RunningCommand::closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
}

CommandResult RunningCommand::finish(const std::string& input) {
    CommandResult result;
    if (pid_ <= 0) return result;
    // Feed the input and drain both outputs together, so that no pipe fills up and blocks.
    size_t written = 0;
    // With nothing to send, the input is closed at once, so a child that reads it gets end of
    // file. poll is then not asked about it.
    if (input.empty() && in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    // Pointers to the members, so that the -1 stored when a stream ends also ends the loop
    // condition. A stream already closed by closeOutput() is left out from the start.
    int* sources[2] = {&out_, &err_};
    while (out_ >= 0 || err_ >= 0 || in_ >= 0) {
        pollfd fds[3];
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (*sources[i] >= 0) fds[n++] = {*sources[i], POLLIN, 0};
        if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) break;
        for (int k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == in_) {
                ssize_t w = write(in_, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w <= 0 || written == input.size()) {
                    close(in_);
                    in_ = -1;
                }
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[k].fd != *sources[i]) continue;
                char chunk[65536];
                ssize_t r = read(*sources[i], chunk, sizeof chunk);
                if (r > 0) {
                    sinks[i]->append(chunk, static_cast<size_t>(r));
                } else {
                    close(*sources[i]);
                    *sources[i] = -1;
                }
            }
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // An exit with 3 gives 3, and an end by signal 9 gives 137. The child's own failure to change
    // folder or to execute gives 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input, int extraFd,
                         const std::vector<std::string>& environment) {
    return RunningCommand(argv, {extraFd, environment, ""}).finish(input);
}

}  // namespace ruxtest
