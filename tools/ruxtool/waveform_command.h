// ruxtool waveform: a picture (PNG or SVG) of the decoded sound of a RUX file, with its anchors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/ruxtool/time_spec.h"
#include "tools/ruxtool/tool.h"
#include "tools/ruxtool/waveform_picture.h"

namespace ruxtool {

// What the command line asks for, checked as far as it can be without the file.
struct WaveformRequest {
    std::string input;
    std::string output;
    PictureKind kind = PictureKind::Png;
    std::optional<Position> from;
    std::optional<Position> to;
    int width = 1200;
    int height = 300;
    bool json = false;       // the summary as JSON on standard output
    bool noClobber = false;  // -n: an existing output is not replaced
    bool help = false;
};

// kExitOk with *request filled (or request->help set), else kExitUsage after one message on
// standard error. Never exits the process.
int parseWaveformRequest(const std::vector<std::string>& args, WaveformRequest* request);

// "WxH" within the limits of a picture; nullopt with *why otherwise.
std::optional<std::pair<int, int>> parsePictureSize(const std::string& text, std::string* why);

}  // namespace ruxtool
