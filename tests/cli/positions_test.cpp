// Times and offsets on the command line: checked for overflow before any arithmetic, and refused
// as a usage error when they pass the sound, instead of wrapping to a position inside it; spans
// cut as sox's trim cuts them.
#include <gtest/gtest.h>

#include "tests/cli/ruxtool_fixture.h"
#include "tests/cli/scratch.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::JsonValue;
using ruxtest::entries;
using ruxtest::references;
using ruxtest::ScratchFolder;

using Names = std::vector<std::string>;

// The bundled sample: 66150 frames at 22050 Hz (3 s), 117 MPEG frames of 576 samples decoded.
TEST(Positions, OverflowingAndFarPositionsAreUsageErrors) {
    const std::string rux = references().ruxPath;
    struct Case {
        std::vector<std::string> args;  // OUT is added to import's and waveform's
        int exitCode;
        std::string message;
    } cases[] = {
        {{"seek", rux, "9223372036854775808s"}, 1, "seek: the offset lies past the end of " + rux},
        {{"seek", rux, "18446744073709551615s"}, 1, "lies past the end of " + rux},
        {{"seek", rux, "18446744073709551616s"}, 1, "too large a number of sample frames"},
        {{"seek", rux, "99999999999999999999999b"}, 1, "too large a number of bytes"},
        {{"seek", rux, "4294967296b"}, 1, "lies past the end of " + rux},
        {{"seek", rux, "134784b"}, 1, "lies past the end of " + rux + " (134784 bytes of decoded output): 134784b"},
        {{"seek", rux, "10"}, 1, "the offset lies past the end of " + rux},
        {{"seek", rux, "999999999999999999:00"}, 1, "lies past the end of " + rux},
        {{"seek", rux, "99999999999999999999:00:00"}, 1, "is not a time"},
        {{"import", "--from", "9223372036854775808s", rux}, 1, "--from lies past the end"},
        {{"import", "--from", "18446744073709551616s", rux}, 1, "too large a number of sample frames"},
        // import and waveform plan their span alike, and say it alike.
        {{"waveform", "--to", "66151s", rux}, 0, "waveform: --to 66151s reaches past the end of " + rux + " (3.000 s, 66150 frames): using the end"},
        {{"waveform", "--to", "18446744073709551615s", rux}, 0, "--to 18446744073709551615s reaches past the end of " + rux},
        {{"waveform", "--from", "66151s", rux}, 1, "waveform: --from lies past the end of " + rux + " (3.000 s, 66150 frames): 66151s"},
        {{"import", "--from", "2", "--to", "1", rux}, 1, "import: --to lies before --from"},
        {{"waveform", "--from", "2", "--to", "1", rux}, 1, "waveform: --to lies before --from"},
        // The end is a position in the sound: an empty span, which a picture cannot show.
        {{"import", "--from", "3", rux}, 0, ""},
        {{"waveform", "--from", "3", rux}, 1, "waveform: the span is empty (frames 66150 to 66150): there is nothing to draw"},
        {{"waveform", "--from", "1", "--to", "22050s", rux}, 1, "waveform: the span is empty (frames 22050 to 22050)"},
        // Within the sound, to its very end, they still work.
        {{"seek", rux, "66150s"}, 0, "offset 132300 bytes"},
        {{"import", "--from", "2", "--to", "66150s", rux}, 0, ""},
        {{"waveform", "--from", "2", "--to", "66150s", rux}, 0, ""},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        // Import and waveform get an output; a refused one leaves none.
        const std::string command = c.args[0];
        const std::string output = command == "import" ? "out.wav" : command == "waveform" ? "out.png" : "";
        std::vector<std::string> args = c.args;
        if (!output.empty()) args.push_back(scratch / output);
        SCOPED_TRACE(command + " " + c.args[c.args.size() - (output.empty() ? 1 : 2)]);
        CommandResult result = scratch.ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
        EXPECT_EQ(entries(scratch.path()), c.exitCode == 0 && !output.empty() ? (Names{output, "tmp"}) : Names{"tmp"});
    }
}

// Spans as sox's trim cuts them, each checked against the samples of the whole sound: an end past
// the end stops there with a warning (a start past it stays a usage error), --length ends the span
// that long after its start, -T counts back from the end, and times round to the nearest frame
// (sox's own frame counts for these times are in the comments).
TEST(Positions, SpansAreCutAsSoxCutsThem) {
    const std::string rux = references().ruxPath;
    const std::vector<int> whole = ruxtest::readSound(references().wavPath).samples;
    ASSERT_EQ(whole.size(), 66150u);
    struct Case {
        std::vector<std::string> span;
        int exitCode;
        uint64_t first, last;  // the frames of the sound that the output holds
        std::string message;   // on standard error; "" for no message (the summary line alone)
    } cases[] = {
        {{"--to", "20"}, 0, 0, 66150, "import: --to 20 reaches past the end of " + rux + " (3.000 s, 66150 frames): using the end"},
        {{"--to", "66151s"}, 0, 0, 66150, "--to 66151s reaches past the end"},
        {{"--to", "999999999999999999:00:00"}, 0, 0, 66150, "reaches past the end"},
        {{"--to", "18446744073709551615s"}, 0, 0, 66150, "reaches past the end"},
        {{"--to", "66150s"}, 0, 0, 66150, ""},
        {{"--from", "5"}, 1, 0, 0, "import: --from lies past the end of " + rux + " (3.000 s, 66150 frames): 5"},
        {{"--length", "1"}, 0, 0, 22050, ""},
        {{"--from", "1", "--length", "0.5"}, 0, 22050, 33075, ""},      // trim 1 0.5: 11025
        {{"--from", "2", "--length", "5"}, 0, 44100, 66150, "import: --length 5 reaches past the end of " + rux},
        {{"--from", "1", "--length", "18446744073709551615s"}, 0, 22050, 66150, "--length 18446744073709551615s reaches past"},
        {{"--from", "-1"}, 0, 44100, 66150, ""},                       // trim -1: 22050
        {{"--from", "-1s"}, 0, 66149, 66150, ""},                      // trim -1s: 1
        {{"--to", "-100s"}, 0, 0, 66050, ""},                          // trim 0 -100s: 66050
        {{"--from", "-1", "--to", "-0.5"}, 0, 44100, 55125, ""},
        {{"--from", "-0"}, 0, 66150, 66150, ""},
        {{"--from", "-10"}, 0, 0, 66150, "import: --from -10 lies before the start of " + rux + " (3.000 s, 66150 frames): using the start"},
        {{"--from", "0.99999"}, 0, 22050, 66150, ""},                  // trim 0.99999: 44100
        {{"--from", "0.00003"}, 0, 1, 66150, ""},                      // trim 0.00003: 66149
        {{"--from", "0.00002"}, 0, 0, 66150, ""},                      // trim 0.00002: 66150
        {{"--to", "1.99998"}, 0, 0, 44100, ""},                        // trim 0 1.99998: 44100
        {{"--to", "1", "--length", "1"}, 1, 0, 0, "import: --to and --length both end the span: give one of them"},
        {{"--length", "1", "--to", "1"}, 1, 0, 0, "import: --to and --length both end the span"},
        {{"--length", "-1"}, 1, 0, 0, "--length: '-1' is not a length"},
        {{"--from", "1", "--to", "-2.5"}, 1, 0, 0, "import: --to lies before --from"},
        {{"--from", "--1"}, 1, 0, 0, "--from: '--1' is not a time"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        std::vector<std::string> args{"import"};
        args.insert(args.end(), c.span.begin(), c.span.end());
        args.insert(args.end(), {rux, scratch / "out.wav"});
        std::string shown;
        for (const std::string& arg : c.span) shown += arg + " ";
        SCOPED_TRACE(shown);
        const CommandResult result = scratch.ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.message.empty()) EXPECT_EQ(result.err.find("ruxtool:"), std::string::npos) << result.err;
        else EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(entries(scratch.path()), Names{"tmp"});
            continue;
        }
        const std::vector<int> cut = ruxtest::readSound(scratch / "out.wav").samples;
        EXPECT_EQ(cut, std::vector<int>(whole.begin() + static_cast<long>(c.first), whole.begin() + static_cast<long>(c.last)));
    }
}

// The span's warnings are in the JSON summaries too, and a batch cuts each file as it can.
TEST(Positions, SpanWarningsAreReported) {
    const std::string rux = references().ruxPath;
    ScratchFolder scratch;
    CommandResult result = scratch.ruxtool({"import", "--json", "--to", "20", rux, scratch / "out.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    JsonValue summary = ruxtest::parsed(result);
    ASSERT_EQ(summary["warnings"].items.size(), 1u) << result.out;
    EXPECT_NE(summary["warnings"][0].text.find("--to 20 reaches past the end of " + rux), std::string::npos);
    result = scratch.ruxtool({"waveform", "--json", "--from", "-1", "--length", "2", rux, scratch / "out.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    summary = ruxtest::parsed(result);
    EXPECT_EQ(summary["fromFrame"].number, 44100);
    EXPECT_EQ(summary["toFrame"].number, 66150);
    ASSERT_EQ(summary["warnings"].items.size(), 1u) << result.out;
    EXPECT_NE(summary["warnings"][0].text.find("waveform: --length 2 reaches past the end"), std::string::npos);
}

}  // namespace
