// The plug-in and the host that every command drives it with: loaded once in a process and kept
// for all the files of the command (and, as a batch loads it before it forks, for the processes
// of the batch too), so that one more file costs no new load, relocation and path lookup.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"
#include "host/plugin.h"
#include "tools/ruxtool/global_options.h"

namespace ruxtool {

class Session {
public:
    // The process's session for the plug-in that `options` name: the one loaded already, else
    // the plug-in loaded and registered with a new host, kept for the rest of the process. On
    // failure says why on stderr (and tries again at the next call).
    static std::shared_ptr<Session> open(const GlobalOptions& options);
    // The same, saying nothing on failure: a batch loads the plug-in once before its processes
    // start, and each of them says what failed as a single conversion does.
    static void preload(const GlobalOptions& options);

    vorahost::Host& host() { return *host_; }
    const vorahost::Plugin& plugin() const { return *plugin_; }
    const GlobalOptions& options() const { return options_; }

private:
    static std::shared_ptr<Session> load(const GlobalOptions& options, bool quiet);
    GlobalOptions options_;
    std::unique_ptr<vorahost::Plugin> plugin_;
    std::unique_ptr<vorahost::Host> host_;
};

// The plug-in file to load when none is named: RUX_PLUGIN; else the one installed under the prefix
// of the running ruxtool (<prefix>/bin/ruxtool, <prefix>/<libdir>/rux/ruxplugin.so); else the one
// beside it (the build tree puts both in one folder); else the configured install path.
std::string defaultPluginPath();

}  // namespace ruxtool
