// ruxtool's command line: the fuzzer's bytes are the arguments (split at each NUL), parsed as
// ruxtool parses them and then run, in a scratch folder that holds a short WAV file with two cue
// points (a.wav) and its RUX export (a.rux), with the plug-in linked into the target. So every
// option of every command meets its parser, its checks against the files, and the work it
// asks for. Each run must end with one of ruxtool's exit statuses.
//
// Arguments that could reach outside the folder or the process are refused before the parse:
// anything with a '/', "-" (standard input and output), and the options that name a plug-in or
// a descriptor, or make a batch (which runs each file in a process of its own): --p..., --j...,
// --o..., and short options with a 'j' or an 'o'.
#include <fcntl.h>
#include <sndfile.h>
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/helper_threads.h"
#include "host/test_instrument.h"
#include "tools/ruxtool/command_line.h"
#include "tools/ruxtool/commands.h"

namespace {

struct Fixture {
    std::vector<uint8_t> wav;
    std::vector<uint8_t> rux;
};

ruxtool::GlobalOptions linked(ruxtool::GlobalOptions global) {
    global.linkedPlugin = ruxfuzz::linkedPlugin().exports();
    return global;
}

// 0.1 s of a 440 Hz tone at 8 kHz with cue points at frames 0 and 400, and its export.
Fixture makeFixture() {
    Fixture fixture;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open("a.wav", SFM_WRITE, &info);
    if (sound == nullptr) __builtin_trap();
    SF_CUES cues{};
    cues.cue_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        cues.cue_points[i].indx = static_cast<int32_t>(i + 1);
        cues.cue_points[i].position = i * 400;
        cues.cue_points[i].fcc_chunk = 0x61746164;  // "data"
        cues.cue_points[i].sample_offset = i * 400;
        std::snprintf(cues.cue_points[i].name, sizeof cues.cue_points[i].name, "cue %u", i + 1);
    }
    sf_command(sound, SFC_SET_CUE, &cues, sizeof cues);
    short samples[800];
    for (int i = 0; i < 800; ++i) samples[i] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440 / 8000));
    sf_writef_short(sound, samples, 800);
    sf_close(sound);
    ruxtool::GlobalOptions global;
    global.verbosity = 0;
    if (ruxtool::runExportCommand(linked(global), {"a.wav", "a.rux"}) != ruxtool::kExitOk) __builtin_trap();
    fixture.wav = ruxfuzz::readFileBytes("a.wav");
    fixture.rux = ruxfuzz::readFileBytes("a.rux");
    if (fixture.wav.empty() || fixture.rux.empty()) __builtin_trap();
    return fixture;
}

// The folder as the fixture left it: the two files as made, nothing else.
void resetFolder(const Fixture& fixture) {
    if (DIR* folder = opendir(".")) {
        while (dirent* entry = readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) std::remove(entry->d_name);
        closedir(folder);
    }
    ruxfuzz::writeScratchFile("a.wav", fixture.wav.data(), fixture.wav.size());
    ruxfuzz::writeScratchFile("a.rux", fixture.rux.data(), fixture.rux.size());
}

bool refused(const std::string& arg) {
    if (arg == "-" || arg.find('/') != std::string::npos) return true;
    if (arg.rfind("--p", 0) == 0 || arg.rfind("--j", 0) == 0 || arg.rfind("--o", 0) == 0) return true;
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find_first_of("jo") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Fixture fixture = [] {
        // One thread, so that a run takes the same path every time (threads race on the coverage
        // counters).
        vorahost::allowHelperThreads(false);
        // The commands' reports go nowhere; libFuzzer and the sanitizers write to standard error.
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0) __builtin_trap();
        if (chdir(ruxfuzz::scratchFolder().c_str()) != 0) __builtin_trap();
        return makeFixture();
    }();
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size && args.size() <= 16; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    for (const std::string& arg : args)
        if (refused(arg)) return 0;
    resetFolder(fixture);

    const int liveBefore = vorahost::instrument().liveObjects();
    ruxtool::CommandLine line = ruxtool::parseCommandLine(args);
    if (line.action != ruxtool::CommandLine::Action::Run) return 0;
    const ruxtool::GlobalOptions global = linked(line.global);
    const ruxtool::Command* command = ruxtool::findCommand(line.command);
    const int status = command != nullptr ? command->run(global, line.args) : ruxtool::kExitUsage;
    if (status != ruxtool::kExitOk && status != ruxtool::kExitUsage && status != ruxtool::kExitFailure) __builtin_trap();
    ruxfuzz::requireBalanced(liveBefore, "ruxtool command line");
    return 0;
}
