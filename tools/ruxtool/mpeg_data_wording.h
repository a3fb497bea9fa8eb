// ruxtool's sentences for the host's judgement of MPEG data against its RUX header
// (host/mpeg/data_judgement.h): the notes that import and info print as warnings, and the
// shortfall that import refuses and info warns of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mpeg/data_judgement.h"

namespace ruxtool {

// One sentence for each difference between the header and the frames, in the judgement's order.
std::vector<std::string> mpegDataNotes(const vorahost::MpegDataJudgement& judgement);

// Empty, or why the header's length cannot be delivered in place; damage names the import option
// that fills it (another host of the module, the GStreamer element, names its own).
std::string mpegDataShortfall(const vorahost::MpegDataJudgement& judgement,
                              const std::string& salvageOption = "--salvage");

// "MPEG-1 Layer III, 44100 Hz, stereo" for a frame header; "no MPEG frame" for other bits.
std::string mpegStreamName(uint32_t header);

}  // namespace ruxtool
