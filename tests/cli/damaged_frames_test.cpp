// Damage inside the MPEG frames of a RUX file never reads as success over silence: a plain
// import, an import in segments and a waveform refuse it before writing anything, naming the
// place; --salvage (in one process or with -j, and for a waveform) fills each damaged place with
// silence, lists it, and keeps every other sample where and as the clean import has it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::readFile;
using ruxtest::readSound;
using ruxtest::Sound;

constexpr int kRate = 44100;
constexpr size_t kFrameSamples = 1152;

// A filled place as the import lists it: "filled 0.078 s of silence at 2.979 s".
struct FilledPlace {
    double at = 0, length = 0;  // seconds
};

std::vector<FilledPlace> filledPlaces(const std::string& err) {
    std::vector<FilledPlace> places;
    for (size_t at = 0; (at = err.find("filled ", at)) != std::string::npos; ++at) {
        FilledPlace place;
        if (std::sscanf(err.c_str() + at, "filled %lf s of silence at %lf s", &place.length, &place.at) == 2)
            places.push_back(place);
    }
    return places;
}

// The ways of reading damaged data: refused, or (with --salvage) filled and listed.
struct Mode {
    const char* name;
    std::vector<std::string> args;  // before the input and output
    bool salvage;
    const char* output;
};
const Mode kModes[] = {
    {"plain", {"import"}, false, "out.wav"},
    {"segments", {"import", "-j", "4"}, false, "out.wav"},
    {"waveform", {"waveform"}, false, "out.png"},
    {"salvage", {"import", "--salvage"}, true, "out.wav"},
    {"salvage_with_-j", {"import", "--salvage", "-j", "4"}, true, "out.wav"},
    {"waveform_salvage", {"waveform", "--salvage"}, true, "out.png"},
};

class DamagedFramesTest : public ruxtest::RuxtoolTest {
protected:
    // A stereo export of 62 s of music-like sound (long enough for two segments of -j), and its
    // clean import.
    void SetUp() override {
        RuxtoolTest::SetUp();
        const std::string wav = path("music.wav");
        const std::string make = "sox -q -n -r 44100 -c 2 -b 16 '" + wav +
                                 "' synth 62 sine 110+880 sine 165+1320 pinknoise mix tremolo 2.3 50 gain -6";
        ASSERT_EQ(std::system(make.c_str()), 0) << "sox is needed";
        ASSERT_EQ(ruxtool({"-q", "export", wav, path("clean.rux")}).exitCode, 0);
        ASSERT_EQ(ruxtool({"-q", "import", path("clean.rux"), path("clean.wav")}).exitCode, 0);
        exported = readFile(path("clean.rux"));
        clean = readSound(path("clean.wav"));
        ASSERT_GT(clean.samples.size(), 0u);
    }
    // A salvaged import against the clean one: each listed place is silent, and the frame after
    // it (listed as decoded afresh) holds no louder noise than the clean import has there; every
    // sample outside them (their times are given to the millisecond) is the clean import's own, at
    // its own time.
    static void expectFilledInPlace(const CommandResult& result, const Sound& sound, const Sound& clean) {
        const std::vector<FilledPlace> places = filledPlaces(result.err);
        ASSERT_FALSE(places.empty()) << result.err;
        ASSERT_EQ(sound.samples.size(), clean.samples.size());
        std::vector<char> listed(clean.samples.size() / 2, 0);
        const size_t margin = kRate / 1000 + 1;
        for (const FilledPlace& place : places) {
            const size_t from = static_cast<size_t>(place.at * kRate);
            const size_t to = static_cast<size_t>((place.at + place.length) * kRate);
            for (size_t f = from + margin; f + margin < to && f < listed.size(); ++f) {
                ASSERT_EQ(sound.samples[2 * f], 0) << "frame " << f << " of a filled place";
                ASSERT_EQ(sound.samples[2 * f + 1], 0) << "frame " << f << " of a filled place";
            }
            ASSERT_NE(result.err.find("the frame after it is decoded afresh"), std::string::npos) << result.err;
            int peak = 0, cleanPeak = 0;
            for (size_t f = to; f < to + kFrameSamples && f < listed.size(); ++f)
                for (int c = 0; c < 2; ++c) {
                    peak = std::max(peak, std::abs(sound.samples[2 * f + c]));
                    cleanPeak = std::max(cleanPeak, std::abs(clean.samples[2 * f + c]));
                }
            EXPECT_LE(peak, cleanPeak + cleanPeak / 2) << "noise after the place at " << place.at << " s";
            for (size_t f = from > margin ? from - margin : 0; f < to + margin + kFrameSamples && f < listed.size(); ++f)
                listed[f] = 1;
        }
        size_t unlisted = 0, firstUnlisted = 0;
        for (size_t f = 0; f < listed.size(); ++f) {
            if (listed[f]) continue;
            for (int c = 0; c < 2; ++c) {
                const int difference = (sound.samples[2 * f + c] - clean.samples[2 * f + c]) / 65536;
                if (std::abs(difference) > 1 && unlisted++ == 0) firstUnlisted = f;
            }
        }
        EXPECT_EQ(unlisted, 0u) << "samples unlike the clean import outside the listed places, the first at frame "
                                << firstUnlisted << "\n" << result.err;
    }
    // `in` read in mode `m` into its output, which a refusal (exit 2, saying `refusal`) leaves
    // unwritten.
    CommandResult readIn(const Mode& m, const std::string& in, const std::string& refusal) {
        const std::string out = path(m.output);
        std::remove(out.c_str());
        std::vector<std::string> args = m.args;
        args.push_back(in);
        args.push_back(out);
        CommandResult result = ruxtool(args);
        if (!m.salvage) {
            EXPECT_EQ(result.exitCode, 2) << result.err;
            EXPECT_NE(result.err.find(refusal), std::string::npos) << result.err;
            EXPECT_FALSE(ruxtest::exists(out));
        }
        return result;
    }
    size_t dataOffset() const {  // the header's size (its first field) and 4
        const auto* b = reinterpret_cast<const unsigned char*>(exported.data());
        return ((size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3]) + 4;
    }
    std::vector<char> exported;
    Sound clean;
};

TEST_F(DamagedFramesTest, DamageIsRefusedOrFilledInPlaceAndListedInEveryMode) {
    const size_t data = dataOffset();
    const size_t middle = data + (exported.size() - data) / 2;
    auto changed = [&](auto change) {
        std::vector<char> bytes = exported;
        change(bytes);
        return bytes;
    };
    std::vector<char> garbage(777);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 151 + 7) % 256);
    // Two frames of another stream (MPEG-2 Layer III, 22.05 kHz, 64 kbit/s, mono: 208 bytes
    // each) among the damaged bytes, which once ended the stream there.
    std::vector<char> otherStream(2 * 208 + 100, 0);
    for (size_t frame : {size_t{0}, size_t{208}})
        std::copy_n("\xFF\xF3\x80\xC4", 4, otherStream.begin() + static_cast<std::ptrdiff_t>(frame));
    struct Damage {
        const char* name;
        std::vector<char> file;
    } damages[] = {
        // The padding bit of the first header: a false sync, which once ended the decode.
        {"a_bit_flipped_in_the_first_header", changed([&](std::vector<char>& b) { b[data + 2] ^= 2; })},
        {"the_first_four_bytes_zeroed", changed([&](std::vector<char>& b) { std::fill_n(b.begin() + data, 4, 0); })},
        {"4000_bytes_zeroed_at_the_start", changed([&](std::vector<char>& b) { std::fill_n(b.begin() + data, 4000, 0); })},
        {"777_bytes_inserted_in_the_middle",
         changed([&](std::vector<char>& b) { b.insert(b.begin() + middle, garbage.begin(), garbage.end()); })},
        {"400_bytes_overwritten_in_the_middle",
         changed([&](std::vector<char>& b) { std::copy_n(garbage.begin(), 400, b.begin() + middle); })},
        // Across one or two frame boundaries: the pieces of two or three frames are left; across
        // two or three, fewer bytes than the frames lost would take.
        {"500_bytes_deleted_in_the_middle",
         changed([&](std::vector<char>& b) { b.erase(b.begin() + middle, b.begin() + middle + 500); })},
        {"900_bytes_deleted_in_the_middle",
         changed([&](std::vector<char>& b) { b.erase(b.begin() + middle, b.begin() + middle + 900); })},
        {"two_frames_of_another_stream_inserted_in_the_middle",
         changed([&](std::vector<char>& b) { b.insert(b.begin() + middle, otherStream.begin(), otherStream.end()); })},
    };
    for (const Damage& d : damages) {
        const std::string in = path(std::string(d.name) + ".rux");
        ruxtest::writeFile(in, d.file);
        for (const Mode& m : kModes) {
            SCOPED_TRACE(std::string(d.name) + " / " + m.name);
            const std::string out = path(m.output);
            const CommandResult result = readIn(m, in, "the MPEG data is damaged");
            if (!m.salvage) continue;
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::vector<FilledPlace> places = filledPlaces(result.err);
            ASSERT_FALSE(places.empty()) << result.err;
            // The picture is drawn where the import would be written; its samples are import's.
            if (std::string(m.args[0]) == "waveform") {
                EXPECT_TRUE(ruxtest::exists(out));
                continue;
            }
            expectFilledInPlace(result, readSound(out), clean);
        }
    }
}

// Data cut inside its last frame lost that frame's sound, however little of it the header
// counts (less than a frame's output is otherwise an encoder's padding): the file is truncated,
// refused as such; --salvage lists the silence at the end.
TEST_F(DamagedFramesTest, DataThatEndsInsideAFrameIsATruncatedFileInEveryMode) {
    const std::string in = path("cut.rux");
    ruxtest::writeFile(in, std::vector<char>(exported.begin(), exported.end() - 100));
    const CommandResult info = ruxtool({"info", in});
    EXPECT_NE(info.out.find("the file is truncated"), std::string::npos) << info.out;
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const std::string out = path(m.output);
        const CommandResult result = readIn(m, in, "the file is truncated");
        if (!m.salvage) continue;
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const size_t at = result.err.find("are silence (");
        ASSERT_NE(at, std::string::npos) << result.err;
        const size_t lastAt = result.err.rfind("the last ", at);
        ASSERT_NE(lastAt, std::string::npos) << result.err;
        const size_t silent = std::stoul(result.err.substr(lastAt + 9));
        ASSERT_GT(silent, 0u);
        ASSERT_LT(silent, kFrameSamples);
        if (std::string(m.args[0]) == "waveform") continue;
        // The listed end is silent where the clean import has sound; all before it is the clean
        // import's.
        const Sound sound = readSound(out);
        ASSERT_EQ(sound.samples.size(), clean.samples.size());
        const size_t frames = clean.samples.size() / 2, from = frames - silent;
        size_t unlike = 0, cleanSound = 0;
        for (size_t i = 0; i < 2 * from; ++i) unlike += std::abs(sound.samples[i] - clean.samples[i]) / 65536 > 1;
        for (size_t i = 2 * from; i < 2 * frames; ++i) {
            EXPECT_EQ(sound.samples[i], 0) << "sample " << i;
            cleanSound += clean.samples[i] != 0;
        }
        EXPECT_EQ(unlike, 0u);
        EXPECT_GT(cleanSound, 0u) << "the clean import is silent there too";
    }
}

// Streams of lame and ffmpeg carry a LAME tag (in an Info frame before the sound) that states the
// encoder's delay and padding. A damaged place whose length is unsure (bytes inserted; any place
// of a variable bit rate) takes the frame slots that the header's length leaves over, reckoned by
// that tag: the sound after it stays at its own time.
TEST_F(DamagedFramesTest, AStreamWithALameTagKeepsEverySampleAtItsTimeWhenSalvaged) {
    struct Encoder {
        const char* name;
        const char* before;   // the command from music.wav to an MP3 file with no ID3 tag: this,
        const char* between;  // the input, this, the output
    } encoders[] = {
        {"lame_constant", "lame --quiet -b 128", ""},
        {"lame_variable", "lame --quiet -V 2", ""},
        {"ffmpeg", "ffmpeg -v error -y -i", "-id3v2_version 0 -c:a libmp3lame -b:a 128k"},
    };
    const std::vector<char> header(exported.begin(), exported.begin() + static_cast<ptrdiff_t>(dataOffset()));
    for (const Encoder& e : encoders) {
        SCOPED_TRACE(e.name);
        const std::string mp3 = path(std::string(e.name) + ".mp3");
        const std::string make = std::string(e.before) + " '" + path("music.wav") + "' " + e.between + " '" + mp3 + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // The same header (its frame count is the sound's), over the encoder's frames.
        std::vector<char> file = header;
        const std::vector<char> frames = readFile(mp3);
        file.insert(file.end(), frames.begin(), frames.end());
        const std::string tagged = path(std::string(e.name) + ".rux");
        ruxtest::writeFile(tagged, file);
        ASSERT_EQ(ruxtool({"-q", "import", tagged, path("tagged.wav")}).exitCode, 0);
        const Sound taggedClean = readSound(path("tagged.wav"));
        ASSERT_EQ(taggedClean.samples.size(), clean.samples.size());
        std::vector<char> garbage(777);
        for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 151 + 7) % 256);
        file.insert(file.begin() + static_cast<ptrdiff_t>(header.size() + frames.size() / 2), garbage.begin(), garbage.end());
        const std::string damaged = path(std::string(e.name) + "-damaged.rux");
        ruxtest::writeFile(damaged, file);
        const CommandResult result = ruxtool({"import", "--salvage", damaged, path("out.wav")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectFilledInPlace(result, readSound(path("out.wav")), taggedClean);
    }
}

// The host's own exports carry no tag: LAME pads their sound to whole frames with at least a
// granule (576 samples) past it. Where that padding takes a frame more than the delay and the
// sound alone would (a length 20 samples past a whole frame), a large place of a variable bit
// rate, whose frame slots the header's length decides, still keeps the sound after it in time.
TEST_F(DamagedFramesTest, AnUntaggedVariableExportKeepsEverySampleAtItsTimeWhenSalvaged) {
    const std::string wav = path("frames_and_20.wav");
    // The rate before -n: synth counts its samples at the rate of its input.
    const std::string make = "sox -q -r 44100 -c 2 -n -b 16 '" + wav + "' synth " + std::to_string(kFrameSamples * 1000 + 20) +
                             "s sine 110+880 sine 165+1320 pinknoise mix tremolo 2.3 50 gain -6";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string rux = path("variable.rux");
    ASSERT_EQ(ruxtool({"-q", "export", "--vbr", "2", wav, rux}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "import", rux, path("variable.wav")}).exitCode, 0);
    const Sound variableClean = readSound(path("variable.wav"));
    ASSERT_EQ(variableClean.samples.size(), 2 * (kFrameSamples * 1000 + 20));
    std::vector<char> file = readFile(rux);
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    const size_t data = ((size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3]) + 4;
    std::fill_n(file.begin() + static_cast<ptrdiff_t>(data + (file.size() - data) / 2), 20000, 0);
    ruxtest::writeFile(path("variable-damaged.rux"), file);
    const CommandResult result = ruxtool({"import", "--salvage", path("variable-damaged.rux"), path("out.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectFilledInPlace(result, readSound(path("out.wav")), variableClean);
}

}  // namespace
