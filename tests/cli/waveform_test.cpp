// ruxtool waveform as a user runs it: the picture is read back (PNG through cairo, SVG as text)
// and checked for its size, for the anchor marks in the columns of their frames and nowhere
// else, and for a drawn envelope.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/ruxtool_fixture.h"
#include "tests/support/export_sound_files.h"
#include "tools/ruxtool/waveform_picture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::kSample;

class WaveformTest : public ruxtest::RuxtoolTest {
protected:
    // The anchors' frames, as info reports them.
    std::vector<double> anchorFrames(const std::string& rux) {
        const ruxtest::JsonValue info = ruxtest::parsed(ruxtool({"info", "--json", rux}));
        std::vector<double> frames;
        for (const ruxtest::JsonValue& anchor : info["anchors"].items) frames.push_back(anchor["frameStart"].number);
        return frames;
    }
};

bool isMark(const uint8_t* pixel) {
    // CAIRO_FORMAT_RGB24: a native-endian 32-bit word xxRRGGBB.
    const uint32_t word = *reinterpret_cast<const uint32_t*>(pixel) & 0xFFFFFF;
    return word == (uint32_t(ruxtool::kMarkColour.red) << 16 | uint32_t(ruxtool::kMarkColour.green) << 8 |
                    ruxtool::kMarkColour.blue);
}

struct Png {
    int width = 0, height = 0;
    std::set<int> markColumns;      // columns with a mark-coloured pixel anywhere
    std::set<int> fullMarkColumns;  // columns whose lane is mark-coloured from top to bottom
    int drawnColumns = 0;           // columns whose lane holds more than one colour
};

Png readPng(const std::string& file) {
    Png png;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return png;
    }
    cairo_surface_flush(surface);
    png.width = cairo_image_surface_get_width(surface);
    png.height = cairo_image_surface_get_height(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int laneTop = ruxtool::kLabelStripHeight, laneBottom = png.height - ruxtool::kAxisStripHeight;
    for (int x = 0; x < png.width; ++x) {
        bool full = true;
        std::set<uint32_t> laneColours;
        for (int y = 0; y < png.height; ++y) {
            const uint8_t* pixel = data + y * stride + x * 4;
            const bool mark = isMark(pixel);
            if (mark) png.markColumns.insert(x);
            if (y >= laneTop && y < laneBottom) {
                full = full && mark;
                laneColours.insert(*reinterpret_cast<const uint32_t*>(pixel) & 0xFFFFFF);
            }
        }
        if (full) png.fullMarkColumns.insert(x);
        if (laneColours.size() > 1) ++png.drawnColumns;
    }
    cairo_surface_destroy(surface);
    return png;
}

// The column of a frame of the span [first, last) in a picture `width` wide.
int columnOf(double frame, double first, double last, int width) {
    return static_cast<int>((static_cast<unsigned long long>(frame - first) * static_cast<unsigned long long>(width)) /
                            static_cast<unsigned long long>(last - first));
}

TEST_F(WaveformTest, PngShowsEachAnchorInTheSpanAtItsColumn) {
    ASSERT_EQ(ruxtool({"export", kSample, path("mpeg.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"export", "-C", "none", kSample, path("plain.rux")}).exitCode, 0);
    const std::vector<double> anchors = anchorFrames(path("mpeg.rux"));
    ASSERT_EQ(anchors, (std::vector<double>{0, 22050, 44100}));

    struct Case {
        const char* file;
        std::vector<std::string> options;
        int width, height;
        double first, last;  // the span the options ask for, in frames
    } cases[] = {
        {"mpeg.rux", {}, 1200, 300, 0, 66150},
        {"mpeg.rux", {"--size", "800x200", "--from", "0.5", "--to", "2.2"}, 800, 200, 11025, 48510},
        {"plain.rux", {"--from", "30000s", "--size", "640x120"}, 640, 120, 30000, 66150},
        {"plain.rux", {"--to", "22050s", "--size", "301x97"}, 301, 97, 0, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + ::testing::PrintToString(c.options));
        std::vector<std::string> args = {"waveform", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {path(c.file), path("out.png")});
        CommandResult result = ruxtool(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ruxtest::JsonValue summary = ruxtest::parsed(result);
        EXPECT_EQ(summary["width"].number, c.width);
        EXPECT_EQ(summary["fromFrame"].number, c.first);
        EXPECT_EQ(summary["toFrame"].number, c.last);
        std::set<int> reported;
        for (const ruxtest::JsonValue& mark : summary["marks"].items) reported.insert(static_cast<int>(mark["column"].number));

        Png png = readPng(path("out.png"));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        std::set<int> expected;
        for (double frame : anchors)
            if (frame >= c.first && frame < c.last) expected.insert(columnOf(frame, c.first, c.last, c.width));
        EXPECT_EQ(png.fullMarkColumns, expected);
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(png.markColumns, expected);
        // The chime sounds throughout: nearly every column shows its envelope.
        EXPECT_GT(png.drawnColumns, c.width * 9 / 10);
    }
}

// The colour of a pixel of an RGB24 surface.
uint32_t colourAt(cairo_surface_t* surface, int x, int y) {
    const uint8_t* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4) & 0xFFFFFF;
}

// Every label shows, whatever the density of the anchors: in rows where none overlaps another,
// inside the picture (an anchor at the last column too, and the axis's last label), each drawn
// whole where there is room (the ten anchors 50 ms apart on 800 pixels) or shortened
// with its full text in --json; a label that is not UTF-8 (a Latin-1 cue label) is drawn with
// U+FFFD. The drawn pixels of the label strip lie inside the boxes --json reports.
TEST_F(WaveformTest, LabelsNeverOverlapAndStayInsideThePicture) {
    const double rate = 22050;
    std::vector<ruxtest::TestCue> ten, forty;
    for (int i = 0; i < 10; ++i) ten.push_back({static_cast<uint32_t>((1.0 + 0.05 * i) * rate), "anchor " + std::to_string(i + 1)});
    ten.push_back({static_cast<uint32_t>(0.4 * rate), "caf\xE9 cr\xE8me"});  // Latin-1
    ten.push_back({66149, "last one"});
    for (int i = 0; i < 40; ++i) forty.push_back({static_cast<uint32_t>((1.0 + 0.02 * i) * rate), "cue " + std::to_string(i)});
    forty.push_back({static_cast<uint32_t>(2.5 * rate), "a very long label that fills 32b"});
    for (const auto& [name, cues] : {std::pair{"ten", ten}, std::pair{"forty", forty}}) {
        const std::string wav = path(std::string(name) + ".wav");
        ASSERT_TRUE(ruxtest::makeTone(wav, 22050, 1, 16, 3));
        ASSERT_TRUE(ruxtest::addWavCues(wav, cues));
        ASSERT_EQ(ruxtool({"-q", "export", wav, path(std::string(name) + ".rux")}).exitCode, 0);
    }
    struct Case {
        const char* file;
        int width, height;
        bool allWhole;  // every label drawn whole
    } cases[] = {
        {"ten", 800, 200, true}, {"ten", 1200, 300, true}, {"ten", 320, 120, false},
        {"forty", 1200, 300, true}, {"forty", 800, 200, false}, {"forty", 200, 60, false},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(std::string(c.file) + " " + size);
        const std::string png = path(std::string(c.file) + size + ".png");
        CommandResult result = ruxtool({"waveform", "--json", "--size", size, path(std::string(c.file) + ".rux"), png});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ruxtest::JsonValue summary = ruxtest::parsed(result);
        const int laneTop = static_cast<int>(summary["laneTop"].number);
        EXPECT_EQ(laneTop % ruxtool::kLabelStripHeight, 0);
        EXPECT_LE(laneTop, (c.height - ruxtool::kAxisStripHeight) / 2 + ruxtool::kLabelStripHeight);
        struct Box {
            int row;
            double left, right;
        };
        std::vector<Box> boxes;
        size_t whole = 0, drawn = 0;
        for (const ruxtest::JsonValue& mark : summary["marks"].items) {
            if (mark["labelRow"].isNull()) continue;
            ++drawn;
            const Box box{static_cast<int>(mark["labelRow"].number), mark["labelLeft"].number, mark["labelRight"].number};
            EXPECT_GE(box.left, 0) << mark["label"].text;
            EXPECT_LE(box.right, c.width) << mark["label"].text;
            EXPECT_LT(box.row * ruxtool::kLabelStripHeight, laneTop);
            for (const Box& other : boxes)
                EXPECT_TRUE(other.row != box.row || other.right <= box.left || box.right <= other.left)
                    << mark["label"].text << " overlaps a label of its row";
            boxes.push_back(box);
            // JSON has the label's bytes that are not UTF-8 as U+FFFD, as the picture draws them;
            // a shortened label is a start of it and "…".
            const std::string& shown = mark["labelShown"].text;
            const std::string& label = mark["label"].text;
            if (label.rfind("caf", 0) == 0) EXPECT_EQ(shown.substr(0, 6), "caf\xEF\xBF\xBD");
            if (shown == label) {
                ++whole;
            } else {
                ASSERT_GE(shown.size(), 3u);
                EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6") << shown;
                EXPECT_EQ(label.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
            }
        }
        if (c.allWhole) EXPECT_EQ(whole, summary["marks"].items.size());
        // The last column's anchor has its label where the picture is wide enough for it.
        if (std::string(c.file) == "ten") EXPECT_FALSE(summary["marks"].items.back()["labelRow"].isNull());
        EXPECT_GT(drawn, 0u);

        cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
        cairo_surface_flush(picture);
        const uint32_t white = 0xFFFFFF;
        const uint32_t leader = uint32_t(ruxtool::kLeaderColour.red) << 16 | uint32_t(ruxtool::kLeaderColour.green) << 8 |
                                ruxtool::kLeaderColour.blue;
        for (int y = 0; y < laneTop; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t colour = colourAt(picture, x, y);
                if (colour == white || colour == leader) continue;
                const bool inABox = std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) {
                    return y / ruxtool::kLabelStripHeight == box.row && x >= box.left - 1 && x <= box.right + 1;
                });
                ASSERT_TRUE(inABox) << "a drawn pixel outside every label at " << x << "," << y;
            }
        // The axis's last label ends before the last column: nothing of it is cut off.
        for (int y = c.height - ruxtool::kAxisStripHeight + 6; y < c.height; ++y)
            EXPECT_EQ(colourAt(picture, c.width - 1, y), white) << "row " << y;
        cairo_surface_destroy(picture);
    }
}

TEST_F(WaveformTest, SvgHasTheSizeAndTheMarksAtTheirColumns) {
    ASSERT_EQ(ruxtool({"export", kSample, path("mpeg.rux")}).exitCode, 0);
    CommandResult result =
        ruxtool({"waveform", "--size", "800x200", "--from", "0.5", path("mpeg.rux"), path("out.svg")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(path("out.svg"));
    const std::string svg((std::istreambuf_iterator<char>(in)), {});
    // Sized in pixels, as --size gives it.
    EXPECT_TRUE(std::regex_search(svg, std::regex("<svg[^>]* width=\"800px\" height=\"200px\""))) << svg.substr(0, 300);
    // Each mark is one filled one-pixel rectangle in the mark colour.
    const std::regex mark(
        "fill:rgb\\(83\\.921569%,15\\.294118%,15\\.686275%\\);[^\"]*\" d=\"M ([0-9]+) 16 L ([0-9]+) 16 L [0-9]+ 178 ");
    std::vector<int> columns;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator(); ++it) {
        columns.push_back(std::stoi((*it)[1]));
        EXPECT_EQ(std::stoi((*it)[2]), columns.back() + 1);
    }
    EXPECT_EQ(columns, (std::vector<int>{columnOf(22050, 11025, 66150, 800), columnOf(44100, 11025, 66150, 800)}));
}

TEST_F(WaveformTest, BadRequestsFailBeforeAnyPictureExists) {
    ASSERT_EQ(ruxtool({"export", kSample, path("mpeg.rux")}).exitCode, 0);
    std::ofstream(path("not.rux")) << "this is not a RUX file, only some text that is long enough to hold a header";
    // The chime's header claiming 2^31 - 1 frames (big-endian at offset 20): the MPEG data ends
    // after 3 s, which is known before decoding, instead of after hours of silence.
    {
        std::ifstream in(path("mpeg.rux"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.replace(20, 4, std::string("\x7F\xFF\xFF\xFF", 4));
        std::ofstream(path("long.rux"), std::ios::binary) << bytes;
    }
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--size", "0x100", "mpeg.rux", "out.png"}, 1, "--size: '0x100': the width must lie"},
        {{"--size", "800", "mpeg.rux", "out.png"}, 1, "--size: '800' is not a size WxH"},
        {{"--size", "800x-20", "mpeg.rux", "out.png"}, 1, "is not a size WxH"},
        {{"--size", "9999999x100", "mpeg.rux", "out.png"}, 1, "is not a size WxH"},
        {{"mpeg.rux", "out.jpg"}, 1, "unknown picture format"},
        {{"mpeg.rux"}, 1, "needs IN.rux and OUT.png or OUT.svg"},
        {{"--json", "mpeg.rux", "-"}, 1, "--json writes to standard output, which the picture takes"},
        {{"--from", "4", "mpeg.rux", "out.png"}, 1, "--from lies past the end of"},
        {{"--from", "2", "--to", "1", "mpeg.rux", "out.png"}, 1, "--to lies before --from"},
        {{"not.rux", "out.png"}, 2, "not.rux: not a RUX file"},
        {{"missing.rux", "out.png"}, 2, "missing.rux"},
        {{"long.rux", "out.png"}, 2, "missing): the file is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {"waveform"};
        for (const std::string& arg : c.args) args.push_back(arg.find(".") != std::string::npos ? path(arg) : arg);
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(access(path("out.png").c_str(), F_OK), 0);
    }
}

}  // namespace
