// The process pool (see process_pool.h). Map:
//   SignalForwarding   the parent's hold on the fatal signals while the pool runs
//   PipeReader         whole lines (and records, report_records.h) from a child's pipe
//   ChildPipes, Child  one task's process and the parent's ends of its pipes
//   Pool               the loop: start what fits (through the spawners, process_spawners.h, when
//                      tasks wait for room), wait, read, reap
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
#include <set>
#include <vector>

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/process_spawners.h"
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
        sigprocmask(SIG_SETMASK, nullptr, &mask_);
        sigemptyset(&forwarded_);
        for (int signal : kForwardedSignals) sigaddset(&forwarded_, signal);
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
        // A child of a spawner starts with them blocked: one that came meanwhile is taken now.
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    // The signals passed on, which a spawner holds blocked.
    const sigset_t& forwarded() const { return forwarded_; }

private:
    struct sigaction saved_[std::size(kForwardedSignals)] {};
    sigset_t mask_;       // the signal mask before the pool
    sigset_t forwarded_;
    bool restored_ = false;
};

// ---- One task running in its child process.

// Reads what a descriptor has and hands over whole records: lines of text, each with its newline,
// and, on a report pipe, the records framed by NUL bytes (report_records.h). At the end of the
// stream a cut line is handed over with a newline added; a cut record is dropped, since it could
// name another file.
class PipeReader {
public:
    PipeReader(int fd, bool records) : fd_(fd), records_(records) {}
    ~PipeReader() { closeNow(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // onLine(line); onRecord(kind, text), on a report pipe only.
    template <typename OnLine, typename OnRecord>
    void readAvailable(OnLine onLine, OnRecord onRecord) {
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            if (!pending_.empty() && !startsRecord(0)) onLine(pending_ + "\n");
            pending_.clear();
            closeNow();
            return;
        }
        pending_.append(chunk, static_cast<size_t>(n));
        size_t at = 0;
        while (at < pending_.size()) {
            const bool record = startsRecord(at);
            const size_t end = pending_.find(record ? '\0' : '\n', record ? at + 2 : at);
            if (end == std::string::npos) break;
            if (record) onRecord(pending_[at + 1], pending_.substr(at + 2, end - at - 2));
            else onLine(pending_.substr(at, end + 1 - at));
            at = end + 1;
        }
        pending_.erase(0, at);
    }
    template <typename OnLine>
    void readAvailable(OnLine onLine) {
        readAvailable(onLine, [](char, const std::string&) {});
    }
    void closeNow() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    bool startsRecord(size_t at) const { return records_ && pending_[at] == '\0'; }

    int fd_;
    const bool records_;
    std::string pending_;
};

// The pipes of one child: its report (its progress blocks and the records of report_records.h),
// its standard error, and its standard output when gathered. Closes what it made when one cannot
// be made.
struct ChildPipes {
    enum { kReport, kMessages, kOutput, kCount };
    int ends[kCount][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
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
    // The child's ends, in the order of the pipes; their count.
    size_t childEnds(int* fds) const {
        size_t count = 0;
        for (const auto& pair : ends)
            if (pair[1] >= 0) fds[count++] = pair[1];
        return count;
    }
    // The pipes of a child made by a spawner: the child's ends it was given, in that order.
    static ChildPipes given(const int* fds, size_t count, bool gatherOutput) {
        ChildPipes pipes;
        for (int i = 0, next = 0; i < kCount && static_cast<size_t>(next) < count; ++i)
            if (i != kOutput || gatherOutput) pipes.ends[i][1] = fds[next++];
        return pipes;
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
        : task(index), pid(child), report(pipes.ends[ChildPipes::kReport][0], true),
          messages(pipes.ends[ChildPipes::kMessages][0], false), output(pipes.ends[ChildPipes::kOutput][0], false) {}
    size_t task;
    pid_t pid;               // -1 while a spawner has not said it
    PipeReader report;       // the task's --progress blocks and its records
    PipeReader messages;     // its standard error
    PipeReader output;       // its standard output, when gathered (else closed)
    std::string block;       // the progress block being received
    bool settling = false;   // its last progress block said progress=end: it only puts its output in place
    std::vector<std::string> made;  // the temporary files it named and has not let go
    std::array<PipeReader*, 3> readers() { return {&report, &messages, &output}; }
    bool readersOpen() {
        for (const PipeReader* reader : readers())
            if (reader->open()) return true;
        return false;
    }
    void named(char change, const std::string& path) {
        if (change == '+') made.push_back(path);
        else if (auto it = std::find(made.begin(), made.end(), path); it != made.end()) made.erase(it);
    }
    // Removes the temporary files it made and left, once it has ended.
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
        startSpawners();
        bool busy = false;  // the caller's work between the waits is not done
        while (hasUpcoming() || !running_.empty()) {
            startWhatFits();
            if (gStopSignal != 0 && !forwarded_) {
                forwarded_ = true;
                for (const std::unique_ptr<Child>& child : running_)
                    if (child->pid > 0) kill(child->pid, gStopSignal);
            }
            if (running_.empty()) break;
            if (!waitAndRead(busy)) break;
            reapEnded();
            busy = tasks_.between(gStopSignal != 0) && gStopSignal == 0;
        }
        spawners_.end();
        const int stopped = gStopSignal;
        signals_.restore();
        return stopped;
    }

private:
    // Starts tasks while there is room. A task whose process cannot be had for a moment waits
    // for a running child to end (that gives back what the limit counts); with none running, it
    // is tried again after a pause, as long as the pool's patience lasts.
    void startWhatFits() {
        while (gStopSignal == 0 && hasUpcoming() && working() < width_ && running_.size() < width_ + settlingAtMost() &&
               !waitingForAnEnd_) {
            const size_t task = upcoming();
            int error = 0;
            std::unique_ptr<Child> started = start(task, &error);
            if (!started && forAMoment(error)) {
                if (!running_.empty()) {
                    waitingForAnEnd_ = true;
                    return;
                }
                if (pause()) continue;
            }
            if (started) running_.push_back(std::move(started));
            else tasks_.notStarted(task, error);
            take(task);
        }
    }

    // The tasks not started yet: those to start again (a spawner could not), then the rest in order.
    bool hasUpcoming() const { return !again_.empty() || next_ < count_; }
    size_t upcoming() const { return again_.empty() ? next_ : *again_.begin(); }
    void take(size_t task) {
        if (again_.erase(task) == 0) ++next_;
    }

    // Spawners make the children when tasks wait for room (with every task started at once, they
    // would only add their own forks). A pool that cannot have them forks its children itself.
    void startSpawners() {
        if (count_ <= width_ || width_ < 2) return;
        const size_t spawners = std::min<size_t>(width_, kSpawnersAtMost);
        spawners_.start(
            spawners,
            [this](size_t task, const int* fds, size_t count) {
                ChildPipes pipes = ChildPipes::given(fds, count, gather_);
                runInChild(task, pipes);
            },
            signals_.forwarded());
    }

    // From the first failure of a spawner on, the pool forks its children itself, as it does
    // without spawners (its waits and retries under a process limit among them): every answer
    // still owed is taken, then the spawners go, which gives back the processes they count as.
    void retireSpawners() {
        while (spawners_.waiting() > 0) {
            std::vector<pollfd> fds;
            spawners_.addPollFds(&fds);
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            for (const pollfd& ready : fds)
                if (ready.revents != 0) spawners_.takeAnswers(ready.fd, [this](size_t task, pid_t pid, int error) {
                    answered(task, pid, error);
                });
        }
        spawners_.end();
        // An answer that could not be waited for is lost, as that of a spawner that ended.
        for (size_t i = running_.size(); i-- > 0;)
            if (running_[i]->pid < 0) answered(running_[i]->task, -1, ECHILD);
        spawnerFailed_ = false;
    }

    // A spawner's answer for `task`: its child's pid, or its failure (the task starts again).
    void answered(size_t task, pid_t pid, int) {
        auto it = std::find_if(running_.begin(), running_.end(),
                               [task](const std::unique_ptr<Child>& child) { return child->task == task && child->pid < 0; });
        if (it == running_.end()) return;
        if (pid > 0) {
            (*it)->pid = pid;
            if (forwarded_) kill(pid, gStopSignal);
            return;
        }
        running_.erase(it);
        again_.insert(task);
        spawnerFailed_ = true;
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
        if (spawners_.running()) {
            int fds[ChildPipes::kCount];
            const size_t count = pipes.childEnds(fds);
            const bool asked = spawners_.ask(task, fds, count);
            for (int which = 0; which < ChildPipes::kCount; ++which) pipes.closeEnd(which, 1);
            if (asked) return std::make_unique<Child>(task, -1, pipes);
            pipes.closeAll();
            retireSpawners();
            return start(task, error);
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
            for (PipeReader* reader : other->readers()) reader->closeNow();
        for (int which = 0; which < ChildPipes::kCount; ++which) pipes.closeEnd(which, 0);
        nameTemporariesTo(pipes.ends[ChildPipes::kReport][1]);
        dup2(pipes.ends[ChildPipes::kMessages][1], STDERR_FILENO);
        pipes.closeEnd(ChildPipes::kMessages, 1);
        if (gather_) {
            dup2(pipes.ends[ChildPipes::kOutput][1], STDOUT_FILENO);
            pipes.closeEnd(ChildPipes::kOutput, 1);
        }
        int status = tasks_.run(task, pipes.ends[ChildPipes::kReport][1]);
        pipes.closeAll();
        std::fflush(nullptr);
        _exit(status);
    }

    // Waits for what the children write (not at all when `busy`) and takes it in; false when the
    // wait itself fails.
    bool waitAndRead(bool busy) {
        std::vector<pollfd> fds;
        spawners_.addPollFds(&fds);
        for (const std::unique_ptr<Child>& child : running_)
            for (const PipeReader* reader : child->readers())
                if (reader->open()) fds.push_back({reader->fd(), POLLIN, 0});
        if (!fds.empty() && poll(fds.data(), fds.size(), busy ? 0 : 100) < 0 && errno != EINTR) {
            error(std::string(command_) + ": waiting for the conversions: " + std::strerror(errno));
            return false;
        }
        for (const pollfd& ready : fds) {
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            if (spawners_.takeAnswers(ready.fd, [this](size_t task, pid_t pid, int error) { answered(task, pid, error); }))
                continue;
            for (const std::unique_ptr<Child>& child : running_) read(*child, ready.fd);
        }
        if (spawnerFailed_) retireSpawners();
        return true;
    }

    void read(Child& child, int fd) {
        if (child.messages.fd() == fd) {
            child.messages.readAvailable([&](const std::string& line) { tasks_.relay(line); });
        } else if (child.output.fd() == fd) {
            child.output.readAvailable([&](const std::string& line) { tasks_.printed(child.task, line); });
        } else if (child.report.fd() == fd) {
            child.report.readAvailable(
                [&](const std::string& line) {
                    child.block += line;
                    if (line.rfind("progress=", 0) != 0) return;
                    child.settling = line == "progress=end\n";
                    tasks_.progressed(child.task, child.block);
                    child.block.clear();
                },
                [&](char kind, const std::string& text) {
                    if (kind == '+' || kind == '-') child.named(kind, text);
                    else tasks_.recorded(child.task, kind, text);
                });
        }
    }

    // A child whose pipes are all closed has ended (or is about to): reap it.
    void reapEnded() {
        for (auto it = running_.begin(); it != running_.end();) {
            Child& child = **it;
            if (child.readersOpen() || child.pid < 0) {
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
    Spawners spawners_;
    bool spawnerFailed_ = false;  // the spawners go once their answers are in
    static constexpr size_t kSpawnersAtMost = 4;
    std::vector<std::unique_ptr<Child>> running_;
    std::set<size_t> again_;  // tasks a spawner could not start, to start again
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
void PoolTasks::recorded(size_t, char, const std::string&) {}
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
