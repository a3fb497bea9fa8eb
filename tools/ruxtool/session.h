// The plug-in and the host that every command drives it with.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"
#include "host/plugin.h"
#include "tools/ruxtool/global_options.h"

namespace ruxtool {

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

// The plug-in file to load when none is named: RUX_PLUGIN; else the one installed under the prefix
// of the running ruxtool (<prefix>/bin/ruxtool, <prefix>/<libdir>/rux/ruxplugin.so); else the one
// beside it (the build tree puts both in one folder); else the configured install path.
std::string defaultPluginPath();

}  // namespace ruxtool
