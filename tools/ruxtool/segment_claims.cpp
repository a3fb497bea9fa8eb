/*
 * Shares out stretches of a span through one anonymous shared mapping that forked processes
 * inherit. Taking from the front of a claim and cutting off its back both read the whole word,
 * work out a new one and swap it in only if the word is unchanged, so two racing changes never
 * both succeed from one reading.
 */
#include "tools/ruxtool/segment_claims.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace ruxtool {

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the claims are shared between processes");

SegmentClaims::SegmentClaims(size_t count) : count_(std::max<size_t>(count, 1)) {
    void* memory = mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    shared_ = static_cast<std::atomic<uint64_t>*>(memory);  // zero-filled: nothing written, every claim empty
}

SegmentClaims::~SegmentClaims() {
    if (shared_ != nullptr) munmap(shared_, bytes());
}

// The extra word in front is the count of units written: 3 claims need 4 words, 32 bytes.
size_t SegmentClaims::bytes() const { return (1 + count_) * sizeof(std::atomic<uint64_t>); }

void SegmentClaims::set(size_t holder, Stretch stretch) { claim(holder).store(pack(stretch)); }

SegmentClaims::Stretch SegmentClaims::take(size_t holder, uint32_t count) {
    std::atomic<uint64_t>& own = claim(holder);
    uint64_t word = own.load();
    for (;;) {
        const Stretch left = unpack(word);
        const uint32_t taken = std::min(count, left.to - left.from);
        // A failed swap reloads `word`, so the next round counts from the current claim. With [10,
        // 14) and a count of 8, it returns [10, 14) and leaves [14, 14).
        if (own.compare_exchange_weak(word, pack({left.from + taken, left.to}))) return {left.from, left.from + taken};
    }
}

std::optional<SegmentClaims::Stretch> SegmentClaims::takeOver(size_t holder, uint32_t unit, uint32_t least) {
    for (;;) {
        size_t longest = count_;
        uint64_t longestWord = 0;
        uint32_t most = 0;
        for (size_t i = 0; i < count_; ++i) {
            if (i == holder) continue;
            const uint64_t word = claim(i).load();
            const Stretch left = unpack(word);
            if (left.to - left.from > most) {
                most = left.to - left.from;
                longest = i;
                longestWord = word;
            }
        }
        if (longest == count_ || most / 2 < least) return std::nullopt;
        const Stretch left = unpack(longestWord);
        // Rounded down to a multiple of `unit` from the span's start: [100, 1100) with unit 64
        // gives 600, cut to 576.
        const uint32_t cut = (left.from + most / 2) / unit * unit;
        if (cut <= left.from) return std::nullopt;
        // The holder of the longest claim may have taken more meanwhile: then look again.
        if (!claim(longest).compare_exchange_strong(longestWord, pack({left.from, cut}))) continue;
        const Stretch over{cut, left.to};
        set(holder, over);
        return over;
    }
}

}  // namespace ruxtool
