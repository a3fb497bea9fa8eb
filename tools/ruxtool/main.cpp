// ruxtool: converts, inspects and seeks RUX files through the dynamically loaded RUX plug-in.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/codecs/library_versions.h"
#include "tools/ruxtool/command_line.h"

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

// The tool's version, then the codec libraries' that it runs on.
int printVersion() {
    std::string libraries;
    for (const vorahost::CodecLibraryVersion& library : vorahost::codecLibraryVersions())
        libraries += (libraries.empty() ? "" : ", ") + library.library + " " + library.version;
    std::printf("ruxtool %s\n%s\n", RUXTOOL_VERSION, libraries.c_str());
    return ruxtool::kExitOk;  // whether it arrived, finishStandardOutput says
}


int run(int argc, char** argv) {
    using namespace ruxtool;
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help: std::fputs(kUsage, stdout); return kExitOk;
    case CommandLine::Action::Version: return printVersion();
    case CommandLine::Action::NoCommand: std::fputs(kUsage, stderr); return kExitUsage;
    case CommandLine::Action::Problem: return kExitUsage;
    case CommandLine::Action::Run: break;
    }
    const GlobalOptions& options = line.global;
    const std::string& command = line.command;
    const std::vector<std::string>& args = line.args;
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
