// The spawners (see process_spawners.h). Map:
//   Request, Answer, sendRequest, receiveRequest   what goes over a spawner's socket
//   Spawners::serve                                a spawner's loop
//   Spawners::start, ask, takeAnswers, end         the parent's side
#include "tools/ruxtool/process_spawners.h"

#include <signal.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ruxtool {
namespace {

// Parent to spawner, with the child's descriptors beside it.
struct Request {
    uint64_t task;
};
// Spawner to parent.
struct Answer {
    uint64_t task;
    int32_t pid;    // > 0: the child's
    int32_t error;  // else clone's errno
};

bool sendRequest(int socket, const Request& request, const int* fds, size_t count) {
    iovec part{const_cast<Request*>(&request), sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kSpawnedFdsAtMost)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(header), fds, sizeof(int) * count);
    }
    for (;;) {
        ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(sizeof request)) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

// A request and its descriptors (*count of them, *cut when not all of them could be taken); false
// at the end of the socket or on a failure.
bool receiveRequest(int socket, Request* request, int* fds, size_t* count, bool* cut) {
    iovec part{request, sizeof *request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kSpawnedFdsAtMost)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    while ((received = recvmsg(socket, &message, 0)) < 0 && errno == EINTR) {}
    if (received != static_cast<ssize_t>(sizeof *request)) return false;
    *cut = (message.msg_flags & MSG_CTRUNC) != 0;
    *count = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        std::memcpy(fds + *count, CMSG_DATA(header), sizeof(int) * std::min(n, kSpawnedFdsAtMost - *count));
        *count += std::min(n, kSpawnedFdsAtMost - *count);
    }
    return true;
}

}  // namespace

// The child is made by the clone system call itself, as glibc has no call that makes a process
// another's child. What glibc's fork() does besides is not needed here: the spawner runs one
// thread and holds no lock when it clones, so its fork handlers have nothing to mend; the child's
// thread record keeps the spawner's thread id, which glibc reads only to act on a thread by its id
// (pthread_kill, affinity and names of threads, none of which ruxtool asks of its main thread;
// raise() asks the kernel for the id itself).
void Spawners::serve(int socket, const ChildMain& main, const sigset_t& held) {
    sigprocmask(SIG_BLOCK, &held, nullptr);
    for (;;) {
        Request request{};
        int fds[kSpawnedFdsAtMost];
        size_t count = 0;
        bool cut = false;
        if (!receiveRequest(socket, &request, fds, &count, &cut)) _exit(0);
        // Descriptors that this process had no room for are no child's: the parent starts it itself.
        const long pid = cut ? (errno = EMFILE, -1) : syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (pid == 0) {
            close(socket);
            main(static_cast<size_t>(request.task), fds, count);
            _exit(1);  // main does not return
        }
        const Answer answer{request.task, static_cast<int32_t>(pid > 0 ? pid : 0), pid > 0 ? 0 : errno};
        for (size_t i = 0; i < count; ++i) close(fds[i]);
        ssize_t sent;
        while ((sent = send(socket, &answer, sizeof answer, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
        if (sent != static_cast<ssize_t>(sizeof answer)) _exit(0);  // the parent has gone
    }
}

bool Spawners::start(size_t count, ChildMain main, const sigset_t& held) {
    std::fflush(nullptr);  // nothing buffered is written by a copy of this process
    for (size_t i = 0; i < count; ++i) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            for (const Spawner& other : spawners_) close(other.socket);
            serve(ends[1], main, held);
        }
        const int saved = errno;
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            errno = saved;
            break;
        }
        spawners_.push_back({pid, ends[0], {}});
    }
    if (spawners_.size() == count) return true;
    const int saved = errno;
    end();
    errno = saved;
    return false;
}

bool Spawners::ask(size_t task, const int* fds, size_t count) {
    if (spawners_.empty() || count > kSpawnedFdsAtMost) return false;
    Spawner& least = *std::min_element(spawners_.begin(), spawners_.end(), [](const Spawner& a, const Spawner& b) {
        return a.asked.size() < b.asked.size();
    });
    if (!sendRequest(least.socket, Request{task}, fds, count)) return false;
    least.asked.push_back(task);
    return true;
}

size_t Spawners::waiting() const {
    size_t count = 0;
    for (const Spawner& spawner : spawners_) count += spawner.asked.size();
    return count;
}

void Spawners::addPollFds(std::vector<pollfd>* fds) const {
    for (const Spawner& spawner : spawners_) fds->push_back({spawner.socket, POLLIN, 0});
}

bool Spawners::takeAnswers(int fd, const OnAnswer& onAnswer) {
    auto it = std::find_if(spawners_.begin(), spawners_.end(), [fd](const Spawner& s) { return s.socket == fd; });
    if (it == spawners_.end()) return false;
    for (;;) {
        Answer answer{};
        const ssize_t received = recv(fd, &answer, sizeof answer, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && errno == EAGAIN) return true;
        if (received != static_cast<ssize_t>(sizeof answer)) break;  // it has ended
        auto asked = std::find(it->asked.begin(), it->asked.end(), answer.task);
        if (asked == it->asked.end()) continue;
        it->asked.erase(asked);
        onAnswer(static_cast<size_t>(answer.task), answer.pid > 0 ? answer.pid : -1, answer.error);
    }
    // A spawner that ended answers nothing more: what it was asked counts as not started. (A child
    // it made just before it ended goes unanswered: the caller, which gives up that child's pipes,
    // leaves it to end at its first report, which finds them closed.)
    const std::vector<size_t> lost = std::move(it->asked);
    endOne(*it);
    spawners_.erase(it);
    for (size_t task : lost) onAnswer(task, -1, ECHILD);
    return true;
}

void Spawners::endOne(Spawner& spawner) {
    if (spawner.socket >= 0) close(spawner.socket);
    spawner.socket = -1;
    // It ends at the end of its socket.
    while (spawner.pid > 0 && waitpid(spawner.pid, nullptr, 0) < 0 && errno == EINTR) {}
    spawner.pid = -1;
}

void Spawners::end() {
    for (Spawner& spawner : spawners_) endOne(spawner);
    spawners_.clear();
}

}  // namespace ruxtool
