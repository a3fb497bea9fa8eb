// What the command-line tests share: a scratch folder per test, ruxtool run as a user runs it,
// sound files read back through libsndfile, and JSON output parsed.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/json_value.h"
#include "tests/support/run_command.h"

namespace ruxtest {

// Built on the source directory the build passes in, so the tests find the sample from whatever
// directory they are run in.
inline const std::string kSample = std::string(RUX_SOURCE_DIR) + "/samples/chime.wav";

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// test starts the next command.
inline void writeFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Samples and cue points of a sound file, through libsndfile.
struct Sound {
    int rate = 0, channels = 0;
    std::vector<int> samples;
    std::vector<std::pair<uint32_t, std::string>> cues;
};

// A file that does not open gives a default Sound, with rate and channels 0 and no samples.
inline Sound readSound(const std::string& path) {
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    // Samples are interleaved: 66150 stereo frames need 132300 ints.
    sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // Counts frames, not single samples. libsndfile scales to the full int range, so one 16-bit
    // step is 65536 here.
    sf_readf_int(file, sound.samples.data(), info.frames);
    SF_CUES cues{};
    if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        for (uint32_t i = 0; i < cues.cue_count; ++i)
            sound.cues.emplace_back(cues.cue_points[i].sample_offset, cues.cue_points[i].name);
    sf_close(file);
    return sound;
}

inline JsonValue parsed(const CommandResult& result) {
    JsonValue value;
    std::string why;
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value;
    // after a failure the test goes on.
    EXPECT_TRUE(parseJson(result.out, &value, &why)) << why << "\n" << result.out;
    return value;
}

class RuxtoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this must be a writable array.
        char pattern[] = "/tmp/ruxtool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Takes args by value, to put the program's path in front without changing the caller's list.
    CommandResult ruxtool(std::vector<std::string> args, const std::string& input = "", int extraFd = -1) {
        args.insert(args.begin(), RUXTOOL_PATH);
        return runCommand(args, input, extraFd);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

}  // namespace ruxtest
