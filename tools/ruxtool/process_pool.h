// A pool of processes: the tasks of a list, each run in a child process of its own, at most N at
// once at their work, started in the order of the list. (A child whose progress has ended, which
// only syncs and renames its output, makes room for the next: at most N more of those.) ruxtool's
// batches (one file per task) and the segments of one import (one stretch of the sound per task)
// both run on it. When tasks wait for room, a few helper processes made when the pool starts make
// the children (process_spawners.h), so that the parent does not copy itself for each; every
// child is still the parent's own.
//
// While they run, the parent
// - passes on each child's standard error whole lines at a time (no two children's lines mix),
// - takes in each child's report, one pipe: its machine-readable progress (--progress) whole
//   blocks at a time, and its records (report_records.h),
// - gathers each child's standard output, when asked (a batch's --json summaries),
// - reaps each child and says how it ended, and
// - removes the temporary files a child made and left: a child killed by SIGKILL, or one that
//   crashed, leaves no hidden partial output (each child names its temporary files to the parent
//   as it makes them, and again as it lets them go).
// A task whose process cannot be had for a moment (fork's EAGAIN under a process limit, no memory
// or descriptors left for its pipes) waits for a running child to end and is started again; with
// none running, it is tried again for up to 2 s in all before it fails.
//
// SIGINT, SIGTERM, SIGHUP and SIGPIPE (the reader of ruxtool's messages gone) reaching the parent
// are passed on to the children running (whose own handlers remove their temporary files); no
// other task starts, and once they are reaped the caller ends by that signal (endBySignal).
#pragma once

#include <cstddef>
#include <string>

namespace ruxtool {

// What the tasks are and what the parent makes of what they report. run() is called in the
// child process, everything else in the parent.
class PoolTasks {
public:
    virtual ~PoolTasks() = default;

    // Runs task `task`, its machine-readable progress and its records (report_records.h) to
    // `progressFd`; its exit status.
    virtual int run(size_t task, int progressFd) = 0;
    // A whole line of a child's standard error (its newline included): written to standard error.
    virtual void relay(const std::string& line);
    // A whole progress block of task `task`, up to its line progress=...
    virtual void progressed(size_t task, const std::string& block);
    // A line of task `task`'s standard output, when the pool gathers it.
    virtual void printed(size_t task, const std::string& line);
    // A record of task `task`'s report other than those of its temporary files (report_records.h).
    virtual void recorded(size_t task, char kind, const std::string& text);
    // Task `task`'s process has ended, with `waitStatus` as waitpid gives it; `stopped`: by the
    // fatal signal that stops the pool.
    virtual void ended(size_t task, int waitStatus, bool stopped) = 0;
    // No process could be had for task `task` (errno `error`): it is done, and failed.
    virtual void notStarted(size_t task, int error) = 0;
    // Called between two waits for the children (`stopping` once a fatal signal stops the pool);
    // true when it has more to do at once (the next wait does not sleep).
    virtual bool between(bool stopping);
};

// Runs tasks 0 to count - 1 of `tasks`, at most `width` at once; with `gatherOutput`, each
// child's standard output goes to printed() (else it is this process's). Returns 0 when every
// task has ended or failed to start, or the fatal signal that stopped the pool; the signals'
// dispositions are then as they were before. `command` names the command in its own messages.
int runPool(const char* command, size_t count, int width, bool gatherOutput, PoolTasks& tasks);

// Ends this process by `signal` as the pool's caller must after runPool returned it: first by
// the disposition from before the pool (ruxtool's handler removes this process's temporary
// files), else by the default one.
[[noreturn]] void endBySignal(int signal);

}  // namespace ruxtool
