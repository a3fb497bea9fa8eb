// ruxtool's reading of RUX files: the fuzzed file goes through the commands that read one (info,
// info --json, seek, waveform, import), run as ruxtool runs them, with the plug-in linked into the
// target instead of loaded. Each command must end with one of ruxtool's exit statuses.
//
//   bytes 0-3  the seek's offset in sample frames (big-endian)
//   the rest   the RUX file
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/helper_threads.h"
#include "host/test_instrument.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/session.h"

namespace {

void checkExit(int status) {
    if (status != ruxtool::kExitOk && status != ruxtool::kExitUsage && status != ruxtool::kExitFailure)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const std::string file = ruxfuzz::scratchFolder() + "/in.rux";
    static const std::string picture = ruxfuzz::scratchFolder() + "/out.png";
    static const std::string sound = ruxfuzz::scratchFolder() + "/out.wav";
    static const bool quiet = [] {
        // One thread, so that a run takes the same path every time (threads race on the coverage
        // counters).
        vorahost::allowHelperThreads(false);
        // The reports go nowhere; libFuzzer and the sanitizers write to standard error.
        const int null = open("/dev/null", O_WRONLY);
        return null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    }();
    if (!quiet) __builtin_trap();
    const uint32_t offset = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    ruxfuzz::writeScratchFile(file, data + 4, size - 4);

    ruxtool::GlobalOptions global;
    global.verbosity = 0;
    global.linkedPlugin = ruxfuzz::linkedPlugin().exports();
    // The process's session (its host and the plug-in's registration) lives on after a command:
    // opened first, its objects are not counted as the commands' own.
    if (!ruxtool::Session::open(global)) __builtin_trap();
    const int liveBefore = vorahost::instrument().liveObjects();
    checkExit(ruxtool::runInfoCommand(global, {"--json", file}));
    checkExit(ruxtool::runInfoCommand(global, {file}));
    checkExit(ruxtool::runSeekCommand(global, {file, std::to_string(offset) + "s"}));
    checkExit(ruxtool::runWaveformCommand(global, {"--size", "64x46", file, picture}));
    checkExit(ruxtool::runImportCommand(global, {file, sound}));
    ruxfuzz::requireBalanced(liveBefore, "ruxtool reading");
    return 0;
}
