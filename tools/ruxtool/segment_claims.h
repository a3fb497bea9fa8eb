// The units of a span (import -j: its sample frames) shared out among processes that decode it and
// write it in place, each from a claim of its own: a stretch [next, end) of the span that its
// holder writes front to back, taking the units of each delivery from the claim before it writes
// them. A holder whose claim is done takes the back half of the longest claim left, so that a
// process on a slow processor leaves the rest of its stretch to those done first. Whichever way
// the processes race, every unit of the span is taken exactly once.
//
// The claims live in memory that the processes share (made before they are forked), each one
// 64-bit word (next and end, 32 bits each) changed only by compare-and-swap; positions count units
// from the span's start, which 32 bits must hold (2^31 - 1 frames, the most a RUX header counts,
// do; their bytes may not). The count of units written is 64-bit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ruxtool {

class SegmentClaims {
public:
    struct Stretch {
        uint32_t from = 0;
        uint32_t to = 0;
    };

    // `count` claims, all empty, and a count of units written.
    explicit SegmentClaims(size_t count);
    ~SegmentClaims();
    SegmentClaims(const SegmentClaims&) = delete;
    SegmentClaims& operator=(const SegmentClaims&) = delete;

    // False when the shared memory could not be had (errno says why).
    bool made() const { return shared_ != nullptr; }

    // Claim `holder` is `stretch`: its holder's own, before any other takes from it.
    void set(size_t holder, Stretch stretch);
    // What is left of claim `holder`.
    Stretch left(size_t holder) { return unpack(claim(holder).load()); }
    // Takes up to `count` units from the front of claim `holder`: where they begin and how many
    // (fewer when the claim ends sooner, none when it is done).
    Stretch take(size_t holder, uint32_t count);
    // For the holder of a claim that is done: the back half of the longest claim left, cut at a
    // multiple of `unit`, now its own claim; nullopt when no claim left holds twice `least` units
    // (half of it is not worth a new start).
    std::optional<Stretch> takeOver(size_t holder, uint32_t unit, uint32_t least);

    // The units written so far, as the writers add them.
    void written(uint64_t units) { shared_[0].fetch_add(units, std::memory_order_relaxed); }
    uint64_t written() const { return shared_[0].load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t>& claim(size_t holder) { return shared_[1 + holder]; }
    static uint64_t pack(Stretch stretch) { return uint64_t{stretch.from} << 32 | stretch.to; }
    static Stretch unpack(uint64_t word) { return {static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word)}; }
    size_t bytes() const;

    size_t count_;
    std::atomic<uint64_t>* shared_ = nullptr;  // the units written, then the claims
};

}  // namespace ruxtool
