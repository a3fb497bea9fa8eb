// Labels and notices hold whatever bytes a RUX file has: a character cut at byte 32, control
// bytes a terminal would obey. `info --json` stays valid UTF-8 and `info` shows such bytes
// as escapes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/json_value.h"
#include "tests/support/run_command.h"

namespace {

const std::string kSample = std::string(RUX_SOURCE_DIR) + "/samples/chime.wav";  // three cue points

// Whether glibc's converter takes `text` as UTF-8 (it refuses ill-formed sequences).
bool isValidUtf8(const std::string& text) {
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> in(text.begin(), text.end());
    std::vector<char> out(4 * text.size() + 4);
    char* inPointer = in.data();
    char* outPointer = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    return result != static_cast<size_t>(-1) && inLeft == 0;
}

// A 32-byte label field: the text, zero-filled.
std::string field(const std::string& text) { return text + std::string(32 - text.size(), '\0'); }

class LabelTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ruxtool-labels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir + "/labels.rux";
        ASSERT_EQ(ruxtest::runCommand({RUXTOOL_PATH, "-q", "export", "-C", "none", kSample, file}).exitCode, 0);
        // The file's own fields, overwritten in place: the notice at byte 64 (256 bytes), the
        // labels at 324 + 36 n + 4.
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(bytes.size(), 432u);
        bytes.replace(64, notice.size() + 1, notice + '\0');
        for (size_t i = 0; i < 3; ++i) bytes.replace(324 + 36 * i + 4, 32, field(labels[i]));
        std::ofstream(file, std::ios::binary) << bytes;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir, file;
    const std::string labels[3] = {
        std::string(31, 'a') + "\xC3",       // "é" cut after its first byte by the 32-byte field
        "bell\x07 \x1B[2J tab\t del\x7F",    // controls of C0 and DEL
        "\xC2\x9B" "31m \\ \xE2\x82\xAC ok",  // C1's CSI, a backslash, and a good "€"
    };
    const std::string notice = "note \x1B]0;title\x07 \xFF end";
};

TEST_F(LabelTextTest, JsonIsValidUtf8AndKeepsEveryWellFormedCharacter) {
    ruxtest::CommandResult result = ruxtest::runCommand({RUXTOOL_PATH, "info", "--json", file});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(isValidUtf8(result.out)) << result.out;
    ruxtest::JsonValue info;
    std::string why;
    ASSERT_TRUE(ruxtest::parseJson(result.out, &info, &why)) << why;
    ASSERT_EQ(info["anchors"].items.size(), 3u);
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    EXPECT_EQ(info["anchors"][0]["label"].text, std::string(31, 'a') + replacement);
    EXPECT_EQ(info["anchors"][1]["label"].text, labels[1]);  // controls are escaped, not lost
    EXPECT_EQ(info["anchors"][2]["label"].text, labels[2]);
    EXPECT_EQ(info["header"]["notice"].text, "note \x1B]0;title\x07 " + replacement + " end");
}

TEST_F(LabelTextTest, TextShowsControlBytesAsEscapes) {
    // The summary shows the labels; the whole record (--all) the notice too.
    for (const char* all : {"", "--all"}) {
        SCOPED_TRACE(all);
        std::vector<std::string> args{RUXTOOL_PATH, "info", file};
        if (*all != 0) args.push_back(all);
        ruxtest::CommandResult result = ruxtest::runCommand(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (size_t i = 0; i < result.out.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(result.out[i]);
            EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte " << int(c) << " at " << i;
            EXPECT_NE(c, 0x7F) << "at " << i;
            if (c == 0xC2 && i + 1 < result.out.size()) {
                EXPECT_GE(static_cast<unsigned char>(result.out[i + 1]), 0xA0) << "a C1 control at " << i;
            }
        }
        EXPECT_TRUE(isValidUtf8(result.out));
        for (const char* shown : {"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\xC3\"", "\"bell\\x07 \\x1B[2J tab\\t del\\x7F\"",
                                  "\"\\u009B31m \\\\ \xE2\x82\xAC ok\""})
            EXPECT_NE(result.out.find(shown), std::string::npos) << shown << "\n" << result.out;
        EXPECT_EQ(result.out.find("\"note \\x1B]0;title\\x07 \\xFF end\"") != std::string::npos, *all != 0) << result.out;
    }
}

}  // namespace
