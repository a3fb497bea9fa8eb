/*
 * Ties each global option to the GlobalOptions field it changes: a row's function is handed the
 * struct and edits it in place.
 */
#include "tools/ruxtool/global_options.h"

namespace ruxtool {

const std::vector<OptionRow<GlobalOptions>>& globalOptionRows() {
    static const std::vector<OptionRow<GlobalOptions>> rows = {
        {"plugin", 0, "PATH", "the plug-in to load (default: $RUX_PLUGIN, else the built one)",
         setText(&GlobalOptions::pluginPath)},
        {"quiet", 'q', nullptr, "print nothing but errors",
         [](GlobalOptions& global, const char*) {
             global.verbosity = 0;
             return true;
         }},
        {"verbose", 'v', nullptr, "print more",
         [](GlobalOptions& global, const char*) {
             // Counts up from the current value, so order matters: -v -q ends at 0, -q -v at 1.
             ++global.verbosity;
             return true;
         }},
    };
    return rows;
}

}  // namespace ruxtool
