// The options every command takes, before its name and after it: -q, -v and --plugin.
#pragma once

#include <string>
#include <vector>

#include "host/plugin.h"
#include "tools/ruxtool/option_table.h"

namespace ruxtool {

struct GlobalOptions {
    std::string pluginPath;  // --plugin, else RUX_PLUGIN, else the built or installed one
    int verbosity = 1;       // 0 with -q, 2 and more with -v
    // A plug-in linked into the program, used instead of loading one when its exports are set
    // (the fuzz targets link the module).
    vorahost::PluginExports linkedPlugin{};
};

// Their rows, as ruxtool --help lists them.
const std::vector<OptionRow<GlobalOptions>>& globalOptionRows();

}  // namespace ruxtool
