// Times and offsets on the command line: checked for overflow before any arithmetic, and refused
// as a usage error when they pass the sound, instead of wrapping to a position inside it.
#include <gtest/gtest.h>

#include "tests/cli/scratch.h"

namespace {

using ruxtest::CommandResult;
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
        {{"import", "--to", "66151s", rux}, 1, "--to lies past the end of " + rux + " (3.000 s, 66150 frames): 66151s"},
        {{"import", "--to", "4", rux}, 1, "--to lies past the end"},
        {{"import", "--to", "999999999999999999:00:00", rux}, 1, "lies past the end"},
        // import and waveform plan their span alike, and say it alike.
        {{"waveform", "--to", "66151s", rux}, 1, "waveform: --to lies past the end of " + rux + " (3.000 s, 66150 frames): 66151s"},
        {{"waveform", "--to", "18446744073709551615s", rux}, 1, "--to lies past the end of " + rux},
        {{"waveform", "--from", "66151s", rux}, 1, "--from lies past the end of " + rux},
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

}  // namespace
