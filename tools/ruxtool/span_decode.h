// The one decode of ruxtool: a span of a RUX file's sound, through the plug-in's reader in
// decompressed mode, into a SoundSink. Before anything is read the MPEG data is judged from its
// frame index (data that cannot give the header's length is refused) and the sink is started; then
// the span flows; then the sink stops and the delivery is checked whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/sound_sink.h"

namespace ruxtool {

struct SpanDecode {
    uint64_t first = 0;  // sample frames of the sound: [first, last)
    uint64_t last = 0;
    SampleLayout layout;  // the plan's
    bool salvage = false;     // damaged or missing MPEG data decoded as silence, each place noted
    bool readsData = true;    // false: the sink is started and nothing is read (import -j's parent)
    bool tellsNotes = false;  // what the judgement notes goes to standard error as well
    Progress* progress = nullptr;  // told the frames delivered
};

// What a read of the span left to say.
struct SpanRead {
    Status status = kVoraStatus_Ok;  // the reader's (the sink's, when its flow stopped the read)
    std::string refusal;             // the message of a refusal before the first read, or empty
    bool sinkStopped = false;        // the sink's flow failed
    bool started = false;            // the sink was started
    uint64_t delivered = 0;          // bytes the sink was given
    DeliveredSound sound;            // what the reader delivered, once it did
    std::vector<std::string> notes;  // what the judgement of the data noted, each naming the file
};
// The read alone, for callers that say how it ended themselves.
SpanRead readSpan(const RuxSource& source, const SpanDecode& span, SoundSink& sink);

// The read, and how it ended said: kExitOk when the span came whole. kExitFailure after one message (a refusal, the read's
// failing status, a short delivery), or after none when the sink's flow stopped the read (the
// sink says why, or knows it was meant). `*sound` is what the reader delivered, once it did;
// `*notes` the read's notes, for a summary's warnings.
ExitStatus decodeSpan(const RuxSource& source, const SpanDecode& span, SoundSink& sink, DeliveredSound* sound = nullptr,
                      std::vector<std::string>* notes = nullptr);

}  // namespace ruxtool
