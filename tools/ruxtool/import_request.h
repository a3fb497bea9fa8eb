// What `ruxtool import` is asked, and the option rows that fill it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/codecs/sound_file_writer.h"
#include "tools/ruxtool/option_table.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {

struct ImportRequest {
    SpanBounds span;  // --from, --to, --length
    int progressFd = -1;
    bool noClobber = false;   // -n: an existing output is not replaced
    bool force = false;       // -f: a batch replaces existing outputs
    std::string outputDir;    // -o: a batch into this folder
    std::optional<int> jobs;  // -j: conversions at once
    bool json = false;        // the summary as JSON on standard output
    bool salvage = false;                           // --salvage
    bool copy = false;                              // --copy: the MPEG frames as they are
    long rate = 0;                                  // -r: the output's frame rate; 0: the sound's
    const vorahost::SoundFileType* type = nullptr;  // -t, else from the output's name
    std::vector<std::string> files;
};

const CommandOptions<ImportRequest>& importOptions();

}  // namespace ruxtool
