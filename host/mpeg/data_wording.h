// The sentences for the judgement of MPEG data against its RUX header (data_judgement.h), kept
// apart from the judgement as a library keeps its error texts apart from its codes: the notes
// that a host prints as warnings, and the shortfall that it refuses (ruxtool's import) or warns of
// (its info). Every host here says them, so that a refusal reads the same wherever it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mpeg/data_judgement.h"

namespace vorahost {

// One sentence for each difference between the header and the frames, in the judgement's order.
std::vector<std::string> mpegDataNotes(const MpegDataJudgement& judgement);

// Empty, or why the header's length cannot be delivered in place; damage names the host's own
// way to fill it, `salvageOption` (ruxtool's "--salvage", the GStreamer element's property).
std::string mpegDataShortfall(const MpegDataJudgement& judgement, const std::string& salvageOption);

// "MPEG-1 Layer III, 44100 Hz, stereo" for a frame header; "no MPEG frame" for other bits.
std::string mpegStreamName(uint32_t header);

}  // namespace vorahost
