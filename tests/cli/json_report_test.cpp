// --json for every command that reports: the summaries of export and import (alone and in a
// batch), plugin, and --version's library versions. Each report is checked against the file it
// describes, read back independently.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::JsonValue;

using ruxtest::kSample;  // 3 s, 22050 Hz, 3 cues

// Runs ruxtool as a command, parses what it prints on standard output and holds each field against
// a second source: `info --json` on the file just made, libsndfile opening the sound, the
// command's own plain text, or the version libsndfile reports of itself. The import tests first
// export the sample with `-q` to get a RUX input, so a failed export stops them before any report
// is judged. Exit codes are asserted before parsing wherever a single summary is expected, so that
// a failed command shows its error text rather than a JSON mismatch.
class JsonReportTest : public ruxtest::RuxtoolTest {
protected:
    JsonValue json(const CommandResult& result) { return ruxtest::parsed(result); }
};

TEST_F(JsonReportTest, ExportSummaryDescribesTheRuxFileWritten) {
    // The odd rate is what provokes the one warning expected below, which has to name 12345 Hz.
    CommandResult result = ruxtool({"export", "--json", "-r", "12345", kSample, path("a.rux")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    JsonValue summary = json(result);
    JsonValue info = json(ruxtool({"info", "--json", path("a.rux")}));
    EXPECT_EQ(summary["input"].text, kSample);
    EXPECT_EQ(summary["output"].text, path("a.rux"));
    EXPECT_EQ(summary["type"].text, "rux");
    EXPECT_EQ(summary["frames"].number, info["header"]["frameCount"].number);
    EXPECT_EQ(summary["frameRate"].number, info["header"]["frameRate"].number);
    EXPECT_EQ(summary["channels"].number, info["header"]["channelCount"].number);
    EXPECT_EQ(summary["anchors"].number, static_cast<double>(info["anchors"].items.size()));
    // The cast to int matters: std::to_string on a double would print six decimals, "64.000000"
    // instead of "64".
    EXPECT_EQ(summary["encoding"].text, "MPEG audio at " + std::to_string(static_cast<int>(info["mpeg"]["minBitrateKbps"].number)) +
                                            " kbit/s");
    // An ASSERT, because the next line indexes the first warning.
    ASSERT_EQ(summary["warnings"].items.size(), 1u);
    EXPECT_NE(summary["warnings"][0].text.find("12345 Hz"), std::string::npos);
    EXPECT_EQ(result.err.find(" -> "), std::string::npos) << "the summary line too: " << result.err;
}

TEST_F(JsonReportTest, ImportSummaryDescribesTheSoundFileWritten) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("a.rux")}).exitCode, 0);
    struct Case {
        const char* output;
        size_t warnings;  // a type without cue points warns that the anchors are not written
    } cases[] = {{"a.wav", 0}, {"a.flac", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        CommandResult result = ruxtool({"import", "--json", "--from", "0.5", path("a.rux"), path(c.output)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        JsonValue summary = json(result);
        SF_INFO info{};
        SNDFILE* file = sf_open(path(c.output).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        SF_CUES cues{};
        // libsndfile answers SF_TRUE only when the file has cue points, so a type without them
        // counts as 0. The summary's anchors are thus compared with what reached the output, not
        // with what the RUX file holds.
        const double cueCount = sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE ? cues.cue_count : 0;
        sf_close(file);
        EXPECT_EQ(summary["frames"].number, static_cast<double>(info.frames));
        // 3 s at 22050 Hz are 66150 frames, and `--from 0.5` drops the first 11025, which leaves
        // 55125.
        EXPECT_EQ(summary["frames"].number, 66150 - 11025);
        EXPECT_EQ(summary["frameRate"].number, info.samplerate);
        EXPECT_EQ(summary["channels"].number, info.channels);
        EXPECT_EQ(summary["anchors"].number, cueCount);
        EXPECT_EQ(summary["warnings"].items.size(), c.warnings) << result.out;
    }
    // Standard output cannot take both the sound and the summary.
    CommandResult both = ruxtool({"import", "--json", path("a.rux"), "-"});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_NE(both.err.find("--json"), std::string::npos) << both.err;
}

// What the decode notes of the data (a header that misstates the rate, each place --salvage
// filled) is said on standard error and is among the summary's warnings too, quiet or not.
TEST_F(JsonReportTest, TheDecodesNotesAreAmongTheWarnings) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("a.rux")}).exitCode, 0);
    std::vector<char> misstated = ruxtest::readFile(path("a.rux"));
    // Copied before the rate is overwritten, so that each file carries one fault only and its note
    // cannot come from the other.
    std::vector<char> damaged = misstated;
    const uint32_t stated = 44100;  // the frames are 22050 Hz
    // Writes the rate big-endian into bytes 8 to 11: 44100 is 0xAC44, so they become 00 00 AC 44.
    for (int i = 0; i < 4; ++i) misstated[8 + i] = static_cast<char>(stated >> (8 * (3 - i)));
    const auto* head = reinterpret_cast<const unsigned char*>(damaged.data());
    // The first four bytes are a big-endian length that does not count itself, hence the 4 added
    // to reach the data. Each byte is widened to size_t before its shift, since a high first byte
    // shifted by 24 would overflow an int.
    const size_t data = (size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3]) + 4;
    // Zeroes the first 4000 bytes of the data and leaves the header intact. fill_n checks no
    // bounds, so the sample's export has to hold at least that much data.
    std::fill_n(damaged.begin() + static_cast<ptrdiff_t>(data), 4000, 0);
    ruxtest::writeFile(path("misstated.rux"), misstated);
    ruxtest::writeFile(path("damaged.rux"), damaged);
    const std::string rate = "the header says 44100 Hz but the frames are 22050 Hz: the output is at 22050 Hz";
    const struct {
        std::vector<std::string> args;
        std::string note;
    } cases[] = {
        {{"import", "--json", path("misstated.rux"), path("out.wav")}, path("misstated.rux") + ": " + rate},
        {{"-q", "import", "--json", "--from", "1", path("misstated.rux"), path("out.flac")}, path("misstated.rux") + ": " + rate},
        {{"import", "--json", "--salvage", path("damaged.rux"), path("out.wav")}, path("damaged.rux") + ": filled "},
        {{"waveform", "--json", path("misstated.rux"), path("out.png")}, path("misstated.rux") + ": " + rate},
        {{"waveform", "--json", "--salvage", path("damaged.rux"), path("out.png")}, path("damaged.rux") + ": filled "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const CommandResult result = ruxtool(c.args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const JsonValue summary = json(result);
        size_t found = 0;
        // rfind with position 0 is a prefix test, so "filled " matches whatever details follow it.
        // Each match adds 1, and the total must be exactly 1: a note reported twice fails as well
        // as a missing one.
        for (const JsonValue& warning : summary["warnings"].items) found += warning.text.rfind(c.note, 0) == 0;
        EXPECT_EQ(found, 1u) << result.out;
        // Standard error must hold the note exactly when the command is not quiet. The test for
        // that looks at the first argument alone, so a quiet case has to put `-q` there.
        EXPECT_EQ(result.err.find(c.note) != std::string::npos, c.args[0] != "-q") << result.err;
    }
}

TEST_F(JsonReportTest, ABatchGivesOneArrayInTheOrderOfTheInputs) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("a.rux")}).exitCode, 0);
    // Another rate than a.rux, so that the entries of the two files can be told apart by more than
    // their paths.
    ASSERT_EQ(ruxtool({"-q", "export", "-r", "11025", kSample, path("b.rux")}).exitCode, 0);
    ASSERT_EQ(std::system(("mkdir '" + path("out") + "' && echo nonsense > '" + path("bad.rux") + "'").c_str()), 0);
    // The bad file stands between two good ones and three jobs run at once, so neither the failure
    // nor the order of finishing may disturb the array: it holds b.rux, then a.rux, with no entry
    // for bad.rux.
    CommandResult result = ruxtool({"import", "--json", "-j", "3", "-o", path("out"), path("b.rux"), path("bad.rux"),
                                    path("a.rux")});
    // One bad input makes the whole batch exit with 2, yet the array for the others is still
    // printed.
    EXPECT_EQ(result.exitCode, 2);
    JsonValue array = json(result);
    ASSERT_EQ(array.kind, JsonValue::Kind::Array);
    ASSERT_EQ(array.items.size(), 2u);
    EXPECT_EQ(array[0]["input"].text, path("b.rux"));
    EXPECT_EQ(array[0]["frameRate"].number, 11025);
    EXPECT_EQ(array[1]["input"].text, path("a.rux"));
    // With `-o` and no type given, the output takes the input's base name and the extension .wav.
    EXPECT_EQ(array[1]["output"].text, path("out/a.wav"));
    EXPECT_EQ(array[1]["frames"].number, 66150);
}

TEST_F(JsonReportTest, PluginReportsWhatItsTextSays) {
    CommandResult text = ruxtool({"plugin"});
    CommandResult result = ruxtool({"plugin", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    JsonValue plugin = json(result);
    EXPECT_NE(text.out.find("plug-in: " + plugin["plugin"].text + "\n"), std::string::npos);
    std::vector<std::string> names;
    for (const JsonValue& entry : plugin["classes"].items) {
        names.push_back(entry["name"].text);
        // Rebuilds the text report's line from the JSON values, so class id and instance size must
        // agree in both forms and stand together.
        EXPECT_NE(text.out.find(entry["classId"].text + "  instance " +
                                std::to_string(static_cast<int>(entry["instanceBytes"].number)) + " bytes"),
                  std::string::npos) << entry["name"].text;
        EXPECT_FALSE(entry["interfaces"].items.empty());
        for (const JsonValue& interface : entry["interfaces"].items)
            EXPECT_NE(text.out.find(interface["id"].text), std::string::npos) << interface["name"].text;
    }
    // Compares whole vectors, so a class added, missing or listed in another order fails.
    EXPECT_EQ(names, (std::vector<std::string>{"RUXAgent", "CRUXdcmp", "CRuxFileEnum"}));
    // One registry entry with this value is enough; the others may hold anything.
    bool sawExtensions = false;
    for (const JsonValue& entry : plugin["registry"].items)
        sawExtensions = sawExtensions || entry["values"]["FileExts"].text == "*.rux";
    EXPECT_TRUE(sawExtensions);
    ASSERT_EQ(plugin["supportFiles"].items.size(), 1u);
    EXPECT_NE(text.out.find("support files:\n  " + plugin["supportFiles"][0].text + "\n"), std::string::npos);
    EXPECT_TRUE(plugin["canUnloadNow"].boolean);
}

TEST_F(JsonReportTest, VersionNamesTheCodecLibraries) {
    CommandResult result = ruxtool({"--version"});
    ASSERT_EQ(result.exitCode, 0);
    std::string sndfile = sf_version_string();
    // sf_version_string gives the name, a hyphen and the version; only what follows the first
    // hyphen is kept. Without a hyphen, npos + 1 wraps to 0 and the whole string stays.
    sndfile = sndfile.substr(sndfile.find('-') + 1);
    // Only libsndfile is checked with its version, up to the comma that ends it; for the others
    // the name and a following space suffice.
    for (const std::string& library : {std::string("libmp3lame "), std::string("libmpg123 "),
                                       "libsndfile " + sndfile + ",", std::string("libsoxr ")})
        EXPECT_NE(result.out.find(library), std::string::npos) << library << "\n" << result.out;
}

}  // namespace
