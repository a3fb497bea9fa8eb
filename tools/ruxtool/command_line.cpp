#include "tools/ruxtool/command_line.h"

#include <cstring>

namespace ruxtool {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "-V" || arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (arg == "-q" || arg == "--quiet") {
            line.global.verbosity = 0;
        } else if (arg == "-v" || arg == "--verbose") {
            ++line.global.verbosity;
        } else if (arg == "--plugin" || arg.rfind("--plugin=", 0) == 0) {
            if (arg == "--plugin") {
                if (i + 1 >= args.size()) {
                    error("--plugin needs a path");
                    line.action = CommandLine::Action::Problem;
                    return line;
                }
                line.global.pluginPath = args[++i];
            } else {
                line.global.pluginPath = arg.substr(std::strlen("--plugin="));
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error("unknown option " + arg + " (see ruxtool --help)");
            line.action = CommandLine::Action::Problem;
            return line;
        } else {
            break;
        }
    }
    if (i >= args.size()) return line;
    line.action = CommandLine::Action::Run;
    line.command = args[i++];
    line.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return line;
}

}  // namespace ruxtool
