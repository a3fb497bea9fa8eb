// The manual and the completions against the tool itself: every option that a command's --help
// lists is described in the man page and offered by the bash completion, every command has its
// section, and the page and the zsh completion are well-formed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace {

// Holds the page and the completion scripts in the source tree against the built tool. optionsOf
// reduces a --help text to a set of option names, which the tests then look up in the page's roff
// text through inRoff, and among the words that bashCompletion gets from a real bash. Formatting
// and zsh syntax are left to groff and zsh themselves. The tests loop over kCommands, so a new
// command has to be added there to be covered.
const std::string kSource = RUX_SOURCE_DIR;
const std::string kManual = kSource + "/tools/ruxtool/ruxtool.1";
const std::string kBashCompletion = kSource + "/tools/ruxtool/completion/ruxtool.bash";
const std::string kZshCompletion = kSource + "/tools/ruxtool/completion/_ruxtool";
const std::vector<std::string> kCommands = {"export", "import", "info", "seek", "waveform", "plugin"};

// A file that cannot be opened reads as an empty string, so a caller has to tell that apart
// itself, as the first test does.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The options of a help text: "  -o, --output-dir DIR  ..." gives -o and --output-dir.
std::set<std::string> optionsOf(const std::string& help) {
    std::set<std::string> options;
    // At least one leading space is required, which leaves unindented lines out. In "  -o,
    // --output-dir DIR" group 1 is "-o, " and group 2 "--output-dir"; a short option standing
    // alone lands in group 2.
    static const std::regex line(R"(^ +(-[a-zA-Z], )?(--?[a-zA-Z][a-zA-Z-]*))", std::regex::multiline);
    for (auto it = std::sregex_iterator(help.begin(), help.end(), line); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) options.insert((*it)[1].str().substr(0, 2));
        options.insert((*it)[2].str());
    }
    return options;
}

// The option as roff writes it: \-o, \-\-output\-dir.
std::string inRoff(const std::string& option) { return std::regex_replace(option, std::regex("-"), "\\-"); }

std::string help(const std::string& command) {
    std::vector<std::string> args = {RUXTOOL_PATH};
    if (!command.empty()) args.push_back(command);
    args.push_back("--help");
    return ruxtest::runCommand(args).out;
}

// What the bash completion offers for the words typed so far (the last one being completed).
std::set<std::string> bashCompletion(const std::vector<std::string>& words) {
    // Sets by hand what bash sets before it calls a completion function: the tool is word 0, so
    // for {"export", "-C", ""} COMP_CWORD is 3, the empty word. Words go in single quotes and must
    // not contain one.
    std::string script = "source '" + kBashCompletion + "'; COMP_WORDS=('" RUXTOOL_PATH "'";
    for (const std::string& word : words) script += " '" + word + "'";
    script += "); COMP_CWORD=" + std::to_string(words.size()) + "; _ruxtool; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string out = ruxtest::runCommand({"/bin/bash", "-c", script}).out;
    std::set<std::string> offered;
    // An empty COMPREPLY still makes printf write one bare newline; skipping empty lines turns
    // that into an empty set.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) offered.insert(out.substr(start, end - start));
    return offered;
}

TEST(ManualTest, EveryOptionOfEveryCommandIsDescribed) {
    const std::string manual = readFile(kManual);
    ASSERT_FALSE(manual.empty());
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command);
        EXPECT_NE(manual.find(".SS " + command + "\n"), std::string::npos) << "no section";
        const std::set<std::string> options = optionsOf(help(command));
        // Without this floor, a help text that failed to print or to parse would leave the loop
        // below nothing to check, and the test would pass.
        EXPECT_GE(options.size(), 2u);
        for (const std::string& option : options)
            EXPECT_NE(manual.find(inRoff(option)), std::string::npos) << option;
    }
    for (const std::string& option : optionsOf(help("")))
        EXPECT_NE(manual.find(inRoff(option)), std::string::npos) << option;
    for (const char* section : {".SH EXIT STATUS", ".SH ENVIRONMENT", ".B RUX_PLUGIN", ".B TMPDIR", ".SH EXAMPLES",
                                ".SH TIMES AND OFFSETS", ".SH BATCHES"})
        EXPECT_NE(manual.find(section), std::string::npos) << section;
}

TEST(ManualTest, ThePageFormatsWithoutWarnings) {
    // -z drops the formatted page and 2>&1 moves the warnings into out, so out holds nothing but
    // complaints.
    ruxtest::CommandResult result = ruxtest::runCommand({"/bin/sh", "-c", "groff -man -ww -z '" + kManual + "' 2>&1"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
}

TEST(ManualTest, BashCompletesEveryCommandAndEveryOption) {
    EXPECT_EQ(bashCompletion({""}), std::set<std::string>(kCommands.begin(), kCommands.end()));
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command);
        const std::set<std::string> offered = bashCompletion({command, "--"});
        for (const std::string& option : optionsOf(help(command))) {
            if (option.rfind("--", 0) == 0) {
                EXPECT_EQ(offered.count(option), 1u) << option;
            }
        }
        EXPECT_EQ(offered.count("--verbose"), 1u);  // the global options are taken after the command too
    }
    EXPECT_EQ(bashCompletion({"export", "-C", ""}), (std::set<std::string>{"mpeg", "none"}));
    EXPECT_EQ(bashCompletion({"export", "-t", ""}), (std::set<std::string>{"rux"}));
    EXPECT_EQ(bashCompletion({"import", "--type", "fl"}), (std::set<std::string>{"flac"}));
}

TEST(ManualTest, TheZshCompletionParses) {
    if (ruxtest::runCommand({"/bin/sh", "-c", "command -v zsh"}).exitCode != 0) GTEST_SKIP() << "no zsh";
    ruxtest::CommandResult result = ruxtest::runCommand({"/bin/sh", "-c", "zsh -n '" + kZshCompletion + "' 2>&1"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // zsh's completion system reads the #compdef tag from the first line, hence the match at
    // position 0.
    EXPECT_EQ(readFile(kZshCompletion).rfind("#compdef ruxtool\n", 0), 0u);
}

}  // namespace
