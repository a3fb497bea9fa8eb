#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/host_status.h"
#include "tools/ruxtool/tool.h"

namespace ruxtool {

void error(const std::string& message) { std::fprintf(stderr, "ruxtool: %s\n", message.c_str()); }

void error(const std::string& what, Status status) { error(what + ": " + vorahost::describeStatus(status)); }

std::string defaultPluginPath() {
    if (const char* fromEnvironment = std::getenv("RUX_PLUGIN"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    if (access(RUXTOOL_DEFAULT_PLUGIN, R_OK) == 0) return RUXTOOL_DEFAULT_PLUGIN;
    return RUXTOOL_INSTALLED_PLUGIN;
}

std::unique_ptr<Session> Session::open(const GlobalOptions& options) {
    std::unique_ptr<Session> session(new Session);
    session->options_ = options;
    if (session->options_.pluginPath.empty()) session->options_.pluginPath = defaultPluginPath();
    std::string why;
    session->plugin_ = vorahost::Plugin::load(session->options_.pluginPath, &why);
    if (!session->plugin_) {
        error(why);
        return nullptr;
    }
    session->host_ = std::make_unique<vorahost::Host>();
    Status status = 0;
    session->host_->registerPlugin(*session->plugin_, &status);
    if (status != kVoraStatus_Ok) {
        error("registering the classes of " + session->options_.pluginPath, status);
        return nullptr;
    }
    return session;
}

}  // namespace ruxtool
