/*
 * Opens a plug-in module, finds its five entry points and closes it again when the Plugin goes.
 * load hands out a Plugin only when every export was found, while linked copies the pointers it is
 * given and checks none. The handle tells the two apart at destruction: it is null for a linked
 * module.
 */
#include "host/plugin.h"

#include <dlfcn.h>

namespace vorahost {

// load casts by index into this list, so a name moved here needs its cast moved too: index 2 must
// stay DllGetInterface.
const char* const Plugin::kExportNames[5] = {"DllGetClassInfo", "DllGetClassForm", "DllGetInterface",
                                             "DllCanUnloadNow", "DllGetClassObject"};

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *error = "cannot load plug-in " + path + ": " + (reason ? reason : "unknown reason");
        return nullptr;
    }
    void* symbols[5];
    for (int i = 0; i < 5; ++i) {
        dlerror();
        symbols[i] = dlsym(handle, kExportNames[i]);
        if (symbols[i] == nullptr) {
            *error = "plug-in " + path + " does not export " + kExportNames[i];
            // No Plugin owns the handle yet, so it has to be closed by hand.
            dlclose(handle);
            return nullptr;
        }
    }
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->handle_ = handle;
    plugin->path_ = path;
    plugin->exports_.getClassInfo = reinterpret_cast<DllGetClassInfoFn>(symbols[0]);
    plugin->exports_.getClassForm = reinterpret_cast<DllGetClassFormFn>(symbols[1]);
    plugin->exports_.getInterface = reinterpret_cast<DllGetInterfaceFn>(symbols[2]);
    plugin->exports_.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(symbols[3]);
    plugin->exports_.getClassObject = reinterpret_cast<DllGetClassObjectFn>(symbols[4]);
    return plugin;
}

std::unique_ptr<Plugin> Plugin::linked(const PluginExports& exports) {
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->exports_ = exports;
    return plugin;
}

// The null test comes first, so canUnloadNow, which may be unset in a linked module, is not called
// there.
Plugin::~Plugin() {
    // A module with live objects stays loaded: unloading it would pull their code away.
    if (handle_ != nullptr && exports_.canUnloadNow() == kVoraStatus_Ok) dlclose(handle_);
}

}  // namespace vorahost
