// What the commands that only look are asked (info, seek, plugin), the option rows that fill it,
// and the checks of their operands. Each takes --json besides -h/--help and the global options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/option_table.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {

struct InfoRequest {
    bool json = false;
    bool all = false;       // --all: the whole record, not the summary (so does -v)
    bool duration = false;  // -D: the duration in seconds alone, for scripts
    std::vector<std::string> files;
};
const CommandOptions<InfoRequest>& infoOptions();
// kExitOk when there is an IN.rux, else kExitUsage after a message.
ExitStatus checkInfoFiles(const InfoRequest& request);

struct SeekRequest {
    bool json = false;
    std::vector<std::string> files;
    std::optional<Position> offset;
};
const CommandOptions<SeekRequest>& seekOptions();
// IN.rux... OFFSET into *request; kExitOk, else kExitUsage after a message.
ExitStatus takeSeekOperands(const std::vector<std::string>& operands, SeekRequest* request);

struct PluginRequest {
    bool json = false;
};
const CommandOptions<PluginRequest>& pluginOptions();
// kExitOk when there are none (plugin takes no operands), else kExitUsage after a message.
ExitStatus checkPluginOperands(const std::vector<std::string>& operands);

}  // namespace ruxtool
