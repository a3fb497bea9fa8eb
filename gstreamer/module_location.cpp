/*
 * Settles on one module path as a string, checking only the candidates it derives from this
 * library's own folder; a given name, an environment value and the configured fallback are
 * returned without a look at the disk.
 */
#include "gstreamer/module_location.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace ruxgst {
namespace {

std::string asFile(std::string name) { return name.find('/') == std::string::npos ? "./" + name : name; }

// The folder of the shared library this code is in (the GStreamer plug-in), or "".
std::string ownFolder() {
    Dl_info info{};
    // The address of a function in this code lets dladdr name the library that holds it.
    if (dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || info.dli_fname == nullptr) return "";
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return "";
    const std::string file(resolved);
    return file.substr(0, file.rfind('/'));
}

}  // namespace

std::string modulePath(const std::string& named) {
    if (!named.empty()) return asFile(named);
    if (const char* fromEnvironment = std::getenv("RUX_PLUGIN"); fromEnvironment && *fromEnvironment)
        return asFile(fromEnvironment);
    const std::string folder = ownFolder();
    if (!folder.empty()) {
        // A candidate must be readable and resolve to a real path, else the next is tried.
        for (const std::string& candidate : {folder + "/" RUXGST_MODULE_FROM_PLUGIN_DIR, folder + "/../ruxplugin.so"}) {
            char resolved[PATH_MAX];
            if (access(candidate.c_str(), R_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
                return resolved;
        }
    }
    return RUXGST_INSTALLED_MODULE;
}

}  // namespace ruxgst
