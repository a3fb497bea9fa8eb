/*
 * Gives tests the linked module as a plug-in, and a fixture that balances object counts around
 * each test. SetUp() notes the host's live objects before making a host, and TearDown() deletes
 * that host and compares the counts. The helpers create instances and filter the call log in
 * between.
 */
#include "tests/support/test_host.h"

#include "module/interface_object.h"
#include "platform/exports.h"

namespace ruxtest {

const vorahost::Plugin& linkedPlugin() {
    // Built on the first call and kept until the program ends, so the tests share one plug-in.
    static std::unique_ptr<vorahost::Plugin> plugin = vorahost::Plugin::linked(
        {&DllGetClassInfo, &DllGetClassForm, &DllGetInterface, &DllCanUnloadNow, &DllGetClassObject});
    return *plugin;
}

int32_t moduleLiveObjects() { return rux::liveObjectCount.load(); }

void HostTest::SetUp() {
    vorahost::instrument().reset();
    liveAtStart_ = vorahost::instrument().liveObjects();
    host = new vorahost::Host;
}

void HostTest::TearDown() {
    vorahost::instrument().reset();
    // Deleted before the counts are read, so that objects the host itself holds are not reported
    // as leaks.
    delete host;
    host = nullptr;
    EXPECT_EQ(moduleLiveObjects(), 0) << "interface objects of the module still alive";
    int live = vorahost::instrument().liveObjects();
    // The host's count is compared with its start: 3 before and 5 after reports 2. The module's
    // count above must be zero outright, so an interface object left by one test fails later tests
    // too.
    if (live != liveAtStart_) {
        std::string kinds;
        for (const std::string& kind : vorahost::instrument().liveObjectKinds()) kinds += " [" + kind + "]";
        ADD_FAILURE() << (live - liveAtStart_) << " host object(s) not given back:" << kinds;
    }
}

Ref<IVoraUnknown> HostTest::newInstance(const Guid& classId) {
    Status status = 0;
    Ref<IVoraUnknown> instance = host->createInstance(linkedPlugin(), classId, &status);
    EXPECT_EQ(status, 0) << "creating an instance of " << classId.toString();
    return instance;
}

std::vector<std::string> HostTest::loggedOperations(const std::string& fragment) const {
    std::vector<std::string> names;
    // Names keep the order of the calls, and an operation called twice appears twice.
    for (const vorahost::CallRecord& call : vorahost::instrument().calls())
        if (fragment.empty() || call.operation.find(fragment) != std::string::npos) names.push_back(call.operation);
    return names;
}

}  // namespace ruxtest
