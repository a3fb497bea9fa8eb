// A RUX file of more than 4 GiB of decoded stereo samples, as a user has one, reached by every
// command: a span across 4 GiB and spans at the end (one process, -j in place and joined), the
// seek to the last second, and the waveform of the end. And values a header stores that the
// plug-in's 32-bit fields cannot hold, which info shows as stored, with a warning. The file repeats one short stretch of
// lame's frames (90 MB of them), so that what each span must hold is known without a full
// decode: the same span moved back by whole repetitions into the second one.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/mpeg/sound_extent.h"
#include "tests/cli/ruxtool_fixture.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/rux_bytes.h"
#include "tools/ruxtool/waveform_picture.h"

namespace {

constexpr uint64_t kStretchFrames = 32, kSamplesPerFrame = 1152, kRate = 48000;
constexpr uint64_t kPeriod = kStretchFrames * kSamplesPerFrame;  // sample frames of one repetition
// 2^30 frames of 16-bit stereo are 4 GiB; one minute more.
constexpr uint64_t kFrames = (uint64_t{1} << 30) + 60 * kRate;
constexpr uint64_t k4GiBFrame = uint64_t{1} << 30;

// The long file, written once for the program: a header of kFrames frames, then the stretch
// repeated for as many MPEG frames as the decoder's delay and kFrames take.
const std::string& longRux() {
    static const std::string path = [] {
        const std::vector<uint8_t> stretch = ruxtest::repeatableStretch(kStretchFrames);
        if (stretch.empty()) return std::string();
        ruxtest::RuxFileBytes file;
        file.frameRate = kRate;
        file.channelCount = 2;
        file.frameCount = static_cast<uint32_t>(kFrames);
        file.bitRate = 32000;
        const std::string made = ruxtest::testTempDir() + "/long.rux";
        std::ofstream out(made, std::ios::binary);
        const std::vector<uint8_t> header = file.build();
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        const uint64_t mpegFrames = (kFrames + vorahost::kRuxCodecDelaySamples) / kSamplesPerFrame + 2;
        const uint64_t frameBytes = stretch.size() / kStretchFrames;
        for (uint64_t written = 0; written < mpegFrames; written += kStretchFrames)
            out.write(reinterpret_cast<const char*>(stretch.data()),
                      static_cast<std::streamsize>(std::min(mpegFrames - written, kStretchFrames) * frameBytes));
        return out ? made : std::string();
    }();
    return path;
}

// The frame of the second repetition at the same place in the stretch as `frame`.
uint64_t inTheSecondRepetition(uint64_t frame) {
    return kPeriod + (frame + vorahost::kRuxCodecDelaySamples) % kPeriod - vorahost::kRuxCodecDelaySamples;
}

std::string frames(uint64_t frame) { return std::to_string(frame) + "s"; }

class LongSoundTest : public ruxtest::RuxtoolTest {
protected:
    void SetUp() override {
        RuxtoolTest::SetUp();
        ASSERT_FALSE(longRux().empty());
    }
    // The samples of `[from, to)` imported into `output` with `extra` options; empty on failure.
    std::vector<int> imported(uint64_t from, uint64_t to, const std::string& output, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"import", "-q", "--from", frames(from), "--to", frames(to)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {longRux(), path(output)});
        const ruxtest::CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return ruxtest::readSound(path(output)).samples;
    }
};

TEST_F(LongSoundTest, SpansPastFourGiBHoldWhatTheRepetitionPredicts) {
    const ruxtest::JsonValue info = ruxtest::parsed(ruxtool({"info", "--json", longRux()}));
    EXPECT_EQ(info["format"]["frameCount"].number, static_cast<double>(kFrames));
    for (const ruxtest::JsonValue& warning : info["warnings"].items) ADD_FAILURE() << "info warns: " << warning.text;
    struct Case {
        const char* name;
        uint64_t from, to;
        std::vector<std::string> extra;
        const char* output;
    };
    const Case cases[] = {
        {"a span across 4 GiB", k4GiBFrame - 5 * kRate, k4GiBFrame + 5 * kRate, {}, "across.wav"},
        {"the last minute, -j 4 in place", kFrames - 60 * kRate, kFrames, {"-j", "4"}, "end.wav"},
        {"the last minute, -j 4 joined into FLAC", kFrames - 60 * kRate, kFrames, {"-j", "4", "-t", "flac"}, "end.flac"},
        {"the last frame", kFrames - 1, kFrames, {}, "last.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> late = imported(c.from, c.to, c.output, c.extra);
        const uint64_t early = inTheSecondRepetition(c.from);
        const std::vector<int> expected = imported(early, early + (c.to - c.from), "expected.wav");
        ASSERT_EQ(late.size(), 2 * (c.to - c.from));
        EXPECT_TRUE(late == expected) << "unlike the same span of the second repetition";
    }
}

TEST_F(LongSoundTest, SeekLandsOnTheFramePredictedPastFourGiB) {
    struct Case {
        const char* name;
        uint64_t offset;  // bytes of the decompressor's output
        const char* foundBy;
    };
    const Case cases[] = {
        {"the last frame the plug-in's Seek counts", (uint64_t{1} << 32) - 4608 - 4, "plugin"},
        {"just past 4 GiB", (uint64_t{1} << 32) + 4, "frameIndex"},
        {"the last second", (kFrames - kRate) * 4, "frameIndex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ruxtest::CommandResult result = ruxtool({"seek", "--json", longRux(), std::to_string(c.offset) + "b"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ruxtest::JsonValue landing = ruxtest::parsed(result);
        // Every frame is 96 bytes and decodes to 4608: the frame and the remainder follow.
        EXPECT_EQ(landing["frameIndex"].number, static_cast<double>(c.offset / 4608));
        EXPECT_EQ(landing["framePosition"].number, static_cast<double>(c.offset / 4608 * 96));
        EXPECT_EQ(landing["remainderBytes"].number, static_cast<double>(c.offset % 4608));
        EXPECT_EQ(landing["foundBy"].text, c.foundBy);
    }
}

// The lane of a PNG (between the label strip and the time axis), row by row.
std::vector<uint32_t> lanePixels(const std::string& file) {
    std::vector<uint32_t> pixels;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const int height = cairo_image_surface_get_height(surface), width = cairo_image_surface_get_width(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        for (int y = ruxtool::kLabelStripHeight; y < height - ruxtool::kAxisStripHeight; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x));
    }
    cairo_surface_destroy(surface);
    return pixels;
}

TEST_F(LongSoundTest, TheWaveformOfTheEndIsTheRepetitionsEnvelope) {
    const uint64_t from = kFrames - 2 * kRate, early = inTheSecondRepetition(from);
    for (const auto& [start, picture] : {std::pair{from, "late.png"}, std::pair{early, "early.png"}}) {
        const ruxtest::CommandResult result = ruxtool({"waveform", "-q", "--size", "300x120", "--from", frames(start),
                                                       "--to", frames(start + 2 * kRate), longRux(), path(picture)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const std::vector<uint32_t> late = lanePixels(path("late.png")), expected = lanePixels(path("early.png"));
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(std::count(expected.begin(), expected.end(), expected.front()), static_cast<long>(expected.size()))
        << "nothing drawn";
    EXPECT_TRUE(late == expected);
}

// Stored values past what the plug-in's 32-bit fields hold: a frame count of 2^31 or more (read
// as negative) and anchors whose frame passes 32 bits (read wrapped). info shows what the file
// stores, and warns; import refuses such a count with the count; import and waveform take such
// an anchor as past the end, where it lies.
using StoredValuesTest = ruxtest::RuxtoolTest;

TEST_F(StoredValuesTest, InfoShowsStoredValuesPast32BitsAsStoredAndWarns) {
    struct Case {
        const char* name;
        uint32_t frameCount;
        uint32_t anchorMs;      // at 44100 Hz
        const char* text;       // in info's text, "" for none
        const char* warning;    // "" for none
    };
    const Case cases[] = {
        {"the largest count a RUX file holds", 0x7FFFFFFF, 1000, "", ""},
        {"a count of 2^31", 0x80000000, 1000, "-2147483648 at 44100 per second (the header's 2147483648",
         "the header's frame count 2147483648 is more than the 2147483647 a RUX file holds: the plug-in reads it as -2147483648"},
        {"a count of 2^32 - 1", 0xFFFFFFFF, 1000, "the header's 4294967295",
         "the header's frame count 4294967295 is more than the 2147483647 a RUX file holds: the plug-in reads it as -1"},
        // 44100 x 97391548 / 1000 = 4294967266 fits 32 bits; one millisecond more is 4294967310.
        {"the last anchor time whose frame fits", 1000, 97391548, "", ""},
        {"the first anchor time whose frame wraps", 1000, 97391549, "(stored at 97391549 ms: frame 4294967310, wrapped",
         "anchor 1 (\"mark\") is stored at 97391549 ms, frame 4294967310, past what a 32-bit frame counts: the plug-in "
         "reads it as frame 14"},
        {"an anchor at 0xFFFFFFFF ms", 1000, 0xFFFFFFFF, "(stored at 4294967295 ms: frame 189408057709, wrapped",
         "anchor 1 (\"mark\") is stored at 4294967295 ms, frame 189408057709, past what a 32-bit frame counts: the "
         "plug-in reads it as frame 429496685"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ruxtest::RuxFileBytes file;
        file.frameRate = 44100;
        file.bitRate = 44100 * 16;  // 16-bit mono samples, 1000 frames of them
        file.frameCount = c.frameCount;
        file.anchors = {{c.anchorMs, "mark"}};
        file.data.assign(2000, 0);
        const std::vector<uint8_t> bytes = file.build();
        ruxtest::writeFile(path("big.rux"), std::vector<char>(bytes.begin(), bytes.end()));
        const ruxtest::CommandResult text = ruxtool({"info", "--all", path("big.rux")});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        if (*c.text) {
            EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        }
        EXPECT_EQ(text.out.find("wrapped") != std::string::npos, c.anchorMs > 97391548) << text.out;
        const ruxtest::JsonValue info = ruxtest::parsed(ruxtool({"info", "--json", path("big.rux")}));
        EXPECT_EQ(info["header"]["frameCount"].number, c.frameCount);
        EXPECT_EQ(info["anchors"].items.at(0)["timeMs"].number, c.anchorMs);
        bool warned = false;
        for (const ruxtest::JsonValue& warning : info["warnings"].items)
            warned = warned || (*c.warning && warning.text.rfind(c.warning, 0) == 0);
        EXPECT_EQ(warned, *c.warning != 0) << text.out;
        if (c.frameCount == 1000) {
            // The anchor lies past the sound's 1000 frames, also where the reader's 32-bit frame
            // has wrapped into them (97391549 ms to frame 14).
            const ruxtest::CommandResult picture = ruxtool({"waveform", path("big.rux"), path("big.png")});
            EXPECT_NE(picture.err.find(", 0 anchor marks"), std::string::npos) << picture.err;
            const ruxtest::CommandResult imported = ruxtool({"import", path("big.rux"), path("big.wav")});
            EXPECT_NE(imported.err.find("1 of 1 anchor lies at or past the end"), std::string::npos) << imported.err;
        }
        if (c.frameCount > 0x7FFFFFFF) {
            const ruxtest::CommandResult imported = ruxtool({"import", path("big.rux"), path("big.wav")});
            EXPECT_EQ(imported.exitCode, 2);
            EXPECT_NE(imported.err.find("the header's frame count " + std::to_string(c.frameCount)), std::string::npos)
                << imported.err;
        }
    }
}

}  // namespace
