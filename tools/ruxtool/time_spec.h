// Positions given on the command line, in the conventions of sox:
//   [[hh:]mm:]ss[.frac]   a time, rounded to the nearest sample frame as sox rounds it
//   NNNs                  a number of sample frames
//   NNNb                  a byte offset in the decoded output (seek only)
//   -POSITION             counted back from the end of the sound (the bounds of a span only)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ruxtool {

struct Position {
    enum class Unit { Seconds, Frames, Bytes } unit = Unit::Seconds;
    double seconds = 0;    // Unit::Seconds
    uint64_t count = 0;    // Unit::Frames, Unit::Bytes
    bool fromEnd = false;  // "-5": that far before the end; seconds and count say how far
    std::string text;      // as the command line gave it

    // The position (for one counted from the end, its distance from the end) in sample frames at
    // `frameRate`, a time rounded to the nearest frame; nullopt for bytes, which are not frames,
    // and for a time too far to count in 64 bits.
    std::optional<uint64_t> toFrames(uint32_t frameRate) const;
};

// What a position may be besides a time or a count of frames.
enum class PositionForms { Span, Offset };  // Span: also -POSITION; Offset: also NNNb

// Parses a position; nullopt with *why set when the text is not one.
std::optional<Position> parsePosition(const std::string& text, PositionForms forms, std::string* why);

// The bounds of a span as the command line gives them: --from, and --to or --length.
struct SpanBounds {
    std::optional<Position> from;
    std::optional<Position> to;
    std::optional<Position> length;  // never counted from the end
};

// The argument of a span option (`name` "--from", "--to" or "--length") into *bounds; false when
// it is no position of that option, having said why on standard error.
bool parseSpanBound(const char* name, const char* argument, SpanBounds* bounds);

// h:mm:ss.sss of a length of `frames` at `rate` ("0:01:30.500"), for people.
std::string clockTime(uint64_t frames, int32_t rate);

}  // namespace ruxtool
