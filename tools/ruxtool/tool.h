// Shared ground of ruxtool's subcommands: the loaded plug-in, the host, messages and exit
// statuses (those of sox: 0 success, 1 a command-line problem, 2 a processing failure).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/host.h"
#include "host/plugin.h"

namespace ruxtool {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitFailure = 2 };

struct GlobalOptions {
    std::string pluginPath;  // --plugin, else RUX_PLUGIN, else the built or installed one
    int verbosity = 1;       // 0 with -q, 2 and more with -v
};

// The plug-in and the host that every subcommand drives it with.
class Session {
public:
    // Loads the plug-in and registers it with the host; on failure says why on stderr.
    static std::unique_ptr<Session> open(const GlobalOptions& options);

    vorahost::Host& host() { return *host_; }
    const vorahost::Plugin& plugin() const { return *plugin_; }
    const GlobalOptions& options() const { return options_; }

private:
    GlobalOptions options_;
    std::unique_ptr<vorahost::Plugin> plugin_;
    std::unique_ptr<vorahost::Host> host_;
};

// "ruxtool: <message>" on standard error.
void error(const std::string& message);
// A failing status of the module or host, named: "<what>: kVoraStatus_BadHeader (RUX header rejected)".
void error(const std::string& what, Status status);

// The plug-in file to load when none is named: RUX_PLUGIN, else the one built beside ruxtool,
// else the installed one.
std::string defaultPluginPath();

int runPluginCommand(const GlobalOptions& options, const std::vector<std::string>& args);

}  // namespace ruxtool
