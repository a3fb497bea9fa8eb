// `import -j N` of one long MPEG input: its span shared out in segments, each decoded at once by
// a process of its own. Every restart of the decompressing stream is sample-exact, so a segment
// decoded alone is exactly that stretch of the whole decode, and the output is the one a single
// process writes. (The host serves one decoding per process: its instrument is one object for the
// whole process.)
//
// - In place: where the output file holds the delivered bytes as they are (16-bit WAV, RF64,
//   W64), each process writes its samples in their place in the output's file (SegmentClaims
//   shares the span out, so that a process done early takes over from a slow one).
// - Joined: into any other type, each process writes its segment as raw samples into a file of
//   its own in $TMPDIR, and this process passes them on in order to the output's writer while
//   they are made.
//
// A segment that fails fails the whole, with its own message passed on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/sound_sink.h"

namespace ruxtool {

// The frames at which each of at most `jobs` segments of the span [first, last) of a sound at
// `rate` begins, and `last`; empty when the span is too short to share out (each segment is worth
// its own start-up, whose stream indexes the whole file, from 30 s on). Segments written `inPlace`
// are all of a length; segments to be joined grow, each longer than the one before.
std::vector<uint64_t> segmentsOfSpan(uint64_t first, uint64_t last, uint32_t rate, int jobs, bool inPlace);

// Decodes the sample frames [first, last) of the sound through the plug-in into `sink`, run in
// each segment's process; kExitOk when the frames came whole, else the failure after its message
// (or after none when the sink stopped the read: the sink knows why).
using SegmentDecoder = std::function<ExitStatus(uint64_t first, uint64_t last, SoundSink& sink)>;
// Told how many frames of the span are in the output so far.
using SegmentProgress = std::function<void(uint64_t frames)>;

// A span as its segments share it out.
struct SegmentedSpan {
    std::string inputName;           // the input as messages name it
    uint64_t first = 0;              // the span, in frames of the sound
    uint64_t last = 0;
    std::vector<uint64_t> segments;  // where each segment begins, then `last` (segmentsOfSpan)
    DeliveredSound sound;            // as the reader delivers it, which the output was started with
    SegmentDecoder decode;           // run in each segment's process
};

// Decodes the segments at once straight into `output`'s work file, where its writer has laid it
// out with the samples' room from `offset` on. kExitOk, or the failure after its message.
ExitStatus writeSegmentsInPlace(const SegmentedSpan& span, const OutputFile& output, uint64_t offset,
                                const SegmentProgress& progressed);

// Decodes the segments at once, each into a temporary file, and passes their samples on to
// `output` (a sink started with the span's sound) in order while they are made: what the first
// segment has so far, then the next once the first is whole, each file removed once it is passed
// on. A failing flow stops the joining (its failure is the caller's to say).
ExitStatus joinSegments(const SegmentedSpan& span, SoundSink& output, const SegmentProgress& progressed);

}  // namespace ruxtool
