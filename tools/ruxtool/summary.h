// What a conversion wrote, for `export --json` and `import --json`: one JSON object on standard
// output in place of the summary line on standard error (in a batch, one array of them, in the
// order of the inputs). Warnings still go to standard error as they arise, and are listed here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruxtool {

struct ConversionSummary {
    std::string input;
    std::string output;
    std::string type;      // of the output: "rux", "wav", "rf64"...
    std::string encoding;  // "MPEG audio at 128 kbit/s", "16-bit samples"; empty: not said
    uint64_t frames = 0;   // sample frames written
    int32_t frameRate = 0;
    int32_t channelCount = 0;
    size_t anchors = 0;    // anchors of the RUX file, or cue points that the sound file keeps
    std::vector<std::string> warnings;
};

// The summary as one JSON object on standard output.
void printSummaryJson(const ConversionSummary& summary);

}  // namespace ruxtool
