// ruxtool: converts, inspects and seeks RUX files through the dynamically loaded RUX plug-in.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/codecs/library_versions.h"
#include "tools/ruxtool/command_line.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/temporary_path.h"

namespace {

// Standard output is checked as every output is: a listing or help text that did not arrive
// (a full disk, a closed pipe) is a failure, not a success.
int finishStandardOutput(int status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (std::fclose(stdout) != 0) failed = true;
    if (!failed) return status;
    ruxtool::error(std::string("standard output: ") + (errno != 0 ? std::strerror(errno) : "write error"));
    return status == ruxtool::kExitOk ? ruxtool::kExitFailure : status;
}

// The tool's version, then the codec libraries' that it runs on.
int printVersion() {
    std::string libraries;
    for (const vorahost::CodecLibraryVersion& library : vorahost::codecLibraryVersions())
        libraries += (libraries.empty() ? "" : ", ") + library.library + " " + library.version;
    std::printf("ruxtool %s\n%s\n", RUXTOOL_VERSION, libraries.c_str());
    return ruxtool::kExitOk;  // whether it arrived, finishStandardOutput says
}

int run(int argc, char** argv) {
    using namespace ruxtool;
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help: std::fputs(toolHelp().c_str(), stdout); return kExitOk;
    case CommandLine::Action::Version: return printVersion();
    case CommandLine::Action::NoCommand: std::fputs(toolHelp().c_str(), stderr); return kExitUsage;
    case CommandLine::Action::Problem: return kExitUsage;
    case CommandLine::Action::Run: break;
    }
    if (const Command* command = findCommand(line.command)) return command->run(line.global, line.args);
    error("unknown command '" + line.command + "' (see ruxtool --help)");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    ruxtool::removeTemporariesOnSignals();
    return finishStandardOutput(run(argc, argv));
}
