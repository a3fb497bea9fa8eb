/*
 * Holds the table that ties each command's name and help line to the functions behind it, and
 * looks a name up in it. The table is built at the first call and lives until the process ends, so
 * the pointers findCommand returns stay valid. A row's help function is called only when its help
 * is wanted.
 */
#include "tools/ruxtool/commands.h"

#include "tools/ruxtool/export_request.h"
#include "tools/ruxtool/import_request.h"
#include "tools/ruxtool/inspect_requests.h"
#include "tools/ruxtool/waveform_request.h"

namespace ruxtool {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"export", "IN OUT", "an audio file (WAV, AIFF, FLAC...) to a RUX file",
         [] { return helpOf(exportOptions()); }, runExportCommand},
        {"import", "IN OUT", "a RUX file to an audio file (WAV, AIFF, FLAC... by extension)",
         [] { return helpOf(importOptions()); }, runImportCommand},
        {"info", "IN", "the header, format, anchors and MPEG frames of a RUX file",
         [] { return helpOf(infoOptions()); }, runInfoCommand},
        {"seek", "IN OFFSET", "where the decompressor's frame scan lands for an output offset",
         [] { return helpOf(seekOptions()); }, runSeekCommand},
        {"waveform", "IN OUT", "a picture (PNG or SVG) of the decoded sound, its anchors and a time axis",
         [] { return helpOf(waveformOptions()); }, runWaveformCommand},
        {"plugin", "", "what the loaded plug-in offers: classes, interfaces, registry entries, support files",
         [] { return helpOf(pluginOptions()); }, runPluginCommand},
    };
    return table;
}

// The whole name has to match, in the same case: "exp" or "Export" gives nullptr.
const Command* findCommand(const std::string& name) {
    for (const Command& command : commands())
        if (name == command.name) return &command;
    return nullptr;
}

}  // namespace ruxtool
