// The claims of a span shared out among processes: whichever way holders of different speeds race
// (each a process of its own, one of them slow), every byte of the span is taken exactly once,
// the stretches taken over are cut at whole units, and the slow holder's stretch is shared out.
#include "tools/ruxtool/segment_claims.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

using ruxtool::SegmentClaims;

TEST(SegmentClaims, EveryByteIsTakenOnceAndASlowHoldersStretchIsSharedOut) {
    constexpr uint32_t kSpan = 3 << 20, kUnit = 4, kLeast = 64 << 10;
    constexpr size_t kHolders = 4, kSlow = 1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SegmentClaims claims(kHolders);
        ASSERT_TRUE(claims.made());
        // How often each byte was taken, and the bytes each holder took, shared with the holders.
        const size_t sharedBytes = kSpan + kHolders * sizeof(uint64_t) + sizeof(uint32_t);
        void* memory = mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        auto* takenCount = static_cast<std::atomic<uint8_t>*>(memory);
        auto* takenBy = reinterpret_cast<std::atomic<uint64_t>*>(static_cast<uint8_t*>(memory) + kSpan);
        auto* badCuts = reinterpret_cast<std::atomic<uint32_t>*>(takenBy + kHolders);
        for (size_t h = 0; h < kHolders; ++h)
            claims.set(h, {static_cast<uint32_t>(kSpan / kHolders * h), static_cast<uint32_t>(kSpan / kHolders * (h + 1))});
        std::vector<pid_t> holders;
        for (size_t h = 0; h < kHolders; ++h) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid != 0) {
                holders.push_back(pid);
                continue;
            }
            uint32_t random = static_cast<uint32_t>(h * 7919 + round * 104729 + 1);
            std::optional<SegmentClaims::Stretch> stretch = claims.left(h);
            for (bool own = true; stretch; stretch = claims.takeOver(h, kUnit, kLeast), own = false) {
                if (!own && stretch->from % kUnit != 0) badCuts->fetch_add(1);
                for (;;) {
                    random = random * 1664525u + 1013904223u;
                    const uint32_t asked = 1 + (random >> 8) % 9000;  // deliveries of any size
                    const SegmentClaims::Stretch taken = claims.take(h, asked);
                    for (uint32_t at = taken.from; at < taken.to; ++at) takenCount[at].fetch_add(1);
                    takenBy[h].fetch_add(taken.to - taken.from);
                    claims.written(taken.to - taken.from);
                    if (h == kSlow) usleep(100);
                    if (taken.to - taken.from < asked) break;
                }
            }
            _exit(0);
        }
        for (pid_t pid : holders) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        size_t wrong = 0;
        for (uint32_t at = 0; at < kSpan; ++at) wrong += takenCount[at].load() != 1;
        EXPECT_EQ(wrong, 0u) << "bytes taken never or more than once";
        EXPECT_EQ(claims.written(), kSpan);
        EXPECT_EQ(badCuts->load(), 0u) << "a stretch taken over begins inside a unit";
        EXPECT_LT(takenBy[kSlow].load(), kSpan / kHolders) << "the slow holder's stretch was not shared out";
        munmap(memory, sharedBytes);
    }
}

}  // namespace
