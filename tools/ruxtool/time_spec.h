// Positions given on the command line, in the conventions of sox:
//   [[hh:]mm:]ss[.frac]   a time
//   NNNs                  a number of sample frames
//   NNNb                  a byte offset in the decoded output (seek only)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ruxtool {

struct Position {
    enum class Unit { Seconds, Frames, Bytes } unit = Unit::Seconds;
    double seconds = 0;    // Unit::Seconds
    uint64_t count = 0;    // Unit::Frames, Unit::Bytes
    std::string text;      // as the command line gave it

    // The position in sample frames at `frameRate`, truncated; nullopt for bytes, which are not
    // frames, and for a time too far to count in 64 bits.
    std::optional<uint64_t> toFrames(uint32_t frameRate) const;
    // The same, for a sound of `frameCount` frames: nullopt also when it lies past the end.
    std::optional<uint64_t> frameInSound(uint32_t frameRate, uint64_t frameCount) const;
};

// Parses a position; nullopt with *why set when the text is not one. Bytes are accepted only
// when `allowBytes`.
std::optional<Position> parsePosition(const std::string& text, bool allowBytes, std::string* why);

// The TIME of a span's bound option (`name` "--from" or "--to") into `*bound`; false when it is no
// time, having said why on standard error.
bool parseSpanBound(const char* name, const char* argument, std::optional<Position>* bound);

}  // namespace ruxtool
