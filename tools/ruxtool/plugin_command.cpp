// ruxtool plugin: what the loaded module offers, asked through its exports and objects.
#include <cstdio>
#include <cstring>

#include "host/dictionary.h"
#include "host/names.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/inspect_requests.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/session.h"

namespace ruxtool {
namespace {

// What the plug-in offers, asked before anything is printed.
struct PluginClass {
    Guid classId;
    // Taken from getClassForm, so it only describes the class when hasClassForm is true. Otherwise
    // the JSON gives null, while the text still prints the number and adds "(no class form)".
    uint32_t instanceBytes = 0;
    bool hasClassForm = false;
    std::vector<Guid> interfaces;
};
struct PluginReport {
    std::vector<PluginClass> classes;
    std::vector<std::string> supportFiles;
    bool canUnloadNow = false;
};

// Switches on the entry's stored type and calls the getter for that type. The getter's result is
// dereferenced unchecked, so each case must pair a type with its own getter.
std::string valueText(const vorahost::KeyedDictionary& entry, size_t index) {
    const std::string& key = entry.keyAt(index);
    switch (entry.typeAt(index)) {
    case kVoraType_String: return "\"" + *entry.string(key.c_str()) + "\"";
    case kVoraType_Integer: return std::to_string(*entry.integer(key.c_str()));
    case kVoraType_Guid: return entry.guid(key.c_str())->toString();
    case kVoraType_GuidList: {
        std::string text;
        // The list is held in a local vector, so the loop does not depend on how long the getter's
        // result lives.
        std::vector<Guid> ids = *entry.guidList(key.c_str());
        for (const Guid& id : ids) {
            // The separator goes before every label but the first: two ids give "[A, B]", and an
            // empty list gives "[]".
            if (!text.empty()) text += ", ";
            text += vorahost::interfaceLabel(id);
        }
        return "[" + text + "]";
    }
    // A type without a case calls no getter. Its number is shown instead, so the entry still
    // appears in the listing.
    default: return "(type " + std::to_string(entry.typeAt(index)) + ")";
    }
}

// Writes one member, named by the entry's key, into the object the caller has open; printJson
// opens "values" around these calls. A new type needs a case here and in valueText.
void valueJson(JsonWriter& json, const vorahost::KeyedDictionary& entry, size_t index) {
    const std::string& key = entry.keyAt(index);
    switch (entry.typeAt(index)) {
    case kVoraType_String: json.value(key.c_str(), *entry.string(key.c_str())); return;
    case kVoraType_Integer: json.value(key.c_str(), *entry.integer(key.c_str())); return;
    case kVoraType_Guid: json.value(key.c_str(), entry.guid(key.c_str())->toString()); return;
    case kVoraType_GuidList: {
        const std::vector<Guid> ids = *entry.guidList(key.c_str());
        json.beginArray(key.c_str());
        for (const Guid& id : ids)
            json.beginObject().value("name", vorahost::interfaceLabel(id)).value("id", id.toString()).endObject();
        json.endArray();
        return;
    }
    // The key stays in the output with null, but unlike the text form the type number is not
    // given.
    default: json.null(key.c_str());
    }
}

// Each class with its class form, and its interfaces, from DllGetClassInfo.
ExitStatus askClasses(Session& session, PluginReport* report) {
    const vorahost::PluginExports& exports = session.plugin().exports();
    vorahost::Host& host = session.host();
    // The array is made with the host's allocator, which is passed in for that, and must go back
    // to the same one once the loop has copied what it needs.
    ClassInfoRecord* records = nullptr;
    Status status = exports.getClassInfo(host.allocator(), &records);
    if (status != kVoraStatus_Ok) {
        error("DllGetClassInfo", status);
        return kExitFailure;
    }
    // The array carries no count: a record with a null classId ends it. Records are read in order,
    // and an interface belongs to the class record last seen. For example, class A, interface X,
    // interface Y, class B, end gives A the interfaces X and Y, and B none.
    for (ClassInfoRecord* record = records; !record->classId.isNull(); ++record) {
        if (record->entryKind == kEntryKind_Class) {
            PluginClass entry;
            entry.classId = record->classId;
            // The call needs somewhere to put the two functions, but neither is used here; only
            // the size is kept.
            InitInstanceFn init = nullptr;
            FreeInstanceFn free = nullptr;
            // A nonzero answer does not fail the command; it only marks the class as having no
            // class form.
            entry.hasClassForm = exports.getClassForm(&record->classId, &entry.instanceBytes, &init, &free) == 0;
            report->classes.push_back(entry);
        } else if (!report->classes.empty()) {
            // An interface record that comes before the first class record has no owner and is
            // dropped, which also keeps back() off an empty vector.
            report->classes.back().interfaces.push_back(record->interfaceId);
        }
    }
    host.allocator()->Free(records);
    return kExitOk;
}

// The support files that the file enumerator names.
ExitStatus askSupportFiles(Session& session, PluginReport* report) {
    // One status runs through all the steps: each runs only while it is Ok, so the first failure
    // skips the rest and reaches the single check at the end.
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> instance = session.host().createInstance(session.plugin(), kClassId_CRuxFileEnum, &status);
    Ref<IVoraTkSupportFileEnumerator> enumerator;
    if (instance) status = queryInterface(instance.get(), &enumerator);
    int32_t count = 0;
    if (status == kVoraStatus_Ok) status = enumerator->GetSupportFileCount(&count);
    // Stops at the first name that fails. A count of zero leaves the list empty and is still a
    // success.
    for (int32_t i = 0; status == kVoraStatus_Ok && i < count; ++i) {
        char name[kClassFileNameSize] = {};
        status = enumerator->GetSupportFile(i, name);
        // The length is bounded by the buffer, so a name that fills it without a terminating NUL
        // is taken whole and nothing past the end is read.
        if (status == kVoraStatus_Ok) report->supportFiles.emplace_back(name, strnlen(name, sizeof name));
    }
    if (status != kVoraStatus_Ok) {
        error("enumerating the support files", status);
        return kExitFailure;
    }
    return kExitOk;
}

void printText(Session& session, const PluginReport& report) {
    std::printf("plug-in: %s\n\nclasses:\n", session.plugin().path().c_str());
    for (const PluginClass& entry : report.classes) {
        std::printf("  %-14s %s  instance %u bytes%s\n", vorahost::classLabel(entry.classId).c_str(),
                    entry.classId.toString().c_str(), entry.instanceBytes, entry.hasClassForm ? "" : "  (no class form)");
        for (const Guid& id : entry.interfaces)
            std::printf("      %-30s %s\n", vorahost::interfaceLabel(id).c_str(), id.toString().c_str());
    }
    std::printf("\nregistry entries:\n");
    // The registry is not part of the report: both printers read it from the session's host as
    // they print, so the session must still be open.
    for (const auto& entry : session.host().registry()->entries()) {
        std::printf("  %s / %s\n", vorahost::classLabel(entry.classId).c_str(),
                    vorahost::interfaceLabel(entry.interfaceId).c_str());
        for (size_t i = 0; i < entry.values->size(); ++i)
            std::printf("      %-20s %s\n", entry.values->keyAt(i).c_str(), valueText(*entry.values.get(), i).c_str());
    }
    std::printf("\nsupport files:\n");
    for (const std::string& name : report.supportFiles) std::printf("  %s\n", name.c_str());
    std::printf("\ncan unload now: %s\n", report.canUnloadNow ? "yes" : "no");
}

// Builds the whole document in memory and writes it with one call at the end. Every begin needs
// its end in the reverse order, including the chained ones that close an inner array or object and
// then its parent.
void printJson(Session& session, const PluginReport& report) {
    JsonWriter json;
    json.beginObject().value("plugin", session.plugin().path());
    json.beginArray("classes");
    for (const PluginClass& entry : report.classes) {
        json.beginObject().value("name", vorahost::classLabel(entry.classId)).value("classId", entry.classId.toString());
        if (entry.hasClassForm) json.value("instanceBytes", entry.instanceBytes);
        else json.null("instanceBytes");
        json.beginArray("interfaces");
        for (const Guid& id : entry.interfaces)
            json.beginObject().value("name", vorahost::interfaceLabel(id)).value("id", id.toString()).endObject();
        json.endArray().endObject();
    }
    json.endArray();
    json.beginArray("registry");
    for (const auto& entry : session.host().registry()->entries()) {
        json.beginObject().value("class", vorahost::classLabel(entry.classId)).value("classId", entry.classId.toString());
        json.value("interface", vorahost::interfaceLabel(entry.interfaceId));
        json.value("interfaceId", entry.interfaceId.toString());
        json.beginObject("values");
        for (size_t i = 0; i < entry.values->size(); ++i) valueJson(json, *entry.values.get(), i);
        json.endObject().endObject();
    }
    json.endArray();
    json.beginArray("supportFiles");
    // Elements of an array have no key, hence the null pointer.
    for (const std::string& name : report.supportFiles) json.value(nullptr, name);
    json.endArray();
    json.value("canUnloadNow", report.canUnloadNow);
    json.endObject();
    std::fputs(json.text().c_str(), stdout);
}

}  // namespace

// The global options are taken by value because parseCommand may change them before the session is
// opened with them.
int runPluginCommand(GlobalOptions global, const std::vector<std::string>& args) {
    PluginRequest request;
    std::vector<std::string> operands;
    // A value here means the command is over already, and it is the exit status to return; no
    // value means carry on.
    if (std::optional<ExitStatus> stop = parseCommand("plugin", pluginOptions(), args, &global, &request, &operands))
        return *stop;
    if (ExitStatus checked = checkPluginOperands(operands); checked != kExitOk) return checked;
    std::shared_ptr<Session> session = Session::open(global);
    if (!session) return kExitFailure;
    PluginReport report;
    if (ExitStatus asked = askClasses(*session, &report); asked != kExitOk) return asked;
    if (ExitStatus asked = askSupportFiles(*session, &report); asked != kExitOk) return asked;
    // Asked last, when the references askSupportFiles held in its locals are gone, so the answer
    // is not given while that function still holds its enumerator. Any status other than Ok counts
    // as no, not as a failure.
    report.canUnloadNow = session->plugin().exports().canUnloadNow() == kVoraStatus_Ok;
    if (request.json) printJson(*session, report);
    else printText(*session, report);
    return kExitOk;
}

}  // namespace ruxtool
