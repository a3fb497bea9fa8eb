// The span planner: which sample frames of a RUX file's sound a command decodes, checked against
// the file once, with one wording, before anything is decoded or written. import, waveform and
// the segments of import -j take their span from here.
//
// The rules, those of sox's trim: the header must describe a playable sound; a position is a
// frame of the sound from 0 to its frame count (the end is a position too: `--from` at the end
// gives an empty span), a time rounded to the nearest frame; `-T` counts back from the end, and
// `--length T` ends the span T after its start. A `--from` past the end, or too far to count, is a
// command-line problem, named with the file's length; an end past the end (`--to`, `--length`)
// stops at the end, and a position counted back past the start starts at the start, each with a
// warning, so that "the first 20 seconds" of a shorter file is all of it. `--to` before `--from`
// is a command-line problem; uncompressed data must hold the span's last frame. (MPEG data is
// judged against its frames later, from the frame index, at the decode.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/receptors.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/sample_layout.h"
#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {

// What the command line asks of the span.
struct SpanRequest {
    const char* command = "";  // "import", "waveform": the messages begin with it
    SpanBounds bounds;
};

struct SpanPlan {
    uint64_t first = 0;  // sample frames of the sound: [first, last)
    uint64_t last = 0;
    uint32_t frameRate = 0;  // the sound's (RuxSource::soundRate), which the times were counted in
    SampleLayout layout;     // how the delivered bytes hold their samples
    // The anchors that fall into the span (at its first frame, for an empty span), at their
    // frames in the sound (at its rate).
    std::vector<vorahost::ReceivedAnchor> anchors;
    // Where the span differs from what was asked (an end past the end): one line each, naming the
    // file, for the command to say and report.
    std::vector<std::string> warnings;
    uint64_t frames() const { return last - first; }
};

// kExitOk with *plan filled; else, after one message on standard error, kExitUsage for what the
// command line asked or kExitFailure for what the file holds.
ExitStatus planSpan(const RuxSource& source, const SpanRequest& request, SpanPlan* plan);

// "COMMAND: WHAT lies past the end of FILE (LENGTH): TEXT": a position past the end, as every
// command says it.
std::string pastTheEnd(const std::string& command, const std::string& what, const std::string& file,
                       const std::string& length, const std::string& text);

}  // namespace ruxtool
