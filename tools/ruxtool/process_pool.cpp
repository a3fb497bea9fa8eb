// The process pool (see process_pool.h). Map:
//   SignalForwarding   the parent's hold on the fatal signals while the pool runs
//   LineReader         whole lines from a child's pipe
//   ChildPipes, Child  one task's process and the parent's ends of its pipes
//   Pool               the loop: start what fits, wait, read, reap
#include "tools/ruxtool/process_pool.h"

#include <poll.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/temporary_path.h"

namespace ruxtool {
namespace {

// ---- Signals: the parent passes them on to the children, then ends by the same one.

const int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
volatile sig_atomic_t gStopSignal = 0;

void noteStopSignal(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
}

// The dispositions before the pool took the signals over, given back to each child (whose own
// handlers remove its temporary files) and to the parent at the end.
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

// ---- One task running in its child process.

// Reads what a descriptor has and hands over whole lines, each with its `end` byte. At the end of
// the stream a cut line of text is handed over with a newline added; a cut name (NUL-ended) is
// dropped, since it could name another file.
class LineReader {
public:
    explicit LineReader(int fd, char end = '\n') : fd_(fd), end_(end) {}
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
            if (!pending_.empty() && end_ == '\n') onLine(pending_ + "\n");
            pending_.clear();
            closeNow();
            return;
        }
        pending_.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = pending_.find(end_)) != std::string::npos;) {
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
    const char end_;
    std::string pending_;
};

// The pipes of one child: its progress, its standard error, its standard output when gathered,
// and the names of the temporary files it makes. Closes what it made when one cannot be made.
struct ChildPipes {
    enum { kProgress, kMessages, kOutput, kTemporaries, kCount };
    int ends[kCount][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    bool make(bool gatherOutput) {
        for (int i = 0; i < kCount; ++i) {
            if (i == kOutput && !gatherOutput) continue;
            if (pipe(ends[i]) != 0) {
                const int saved = errno;
                closeAll();
                errno = saved;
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

struct Child {
    Child(size_t index, pid_t child, const ChildPipes& pipes)
        : task(index), pid(child), progress(pipes.ends[ChildPipes::kProgress][0]),
          messages(pipes.ends[ChildPipes::kMessages][0]), output(pipes.ends[ChildPipes::kOutput][0]),
          temporaries(pipes.ends[ChildPipes::kTemporaries][0], '\0') {}
    size_t task;
    pid_t pid;
    LineReader progress;     // the task's --progress blocks
    LineReader messages;     // its standard error
    LineReader output;       // its standard output, when gathered (else closed)
    LineReader temporaries;  // the temporary files it makes, each name NUL-ended
    std::string block;       // the progress block being received
    bool settling = false;   // its last progress block said progress=end: it only puts its output in place
    std::vector<std::string> made;  // the temporary files it named
    std::array<LineReader*, 4> readers() { return {&progress, &messages, &output, &temporaries}; }
    bool readersOpen() {
        for (const LineReader* reader : readers())
            if (reader->open()) return true;
        return false;
    }
    // Removes the temporary files it made and left, once it has ended: those it removed or
    // renamed into place are gone already.
    void removeLeftovers() const {
        for (const std::string& path : made) unlink(path.c_str());
    }
};

// ---- The loop.

class Pool {
public:
    Pool(const char* command, size_t count, int width, bool gatherOutput, PoolTasks& tasks)
        : command_(command), count_(count), width_(static_cast<size_t>(width < 1 ? 1 : width)), gather_(gatherOutput), tasks_(tasks) {}

    int run() {
        bool busy = false;  // the caller's work between the waits is not done
        while (next_ < count_ || !running_.empty()) {
            startWhatFits();
            if (gStopSignal != 0 && !forwarded_) {
                forwarded_ = true;
                for (const std::unique_ptr<Child>& child : running_) kill(child->pid, gStopSignal);
            }
            if (running_.empty()) break;
            if (!waitAndRead(busy)) break;
            reapEnded();
            busy = tasks_.between(gStopSignal != 0) && gStopSignal == 0;
        }
        const int stopped = gStopSignal;
        signals_.restore();
        return stopped;
    }

private:
    // Starts tasks while there is room. A task whose process cannot be had for a moment waits
    // for a running child to end (that gives back what the limit counts); with none running, it
    // is tried again after a pause, as long as the pool's patience lasts.
    void startWhatFits() {
        while (gStopSignal == 0 && next_ < count_ && working() < width_ && running_.size() < width_ + settlingAtMost() &&
               !waitingForAnEnd_) {
            int error = 0;
            std::unique_ptr<Child> started = start(next_, &error);
            if (!started && forAMoment(error)) {
                if (!running_.empty()) {
                    waitingForAnEnd_ = true;
                    return;
                }
                if (pause()) continue;
            }
            if (started) running_.push_back(std::move(started));
            else tasks_.notStarted(next_, error);
            ++next_;
        }
    }

    // The children still at their task. One that has said progress=end only waits for the disk to
    // take its output (the sync before the rename): it makes room for the next task, so that
    // the next decoding runs beside the syncs, which the file system then commits together.
    size_t working() const {
        size_t count = 0;
        for (const std::unique_ptr<Child>& child : running_) count += child->settling ? 0 : 1;
        return count;
    }
    size_t settlingAtMost() const { return std::max<size_t>(width_, 4); }

    // A failure to make a process or its pipes that a process ending can mend: fork's EAGAIN
    // (a process limit) and ENOMEM, and the limits on descriptors.
    static bool forAMoment(int error) { return error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE; }

    // Waits a little, each time longer, before a start is tried again; false, without waiting,
    // once the pool has waited 2 s in all.
    bool pause() {
        if (waitedMs_ >= kPatienceMs) return false;
        const long ms = std::min(pauseMs_, kPatienceMs - waitedMs_);
        timespec length{ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&length, nullptr);  // a fatal signal ends it early, and the loop sees it
        waitedMs_ += ms;
        pauseMs_ *= 2;
        return true;
    }

    // Makes the pipes and the process of one task; the child runs it and ends with its exit
    // status. nullptr, with *error, when no process can be made.
    std::unique_ptr<Child> start(size_t task, int* error) {
        ChildPipes pipes;
        if (!pipes.make(gather_)) {
            *error = errno;
            return nullptr;
        }
        std::fflush(nullptr);  // nothing buffered is written twice
        pid_t pid = fork();
        if (pid == 0) runInChild(task, pipes);
        *error = errno;
        for (int which = 0; which < ChildPipes::kCount; ++which) pipes.closeEnd(which, 1);
        if (pid < 0) {
            pipes.closeAll();
            return nullptr;
        }
        return std::make_unique<Child>(task, pid, pipes);
    }

    [[noreturn]] void runInChild(size_t task, ChildPipes& pipes) {
        leaveTemporariesToParent();
        signals_.restore();
        for (const std::unique_ptr<Child>& other : running_)
            for (LineReader* reader : other->readers()) reader->closeNow();
        for (int which = 0; which < ChildPipes::kCount; ++which) pipes.closeEnd(which, 0);
        nameTemporariesTo(pipes.ends[ChildPipes::kTemporaries][1]);
        dup2(pipes.ends[ChildPipes::kMessages][1], STDERR_FILENO);
        pipes.closeEnd(ChildPipes::kMessages, 1);
        if (gather_) {
            dup2(pipes.ends[ChildPipes::kOutput][1], STDOUT_FILENO);
            pipes.closeEnd(ChildPipes::kOutput, 1);
        }
        int status = tasks_.run(task, pipes.ends[ChildPipes::kProgress][1]);
        pipes.closeAll();
        std::fflush(nullptr);
        _exit(status);
    }

    // Waits for what the children write (not at all when `busy`) and takes it in; false when the
    // wait itself fails.
    bool waitAndRead(bool busy) {
        std::vector<pollfd> fds;
        for (const std::unique_ptr<Child>& child : running_)
            for (const LineReader* reader : child->readers())
                if (reader->open()) fds.push_back({reader->fd(), POLLIN, 0});
        if (!fds.empty() && poll(fds.data(), fds.size(), busy ? 0 : 100) < 0 && errno != EINTR) {
            error(std::string(command_) + ": waiting for the conversions: " + std::strerror(errno));
            return false;
        }
        for (const pollfd& ready : fds) {
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            for (const std::unique_ptr<Child>& child : running_) read(*child, ready.fd);
        }
        return true;
    }

    void read(Child& child, int fd) {
        if (child.messages.fd() == fd) {
            child.messages.readAvailable([&](const std::string& line) { tasks_.relay(line); });
        } else if (child.output.fd() == fd) {
            child.output.readAvailable([&](const std::string& line) { tasks_.printed(child.task, line); });
        } else if (child.temporaries.fd() == fd) {
            child.temporaries.readAvailable(
                [&](const std::string& name) { child.made.push_back(name.substr(0, name.size() - 1)); });
        } else if (child.progress.fd() == fd) {
            child.progress.readAvailable([&](const std::string& line) {
                child.block += line;
                if (line.rfind("progress=", 0) != 0) return;
                child.settling = line == "progress=end\n";
                tasks_.progressed(child.task, child.block);
                child.block.clear();
            });
        }
    }

    // A child whose pipes are all closed has ended (or is about to): reap it.
    void reapEnded() {
        for (auto it = running_.begin(); it != running_.end();) {
            Child& child = **it;
            if (child.readersOpen()) {
                ++it;
                continue;
            }
            int waitStatus = 0;
            while (waitpid(child.pid, &waitStatus, 0) < 0 && errno == EINTR) {}
            child.removeLeftovers();
            tasks_.ended(child.task, waitStatus, WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == gStopSignal);
            it = running_.erase(it);
            waitingForAnEnd_ = false;
        }
    }

    const char* command_;
    const size_t count_;
    const size_t width_;
    const bool gather_;
    PoolTasks& tasks_;
    SignalForwarding signals_;
    std::vector<std::unique_ptr<Child>> running_;
    size_t next_ = 0;
    bool forwarded_ = false;
    bool waitingForAnEnd_ = false;  // the next task could not start for a moment
    static constexpr long kPatienceMs = 2000;
    long waitedMs_ = 0;
    long pauseMs_ = 10;
};

}  // namespace

void PoolTasks::relay(const std::string& line) { std::fputs(line.c_str(), stderr); }
void PoolTasks::progressed(size_t, const std::string&) {}
void PoolTasks::printed(size_t, const std::string&) {}
bool PoolTasks::between(bool) { return false; }

int runPool(const char* command, size_t count, int width, bool gatherOutput, PoolTasks& tasks) {
    return Pool(command, count, width, gatherOutput, tasks).run();
}

void endBySignal(int signal) {
    std::fflush(nullptr);
    raise(signal);  // by the disposition from before: it removes this process's temporary files
    std::signal(signal, SIG_DFL);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace ruxtool
