#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/temporary_path.h"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>

#include "tools/ruxtool/progress.h"

namespace ruxtool {
namespace {

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Signals: the parent passes them on to the conversions, then ends by the same one.

const int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
volatile sig_atomic_t gStopSignal = 0;

void noteStopSignal(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
}

// The dispositions before the batch took the signals over, given back to each conversion (whose
// own handlers remove its temporary files) and to the parent at the end.
class SignalForwarding {
public:
    SignalForwarding() {
        gStopSignal = 0;
        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: poll() returns at once with EINTR
        // A signal that the caller ignores (nohup, a background job of a shell) stays ignored.
        for (size_t i = 0; i < std::size(kForwardedSignals); ++i)
            if (sigaction(kForwardedSignals[i], nullptr, &saved_[i]) == 0 && saved_[i].sa_handler != SIG_IGN)
                sigaction(kForwardedSignals[i], &action, nullptr);
    }
    ~SignalForwarding() { restore(); }
    SignalForwarding(const SignalForwarding&) = delete;
    SignalForwarding& operator=(const SignalForwarding&) = delete;

    void restore() {
        if (restored_) return;
        restored_ = true;
        for (size_t i = 0; i < std::size(kForwardedSignals); ++i) sigaction(kForwardedSignals[i], &saved_[i], nullptr);
    }

private:
    struct sigaction saved_[std::size(kForwardedSignals)] {};
    bool restored_ = false;
};

// ---- One conversion running in its child process.

// Reads what a descriptor has and hands over whole lines; the end of the stream flushes the rest.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    ~LineReader() { closeNow(); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    template <typename OnLine>
    void readAvailable(OnLine onLine) {
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            if (!pending_.empty()) onLine(pending_ + "\n");
            pending_.clear();
            closeNow();
            return;
        }
        pending_.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            onLine(pending_.substr(0, end + 1));
            pending_.erase(0, end + 1);
        }
    }
    void closeNow() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::string pending_;
};

struct Running {
    Running(size_t index, pid_t child, int progressFd, int messageFd, int outputFd)
        : job(index), pid(child), progress(progressFd), messages(messageFd), output(outputFd) {}
    size_t job;
    pid_t pid;
    LineReader progress;  // the conversion's --progress blocks
    LineReader messages;  // its standard error
    LineReader output;    // its standard output, when gathered (else closed)
    std::string block;    // the progress block being received
    double fraction = 0;  // of the file done, from its last block
};

// The pipes of one conversion: its progress, its standard error, and its standard output when
// gathered. Closes what it made when one cannot be made.
struct ConversionPipes {
    enum { kProgress, kMessages, kOutput, kCount };
    int ends[kCount][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    bool make(bool gatherOutput) {
        for (int i = 0; i < kCount; ++i) {
            if (i == kOutput && !gatherOutput) continue;
            if (pipe(ends[i]) != 0) {
                closeAll();
                return false;
            }
        }
        return true;
    }
    void closeAll() {
        for (auto& pair : ends)
            for (int& fd : pair) {
                if (fd >= 0) close(fd);
                fd = -1;
            }
    }
    void closeEnd(int which, int side) {
        if (ends[which][side] >= 0) close(ends[which][side]);
        ends[which][side] = -1;
    }
};

// Makes the pipes and the process of one conversion; the child runs it and ends with its exit
// status. nullptr when no process can be made (said on standard error).
std::unique_ptr<Running> startConversion(size_t index, const BatchJob& job, const Conversion& convert,
                                         bool gatherOutput, const std::vector<std::unique_ptr<Running>>& running,
                                         SignalForwarding& signals) {
    ConversionPipes pipes;
    if (!pipes.make(gatherOutput)) {
        error(job.input + ": cannot start its conversion: " + std::strerror(errno));
        return nullptr;
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    pid_t pid = fork();
    if (pid == 0) {
        leaveTemporariesToParent();
        signals.restore();
        for (const std::unique_ptr<Running>& other : running) {
            other->progress.closeNow();
            other->messages.closeNow();
            other->output.closeNow();
        }
        for (int which = 0; which < ConversionPipes::kCount; ++which) pipes.closeEnd(which, 0);
        dup2(pipes.ends[ConversionPipes::kMessages][1], STDERR_FILENO);
        pipes.closeEnd(ConversionPipes::kMessages, 1);
        if (gatherOutput) {
            dup2(pipes.ends[ConversionPipes::kOutput][1], STDOUT_FILENO);
            pipes.closeEnd(ConversionPipes::kOutput, 1);
        }
        int status = convert(job, pipes.ends[ConversionPipes::kProgress][1]);
        pipes.closeAll();
        std::fflush(nullptr);
        _exit(status);
    }
    for (int which = 0; which < ConversionPipes::kCount; ++which) pipes.closeEnd(which, 1);
    if (pid < 0) {
        error(job.input + ": cannot start its conversion: " + std::strerror(errno));
        pipes.closeAll();
        return nullptr;
    }
    return std::make_unique<Running>(index, pid, pipes.ends[ConversionPipes::kProgress][0],
                                     pipes.ends[ConversionPipes::kMessages][0], pipes.ends[ConversionPipes::kOutput][0]);
}

// The gathered JSON objects as one array, each indented one level.
std::string jsonArrayOf(const std::vector<std::string>& objects) {
    std::string out = "[";
    bool first = true;
    for (const std::string& object : objects) {
        if (object.empty()) continue;
        out += first ? "\n" : ",\n";
        first = false;
        std::string indented = "  ";
        for (size_t i = 0; i < object.size(); ++i) {
            indented += object[i];
            if (object[i] == '\n' && i + 1 < object.size()) indented += "  ";
        }
        while (!indented.empty() && indented.back() == '\n') indented.pop_back();
        out += indented;
    }
    return out + (first ? "]\n" : "\n]\n");
}

// The value of `key=` in a progress block, or -1.
double blockValue(const std::string& block, const char* key) {
    const std::string prefix = std::string(key) + "=";
    size_t at = block.rfind("\n" + prefix);
    if (at != std::string::npos) ++at;
    else if (block.rfind(prefix, 0) == 0) at = 0;
    else return -1;
    return std::atof(block.c_str() + at + prefix.size());
}

void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away does not stop the batch
        done += static_cast<size_t>(n);
    }
}

// A file name on one line of a progress block.
std::string oneLine(std::string name) {
    std::replace(name.begin(), name.end(), '\n', '?');
    return name;
}

// The exit status of a finished conversion, its end by a signal said: for a file of a batch as
// its conversion, for a segment of one conversion by the frames it decoded (its job's output).
int exitStatusOf(const BatchJob& job, int waitStatus, int stopSignal, const BatchSegments& segments) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) {
        int signal = WTERMSIG(waitStatus);
        const std::string process = segments.nameFailures ? "its conversion" : "the process decoding its " + job.output;
        if (signal != stopSignal)
            error(job.input + ": " + process + " ended by signal " + std::to_string(signal) + " (" + strsignal(signal) +
                  ")");
        return kExitFailure;
    }
    return kExitFailure;
}

}  // namespace

std::string outputNameFor(const std::string& dir, const std::string& input, const std::string& extension) {
    std::string base = baseName(input);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return (folder == "/" ? "" : folder) + "/" + base + extension;
}

bool pairInputsWithOutputs(const char* command, const char* pairUsage, const std::vector<std::string>& files,
                           const std::string& outputDir, const std::string& outputExtension,
                           std::vector<BatchJob>* jobs, ExitStatus* status) {
    *status = kExitUsage;
    const std::string name = command;
    if (outputDir.empty()) {
        if (files.size() == 2) {
            jobs->push_back({files[0], files[1]});
            return true;
        }
        if (files.size() > 2)
            error(name + ": " + std::to_string(files.size()) + " files: give " + pairUsage +
                  ", or several inputs and -o DIR (see ruxtool " + name + " --help)");
        else
            error(name + ": needs " + pairUsage + " (see ruxtool " + name + " --help)");
        return false;
    }
    if (files.empty()) {
        error(name + ": -o " + outputDir + ": needs at least one input (see ruxtool " + name + " --help)");
        return false;
    }
    struct stat folder {};
    if (stat(outputDir.c_str(), &folder) != 0) {
        error(name + ": -o " + outputDir + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        error(name + ": -o " + outputDir + ": not a folder");
        return false;
    }
    std::map<std::string, std::string> inputOf;  // output name -> the input it came from
    for (const std::string& input : files) {
        if (input == "-") {
            error(name + ": -o " + outputDir + ": standard input has no name to give its output");
            return false;
        }
        std::string output = outputNameFor(outputDir, input, outputExtension);
        auto [at, added] = inputOf.emplace(output, input);
        if (!added) {
            error(name + ": " + at->second + " and " + input + " would both be written to " + output);
            return false;
        }
        jobs->push_back({input, output});
    }
    *status = kExitOk;
    return true;
}

int defaultJobCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<int> parseJobCount(const char* text) {
    std::optional<long> count = parseNumber("--jobs", text, 1, 1024);
    if (!count) return std::nullopt;
    return static_cast<int>(*count);
}

bool jsonFitsStandardOutput(const char* command, const std::vector<BatchJob>& jobs) {
    for (const BatchJob& job : jobs) {
        if (job.output != "-") continue;
        error(std::string(command) + ": --json writes the summary to standard output, where the sound would go: "
              "name an output file");
        return false;
    }
    return true;
}

int runBatch(const char* command, const std::vector<BatchJob>& jobs, int jobCount, const GlobalOptions& global,
             int progressFd, bool jsonArray, const Conversion& convert, const BatchSegments& segments) {
    std::vector<uint64_t> sizes;
    uint64_t totalBytes = 0;
    for (const BatchJob& job : jobs) {
        struct stat info {};
        sizes.push_back(stat(job.input.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0);
        totalBytes += sizes.back();
    }
    BatchProgress display(command, global.verbosity, jobs.size(), totalBytes);
    SignalForwarding signals;
    std::vector<std::unique_ptr<Running>> running;
    std::vector<int> statuses(jobs.size(), kExitOk);
    std::vector<std::string> outputs(jobs.size());
    size_t next = 0, finished = 0;
    uint64_t finishedBytes = 0;
    bool forwarded = false;
    bool busy = false;  // the caller's work between the waits is not done

    auto relayMessage = [&](const std::string& line) {
        display.clear();
        std::fputs(line.c_str(), stderr);
    };
    auto takeProgressLine = [&](Running& conversion, const std::string& line) {
        conversion.block += line;
        if (line.rfind("progress=", 0) != 0) return;
        double done = blockValue(conversion.block, "frames_done");
        double total = blockValue(conversion.block, "frames_total");
        if (total > 0 && done >= 0) conversion.fraction = std::min(1.0, done / total);
        if (progressFd >= 0) writeAll(progressFd, "file=" + oneLine(jobs[conversion.job].input) + "\n" + conversion.block);
        conversion.block.clear();
    };

    while (next < jobs.size() || !running.empty()) {
        while (gStopSignal == 0 && next < jobs.size() && running.size() < static_cast<size_t>(jobCount)) {
            std::unique_ptr<Running> started = startConversion(next, jobs[next], convert, jsonArray, running, signals);
            if (started) {
                running.push_back(std::move(started));
            } else {
                statuses[next] = kExitFailure;
                ++finished;
                finishedBytes += sizes[next];
            }
            ++next;
        }
        if (gStopSignal != 0 && !forwarded) {
            forwarded = true;
            for (const std::unique_ptr<Running>& conversion : running) kill(conversion->pid, gStopSignal);
        }
        if (running.empty()) break;

        std::vector<pollfd> fds;
        for (const std::unique_ptr<Running>& conversion : running)
            for (const LineReader* reader : {&conversion->progress, &conversion->messages, &conversion->output})
                if (reader->open()) fds.push_back({reader->fd(), POLLIN, 0});
        if (!fds.empty() && poll(fds.data(), fds.size(), busy ? 0 : 100) < 0 && errno != EINTR) {
            error(std::string(command) + ": waiting for the conversions: " + std::strerror(errno));
            break;
        }
        for (const pollfd& ready : fds) {
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            for (const std::unique_ptr<Running>& conversion : running) {
                if (conversion->messages.fd() == ready.fd) conversion->messages.readAvailable(relayMessage);
                else if (conversion->output.fd() == ready.fd)
                    conversion->output.readAvailable([&](const std::string& line) { outputs[conversion->job] += line; });
                else if (conversion->progress.fd() == ready.fd)
                    conversion->progress.readAvailable([&](const std::string& line) { takeProgressLine(*conversion, line); });
            }
        }
        // A conversion whose pipes are both closed has ended (or is about to): reap it.
        for (auto it = running.begin(); it != running.end();) {
            Running& conversion = **it;
            if (conversion.progress.open() || conversion.messages.open() || conversion.output.open()) {
                ++it;
                continue;
            }
            int waitStatus = 0;
            while (waitpid(conversion.pid, &waitStatus, 0) < 0 && errno == EINTR) {}
            statuses[conversion.job] = exitStatusOf(jobs[conversion.job], waitStatus, gStopSignal, segments);
            ++finished;
            finishedBytes += sizes[conversion.job];
            it = running.erase(it);
        }
        uint64_t bytesDone = finishedBytes;
        for (const std::unique_ptr<Running>& conversion : running)
            bytesDone += static_cast<uint64_t>(conversion->fraction * static_cast<double>(sizes[conversion->job]));
        display.update(finished, bytesDone);
        busy = segments.between && gStopSignal == 0 && segments.between();
    }
    display.finish();
    signals.restore();
    if (jsonArray && gStopSignal == 0) {
        std::fputs(jsonArrayOf(outputs).c_str(), stdout);
        std::fflush(stdout);
    }
    if (gStopSignal != 0) {
        std::fflush(nullptr);
        raise(gStopSignal);  // by the disposition from before: it removes this process's temporary files
        std::signal(gStopSignal, SIG_DFL);
        raise(gStopSignal);
    }

    int worst = kExitOk;
    std::string failed;
    size_t failures = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        worst = std::max(worst, statuses[i]);
        if (statuses[i] == kExitOk) continue;
        failed += (failures++ == 0 ? "" : ", ") + jobs[i].input;
    }
    if (failures != 0 && segments.nameFailures)
        error(std::string(command) + ": " + std::to_string(failures) + " of " + std::to_string(jobs.size()) +
              " files failed: " + failed);
    return worst;
}

}  // namespace ruxtool
