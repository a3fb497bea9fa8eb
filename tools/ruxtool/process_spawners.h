// Spawners: helper processes that make the process pool's children (process_pool.h), so that the
// pool's parent does not copy its own memory map for every task.
//
// A fork copies the forking process's map of memory and its page tables (about 0.2 ms for ruxtool
// with the plug-in and its libraries mapped), and afterwards every page the forking process
// writes is copied once more. A parent that forks each of a thousand short conversions itself
// spends most of its time there, one fork after another, while the conversions wait for it. A
// spawner is a copy of the parent made once, when the pool starts; asked to start task i (with
// the child's ends of its pipes), it makes the child a child of the parent (clone's
// CLONE_PARENT), as if the parent had forked it: the parent reaps it, signals it and sees how it
// ended as before. Several spawners make children at the same time.
//
// A spawner holds the pool's signals blocked: a signal for the batch is the parent's to handle,
// and a child made after it is signalled by the parent. The children inherit the mask, and
// unblock once they have their own dispositions back.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace ruxtool {

// The most descriptors a task's child is given.
constexpr size_t kSpawnedFdsAtMost = 4;

class Spawners {
public:
    // Runs in the new child: task `task`, with the `count` descriptors it was given. Never returns.
    using ChildMain = std::function<void(size_t task, const int* fds, size_t count)>;
    // An answer to ask(): the child's pid, or -1 with the errno of the failure (ECHILD when the
    // spawner asked ended before it answered).
    using OnAnswer = std::function<void(size_t task, pid_t pid, int error)>;

    Spawners() = default;
    ~Spawners() { end(); }
    Spawners(const Spawners&) = delete;
    Spawners& operator=(const Spawners&) = delete;

    // Makes `count` spawners, copies of this process as it is now (the children they make see its
    // memory as it is at this call). False, with none made, when one cannot be; errno is then
    // fork's or socketpair's.
    bool start(size_t count, ChildMain main, const sigset_t& held);
    bool running() const { return !spawners_.empty(); }

    // Asks the least busy spawner to start `task` with the child's descriptors (the caller closes
    // its own copies once this returns). False when none can be asked.
    bool ask(size_t task, const int* fds, size_t count);
    // Asked and not answered yet.
    size_t waiting() const;

    // Their sockets, to wait on beside the children's pipes.
    void addPollFds(std::vector<pollfd>* fds) const;
    // Takes in the answers on `fd` when it is a spawner's socket; false when it is not.
    bool takeAnswers(int fd, const OnAnswer& onAnswer);

    // Ends every spawner and reaps it; answers not taken yet are lost (call it when waiting() is 0).
    void end();

private:
    struct Spawner {
        pid_t pid = -1;
        int socket = -1;  // this process's end
        std::vector<size_t> asked;  // tasks asked for, not answered, in the order asked
    };
    [[noreturn]] static void serve(int socket, const ChildMain& main, const sigset_t& held);
    void endOne(Spawner& spawner);

    std::vector<Spawner> spawners_;
};

}  // namespace ruxtool
