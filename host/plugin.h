// Plugin: a loaded plug-in module, reached only through its five exports. Either loaded from a
// file with dlopen (what every real host does) or made from exports linked into the program
// (unit tests of the module's internals).
#pragma once

#include <memory>
#include <string>

#include "platform/exports.h"

namespace vorahost {

struct PluginExports {
    DllGetClassInfoFn getClassInfo = nullptr;
    DllGetClassFormFn getClassForm = nullptr;
    DllGetInterfaceFn getInterface = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
};

class Plugin {
public:
    // Loads the module at `path`. On failure returns null and says why in *error: the file
    // cannot be loaded (dlerror's text) or an export is missing (its name).
    static std::unique_ptr<Plugin> load(const std::string& path, std::string* error);
    // A module linked into the program.
    static std::unique_ptr<Plugin> linked(const PluginExports& exports);

    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const PluginExports& exports() const { return exports_; }
    const std::string& path() const { return path_; }  // empty for a linked module

    // The names of the five exports, in the order of PluginExports.
    static const char* const kExportNames[5];

private:
    Plugin() = default;
    PluginExports exports_;
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace vorahost
