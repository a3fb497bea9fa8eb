// ruxtool's commands as one table, in the order ruxtool --help lists them. Each row holds a
// command's name, its line in that list, its own --help (usage, description and option rows)
// and the function that runs it; ruxtool and the fuzz targets dispatch through it.
#pragma once

#include <string>
#include <vector>

#include "tools/ruxtool/global_options.h"
#include "tools/ruxtool/option_parser.h"

namespace ruxtool {

struct Command {
    const char* name;
    const char* operands;  // in the list of ruxtool --help: "export IN OUT"
    const char* summary;   // likewise: what the command does
    CommandHelp (*help)();
    // Runs the command on the arguments after its name; returns the exit status.
    int (*run)(GlobalOptions global, const std::vector<std::string>& args);
};

const std::vector<Command>& commands();
// The command of that name; nullptr for none.
const Command* findCommand(const std::string& name);

// The commands' run functions, each in the command's file.
int runExportCommand(GlobalOptions global, const std::vector<std::string>& args);
int runImportCommand(GlobalOptions global, const std::vector<std::string>& args);
int runInfoCommand(GlobalOptions global, const std::vector<std::string>& args);
int runSeekCommand(GlobalOptions global, const std::vector<std::string>& args);
int runWaveformCommand(GlobalOptions global, const std::vector<std::string>& args);
int runPluginCommand(GlobalOptions global, const std::vector<std::string>& args);

}  // namespace ruxtool
