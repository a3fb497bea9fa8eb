// What `ruxtool waveform` is asked, the option rows that fill it, and the checks of its files.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/option_table.h"
#include "tools/ruxtool/time_spec.h"
#include "tools/ruxtool/waveform_picture.h"

namespace ruxtool {

// What the command line asks for, checked as far as it can be without the file.
struct WaveformRequest {
    std::string input;
    std::string output;
    PictureKind kind = PictureKind::Png;
    SpanBounds span;  // --from, --to, --length
    int width = 1200;
    int height = 300;
    bool json = false;       // the summary as JSON on standard output
    bool noClobber = false;  // -n: an existing output is not replaced
    bool salvage = false;    // damaged or short MPEG data drawn with silence where it fails
};

const CommandOptions<WaveformRequest>& waveformOptions();

// The operands IN.rux and OUT.png or OUT.svg into *request; kExitOk, else kExitUsage after one
// message on standard error.
ExitStatus takeWaveformFiles(const std::vector<std::string>& files, WaveformRequest* request);

// "WxH" within the limits of a picture; nullopt with *why otherwise.
std::optional<std::pair<int, int>> parsePictureSize(const std::string& text, std::string* why);

}  // namespace ruxtool
