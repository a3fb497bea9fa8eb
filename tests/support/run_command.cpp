#include "tests/support/run_command.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ruxtest {

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input, int extraFd,
                         const std::vector<std::string>& environment) {
    CommandResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd > 2 && fd != extraFd) close(fd);
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed the input and drain both outputs together, so that no pipe fills up and blocks.
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    int sources[2] = {out[0], err[0]};
    while (sources[0] >= 0 || sources[1] >= 0 || in[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (sources[i] >= 0) fds[n++] = {sources[i], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) break;
        for (int k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == in[1]) {
                ssize_t w = write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w <= 0 || written == input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[k].fd != sources[i]) continue;
                char chunk[65536];
                ssize_t r = read(sources[i], chunk, sizeof chunk);
                if (r > 0) {
                    sinks[i]->append(chunk, static_cast<size_t>(r));
                } else {
                    close(sources[i]);
                    sources[i] = -1;
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace ruxtest
