// The bash and zsh completions read from --help the commands, which options take an argument
// and what files each operand names ("IN.rux OUT": RUX files first, any file second), and zsh
// offers the -t types as bash does. bash runs its completion function over a folder of files;
// zsh runs its own with the completion system's calls replaced by ones that print what they
// would offer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "host/codecs/sound_file_writer.h"
#include "tests/cli/ruxtool_fixture.h"
#include "tools/ruxtool/commands.h"

namespace {

const std::string kCompletions = std::string(RUX_SOURCE_DIR) + "/tools/ruxtool/completion/";

std::string quoted(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += " '" + word + "'";
    return text;
}

class CompletionTest : public ruxtest::RuxtoolTest {
protected:
    void SetUp() override {
        RuxtoolTest::SetUp();
        for (const char* name : {"a.rux", "b.wav", "c.png", "d.svg"}) ruxtest::writeFile(path(name), {});
        ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    }

    // What bash offers in the folder for the words after "ruxtool" (the last one being completed).
    std::set<std::string> bash(const std::vector<std::string>& words) {
        const std::string script = "cd '" + dir + "' && source '" + kCompletions + "ruxtool.bash'; COMP_WORDS=('" +
                                   RUXTOOL_PATH + "'" + quoted(words) + "); COMP_CWORD=" + std::to_string(words.size()) +
                                   "; _ruxtool; printf '%s\\n' \"${COMPREPLY[@]}\"";
        std::set<std::string> offered;
        const std::string out = ruxtest::runCommand({"/bin/bash", "-c", script}).out;
        for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            if (end > start) offered.insert(out.substr(start, end - start));
        return offered;
    }

    // What zsh offers for the words after the command's name, the command first: one line per
    // call ("files *.(rux)(-.)", or the words given to compadd).
    std::string zsh(const std::vector<std::string>& words) {
        const std::string script =
            "compadd() { if [[ $1 == -a ]]; then print -r -- ${(P)2}; else print -r -- \"$@\"; fi };"
            "_files() { print -r -- \"files ${2:-*}\" }; _directories() { print -r -- directories };"
            "_message() { print -r -- message }; _call_program() { shift; \"$@\" }; _arguments() { return 1 };"
            "service='" RUXTOOL_PATH "'; source '" + kCompletions + "_ruxtool'; words=(" + quoted(words) +
            "); CURRENT=${#words}; PREFIX=${words[-1]}; _ruxtool_argument";
        return ruxtest::runCommand({"/bin/sh", "-c", "zsh -f -c \"$0\" 2>&1", script}).out;
    }
};

TEST_F(CompletionTest, BashNarrowsEachOperandToTheFilesItsUsageNames) {
    const std::set<std::string> rux = {"a.rux", "sub"}, everything = {"a.rux", "b.wav", "c.png", "d.svg", "sub"};
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    } cases[] = {
        {{"import", ""}, rux},
        {{"import", "a.rux", ""}, everything},
        {{"import", "-o", "sub", "a.rux", ""}, rux},  // every operand of a batch is an input
        {{"import", "--from", "1", ""}, rux},
        {{"import", "--from", "=", "1", ""}, rux},  // bash's words for --from=1
        {{"import", "-t", "wav", ""}, rux},
        {{"info", "a.rux", ""}, rux},
        {{"seek", ""}, rux},
        {{"waveform", "a.rux", ""}, {"c.png", "d.svg", "sub"}},
        {{"export", ""}, everything},
        {{"export", "b.wav", ""}, rux},
        {{"export", "-o", "sub", "b.wav", ""}, everything},
        {{"export", "-r", ""}, {}},
        {{"import", "-j", ""}, {}},
        {{"waveform", "--size", ""}, {}},
        {{"plugin", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quoted(c.words));
        EXPECT_EQ(bash(c.words), c.offered);
    }
}

TEST_F(CompletionTest, ZshOffersTheCommandsWithTheLinesOfRuxtoolsHelp) {
    if (ruxtest::runCommand({"/bin/sh", "-c", "command -v zsh"}).exitCode != 0) GTEST_SKIP() << "no zsh";
    const std::string script = "_arguments() { state=command; return 1 }; _describe() { print -rl -- ${(P)4} };"
                               "_call_program() { shift; \"$@\" }; service='" RUXTOOL_PATH "'; source '" +
                               kCompletions + "_ruxtool'";
    std::string expected;
    for (const ruxtool::Command& command : ruxtool::commands())
        expected += std::string(command.name) + ":" + command.summary + "\n";
    EXPECT_EQ(ruxtest::runCommand({"/bin/sh", "-c", "zsh -f -c \"$0\" 2>&1", script}).out, expected);
}

TEST_F(CompletionTest, ZshOffersTheTypesAndNarrowsEachOperandAsBashDoes) {
    if (ruxtest::runCommand({"/bin/sh", "-c", "command -v zsh"}).exitCode != 0) GTEST_SKIP() << "no zsh";
    std::string types = vorahost::soundFileTypeNames();
    for (size_t comma; (comma = types.find(", ")) != std::string::npos;) types.replace(comma, 2, " ");
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    } cases[] = {
        {{"import", "-t", ""}, types + "\n"},
        {{"import", "--type", ""}, types + "\n"},
        {{"export", "-t", ""}, "rux\n"},
        {{"import", ""}, "files *.(rux)(-.)\n"},
        {{"import", "a.rux", ""}, "files *\n"},
        {{"import", "-o", "sub", "a.rux", ""}, "files *.(rux)(-.)\n"},
        {{"info", "a.rux", ""}, "files *.(rux)(-.)\n"},
        {{"waveform", "--from", "1", "a.rux", ""}, "files *.(png|svg)(-.)\n"},
        {{"export", "b.wav", ""}, "files *.(rux)(-.)\n"},
        {{"export", "-r", ""}, "message\n"},
        {{"info", "--plugin", ""}, "files *.so(-.)\n"},
        {{"export", "-o", ""}, "directories\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quoted(c.words));
        EXPECT_EQ(zsh(c.words), c.offered);
    }
}

}  // namespace
