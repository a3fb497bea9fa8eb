#include "tools/ruxtool/session.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "tools/ruxtool/messages.h"

namespace ruxtool {

std::string defaultPluginPath() {
    if (const char* fromEnvironment = std::getenv("RUX_PLUGIN"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    // Where this ruxtool lies decides, not where it was built: an installed one takes the
    // plug-in under its own prefix (wherever the prefix was moved), a built one the plug-in built
    // beside it in the same folder.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string exe(self, static_cast<size_t>(n));
        const std::string folder = exe.substr(0, exe.rfind('/'));
        for (const std::string& candidate : {folder + "/" RUXTOOL_PLUGIN_FROM_BINDIR, folder + "/ruxplugin.so"}) {
            char resolved[PATH_MAX];
            if (access(candidate.c_str(), R_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
                return resolved;
        }
    }
    return RUXTOOL_INSTALLED_PLUGIN;
}

std::unique_ptr<Session> Session::open(const GlobalOptions& options) {
    std::unique_ptr<Session> session(new Session);
    session->options_ = options;
    if (options.linkedPlugin.getClassInfo != nullptr) {
        session->plugin_ = vorahost::Plugin::linked(options.linkedPlugin);
        session->options_.pluginPath = "(linked into the program)";
    } else {
        if (session->options_.pluginPath.empty()) session->options_.pluginPath = defaultPluginPath();
        // dlopen searches the library path for a name without a slash; a plug-in the user names
        // is a file, found from the current folder.
        if (session->options_.pluginPath.find('/') == std::string::npos)
            session->options_.pluginPath = "./" + session->options_.pluginPath;
        std::string why;
        session->plugin_ = vorahost::Plugin::load(session->options_.pluginPath, &why);
        if (!session->plugin_) {
            error(why);
            return nullptr;
        }
    }
    verbose(session->options_, "plug-in " + session->options_.pluginPath);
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
