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

namespace {

// What names the plug-in: the options as given (before the default path is looked up) and the
// module linked into the program, if any.
struct SessionKey {
    std::string pluginPath;
    DllGetClassInfoFn linked = nullptr;
    bool operator==(const SessionKey& other) const { return pluginPath == other.pluginPath && linked == other.linked; }
};

SessionKey keyOf(const GlobalOptions& options) { return {options.pluginPath, options.linkedPlugin.getClassInfo}; }

// The session kept, and what named it. It lives as long as the process and is never destroyed:
// at exit the host's objects would be torn down after the statics they report to (the host's
// instrumentation), and the process's end unmaps the plug-in anyway.
struct KeptSession {
    SessionKey key;
    std::shared_ptr<Session> session;
};
KeptSession& kept() {
    static KeptSession* const one = new KeptSession;
    return *one;
}

}  // namespace

std::shared_ptr<Session> Session::open(const GlobalOptions& options) { return load(options, false); }

void Session::preload(const GlobalOptions& options) { load(options, true); }

std::shared_ptr<Session> Session::load(const GlobalOptions& options, bool quiet) {
    KeptSession& keptSession = kept();
    if (keptSession.session && keptSession.key == keyOf(options)) return keptSession.session;
    std::shared_ptr<Session> session(new Session);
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
            if (!quiet) error(why);
            return nullptr;
        }
    }
    if (!quiet) verbose(session->options_, "plug-in " + session->options_.pluginPath);
    session->host_ = std::make_unique<vorahost::Host>();
    Status status = 0;
    session->host_->registerPlugin(*session->plugin_, &status);
    if (status != kVoraStatus_Ok) {
        if (!quiet) error("registering the classes of " + session->options_.pluginPath, status);
        return nullptr;
    }
    keptSession = {keyOf(options), session};
    return session;
}

}  // namespace ruxtool
