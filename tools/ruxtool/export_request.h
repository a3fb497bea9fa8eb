// What `ruxtool export` is asked, and the option rows that fill it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/ruxtool/option_table.h"

namespace ruxtool {

struct ExportRequest {
    long rate = 0;             // -r: the RUX sound's frame rate; 0: the input's
    long channels = 0;         // -c: a mix to this many; 0: the input's
    bool compressed = true;    // -C mpeg (else none)
    long bitRate = 0;          // -b, kbit/s; 0: the default for the rate
    long vbrQuality = -1;      // --vbr; -1: a constant bit rate
    long bits = 16;            // --bits, of uncompressed samples
    bool copy = false;         // --copy: the input's MPEG audio frames as they are
    bool bitsGiven = false;    // --bits was given
    int progressFd = -1;       // --progress
    bool noClobber = false;    // -n: an existing output is not replaced
    bool force = false;        // -f: a batch replaces existing outputs
    std::string outputDir;     // -o: a batch into this folder
    std::optional<int> jobs;   // -j: conversions at once
    bool typeNamed = false;    // -t rux: OUT is a RUX file whatever its extension
    bool json = false;         // the summary as JSON on standard output
    std::vector<std::string> files;
};

const CommandOptions<ExportRequest>& exportOptions();

// Options that would change nothing beside the others given (a bit rate for samples, a sample
// size for MPEG audio) are refused, each with why: false after one message on standard error.
bool checkOptionsTogether(const ExportRequest& request);

}  // namespace ruxtool
