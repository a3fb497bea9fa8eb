// ruxtool: converts, inspects and seeks RUX files through the dynamically loaded RUX plug-in.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ruxtool/tool.h"

namespace {

const char kUsage[] =
    "Usage: ruxtool [--plugin PATH] [-q] [-v] COMMAND [ARGS...]\n"
    "\n"
    "Converts, inspects and seeks RUX sound files through the RUX plug-in, which it loads\n"
    "with dlopen and drives only through its exported entry points.\n"
    "\n"
    "Commands:\n"
    "  export IN OUT     an audio file (WAV, AIFF, FLAC...) to a RUX file\n"
    "  import IN OUT     a RUX file to an audio file (WAV, AIFF, FLAC... by extension)\n"
    "  info IN           the header, format, anchors and MPEG frames of a RUX file\n"
    "  seek IN OFFSET    where the decompressor's frame scan lands for an output offset\n"
    "  waveform IN OUT   a picture (PNG or SVG) of the decoded sound, its anchors and a time axis\n"
    "  plugin            what the loaded plug-in offers: classes, interfaces, registry entries,\n"
    "                    support files\n"
    "\n"
    "Options:\n"
    "  --plugin PATH     the plug-in to load (default: $RUX_PLUGIN, else the built one)\n"
    "  -q, --quiet       print nothing but errors\n"
    "  -v, --verbose     print more\n"
    "  -h, --help        this text\n"
    "  -V, --version     the version\n"
    "\n"
    "Run 'ruxtool COMMAND --help' for a command's options.\n"
    "Exit status: 0 success, 1 a command-line problem, 2 a processing failure.\n";

// Standard output is checked as every output is: a listing or help text that did not arrive
// (a full disk, a closed pipe) is a failure, not a success.
int finishStandardOutput(int status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (std::fclose(stdout) != 0) failed = true;
    if (!failed) return status;
    ruxtool::error(std::string("standard output: ") + (errno != 0 ? std::strerror(errno) : "write error"));
    return status == ruxtool::kExitOk ? ruxtool::kExitFailure : status;
}

int run(int argc, char** argv) {
    using namespace ruxtool;
    GlobalOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "-V" || arg == "--version") {
            std::printf("ruxtool %s\n", RUXTOOL_VERSION);
            return kExitOk;
        } else if (arg == "-q" || arg == "--quiet") {
            options.verbosity = 0;
        } else if (arg == "-v" || arg == "--verbose") {
            ++options.verbosity;
        } else if (arg == "--plugin" || arg.rfind("--plugin=", 0) == 0) {
            if (arg == "--plugin") {
                if (i + 1 >= argc) {
                    error("--plugin needs a path");
                    return kExitUsage;
                }
                options.pluginPath = argv[++i];
            } else {
                options.pluginPath = arg.substr(std::strlen("--plugin="));
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error("unknown option " + arg + " (see ruxtool --help)");
            return kExitUsage;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string command = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);
    if (command == "plugin") return runPluginCommand(options, args);
    if (command == "export") return runExportCommand(options, args);
    if (command == "import") return runImportCommand(options, args);
    if (command == "info") return runInfoCommand(options, args);
    if (command == "seek") return runSeekCommand(options, args);
    if (command == "waveform") return runWaveformCommand(options, args);
    error("unknown command '" + command + "' (see ruxtool --help)");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    ruxtool::removeTemporariesOnSignals();
    return finishStandardOutput(run(argc, argv));
}
