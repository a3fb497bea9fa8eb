// ruxtool plugin: what the loaded module offers, asked through its exports and objects.
#include <cstdio>

#include "host/dictionary.h"
#include "host/names.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "tools/ruxtool/tool.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool plugin\n"
    "\n"
    "Loads the plug-in and prints its classes with their interfaces and class forms, the\n"
    "registry entries that its classes write, its support files, and whether the host may\n"
    "unload it.\n";

std::string valueText(const vorahost::KeyedDictionary& entry, size_t index) {
    const std::string& key = entry.keyAt(index);
    switch (entry.typeAt(index)) {
    case kVoraType_String: return "\"" + *entry.string(key.c_str()) + "\"";
    case kVoraType_Integer: return std::to_string(*entry.integer(key.c_str()));
    case kVoraType_Guid: return entry.guid(key.c_str())->toString();
    case kVoraType_GuidList: {
        std::string text;
        std::vector<Guid> ids = *entry.guidList(key.c_str());
        for (const Guid& id : ids) {
            if (!text.empty()) text += ", ";
            text += vorahost::interfaceLabel(id);
        }
        return "[" + text + "]";
    }
    default: return "(type " + std::to_string(entry.typeAt(index)) + ")";
    }
}

// False after a message: the command takes no arguments but -h/--help.
bool parsePluginRequest(const std::vector<std::string>& args, GlobalOptions* global, bool* help) {
    static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    std::vector<std::string> positional;
    bool parsed = parseOptions("plugin", args, "h", kLongOptions, [&](int code, const char*) {
        *help = code == 'h';
        return *help;
    }, &positional, global);
    if (parsed && !positional.empty()) {
        error("plugin: unexpected argument " + positional[0]);
        return false;
    }
    return parsed;
}

// Each class with its class form, and its interfaces, from DllGetClassInfo.
ExitStatus printClasses(Session& session) {
    const vorahost::PluginExports& exports = session.plugin().exports();
    vorahost::Host& host = session.host();
    std::printf("plug-in: %s\n\nclasses:\n", session.plugin().path().c_str());
    ClassInfoRecord* records = nullptr;
    Status status = exports.getClassInfo(host.allocator(), &records);
    if (status != kVoraStatus_Ok) {
        error("DllGetClassInfo", status);
        return kExitFailure;
    }
    for (ClassInfoRecord* record = records; !record->classId.isNull(); ++record) {
        if (record->entryKind == kEntryKind_Class) {
            uint32_t size = 0;
            InitInstanceFn init = nullptr;
            FreeInstanceFn free = nullptr;
            status = exports.getClassForm(&record->classId, &size, &init, &free);
            std::printf("  %-14s %s  instance %u bytes%s\n", vorahost::classLabel(record->classId).c_str(),
                        record->classId.toString().c_str(), size, status == 0 ? "" : "  (no class form)");
        } else {
            std::printf("      %-30s %s\n", vorahost::interfaceLabel(record->interfaceId).c_str(),
                        record->interfaceId.toString().c_str());
        }
    }
    host.allocator()->Free(records);
    return kExitOk;
}

// What the classes wrote into the host's registry when they registered.
void printRegistry(Session& session) {
    std::printf("\nregistry entries:\n");
    for (const auto& entry : session.host().registry()->entries()) {
        std::printf("  %s / %s\n", vorahost::classLabel(entry.classId).c_str(),
                    vorahost::interfaceLabel(entry.interfaceId).c_str());
        for (size_t i = 0; i < entry.values->size(); ++i)
            std::printf("      %-20s %s\n", entry.values->keyAt(i).c_str(), valueText(*entry.values.get(), i).c_str());
    }
}

// The support files that the file enumerator names.
ExitStatus printSupportFiles(Session& session) {
    std::printf("\nsupport files:\n");
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> instance = session.host().createInstance(session.plugin(), kClassId_CRuxFileEnum, &status);
    Ref<IVoraTkSupportFileEnumerator> enumerator;
    if (instance) status = queryInterface(instance.get(), &enumerator);
    int32_t count = 0;
    if (status == kVoraStatus_Ok) status = enumerator->GetSupportFileCount(&count);
    for (int32_t i = 0; status == kVoraStatus_Ok && i < count; ++i) {
        char name[kClassFileNameSize] = {};
        status = enumerator->GetSupportFile(i, name);
        if (status == kVoraStatus_Ok) std::printf("  %s\n", name);
    }
    if (status != kVoraStatus_Ok) {
        error("enumerating the support files", status);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int runPluginCommand(GlobalOptions global, const std::vector<std::string>& args) {
    bool help = false;
    if (!parsePluginRequest(args, &global, &help)) return kExitUsage;
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    std::unique_ptr<Session> session = Session::open(global);
    if (!session) return kExitFailure;
    if (ExitStatus listed = printClasses(*session); listed != kExitOk) return listed;
    printRegistry(*session);
    if (ExitStatus listed = printSupportFiles(*session); listed != kExitOk) return listed;
    Status status = session->plugin().exports().canUnloadNow();
    std::printf("\ncan unload now: %s\n", status == kVoraStatus_Ok ? "yes" : "no");
    return kExitOk;
}

}  // namespace ruxtool
