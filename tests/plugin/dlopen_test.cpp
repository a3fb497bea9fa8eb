// The built plug-in driven only through dlopen and its exports, as a host does.
#include "host/dictionary.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/exports.h"
#include "tests/support/test_host.h"

namespace {

using vorahost::Plugin;

// Loads the built library anew for each test, on top of the host that the base fixture sets up.
class LoadedPluginTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string error;
        plugin = Plugin::load(RUX_PLUGIN_PATH, &error);
        ASSERT_NE(plugin, nullptr) << error;
    }
    void TearDown() override {
        // Objects made by the plug-in run code inside the library, so they must be gone before it
        // is unloaded. The host is torn down last.
        ASSERT_EQ(plugin->exports().canUnloadNow(), 0);
        plugin.reset();
        HostTest::TearDown();
    }
    std::unique_ptr<Plugin> plugin;
};

TEST_F(LoadedPluginTest, AnswersEveryExport) {
    ClassInfoRecord* records = nullptr;
    ASSERT_EQ(plugin->exports().getClassInfo(host->allocator(), &records), 0);
    int count = 0;
    while (!records[count].classId.isNull()) ++count;
    // The loop stops at the null class id, so the terminator is not counted.
    EXPECT_EQ(count, 14);
    host->allocator()->Free(records);

    uint32_t size = 0;
    InitInstanceFn init = nullptr;
    FreeInstanceFn free = nullptr;
    ASSERT_EQ(plugin->exports().getClassForm(&kClassId_RUXAgent, &size, &init, &free), 0);
    EXPECT_EQ(size, sizeof(void*) == 4 ? 380u : 404u);
    // The null out parameter is acceptable because the call is refused for this class anyway.
    EXPECT_EQ(plugin->exports().getClassObject(&kClassId_RUXAgent, &IVoraUnknown::iid, nullptr), kVoraStatus_NoClass);

    Status status = 0;
    Ref<IVoraUnknown> agent = host->createInstance(*plugin, kClassId_RUXAgent, &status);
    ASSERT_EQ(status, 0);
    Ref<IVoraReader> reader = vorahost::queryInstance<IVoraReader>(agent.get(), &status);
    ASSERT_EQ(status, 0);
    // The live reader is what keeps the module in use. After its reset the agent instance still
    // exists, yet the answer is 0, so a bare instance does not count.
    EXPECT_EQ(plugin->exports().canUnloadNow(), kVoraStatus_InUse);
    reader.reset();
    EXPECT_EQ(plugin->exports().canUnloadNow(), 0);
}

TEST_F(LoadedPluginTest, RegistersItsClassesWithTheHost) {
    // Starts as a failure value, so the 0 checked below has to come from the registration.
    Status status = -1;
    host->registerPlugin(*plugin, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(host->registeredPlugin(), plugin.get());
    EXPECT_EQ(host->registry()->entries().size(), 6u);
    const vorahost::RegistryCache::Entry* compressor =
        host->registry()->findByGuidValue("CompressorFormat", kSampleType_RUX);
    ASSERT_NE(compressor, nullptr);
    EXPECT_EQ(compressor->classId, kClassId_CRUXdcmp);
    EXPECT_EQ(host->registry()->find(kClassId_RUXAgent, IVoraAgent::iid)->string("FileExts"), "*.rux");
}

TEST(PluginLoading, SaysWhyAFileCannotBeUsed) {
    std::string error;
    EXPECT_EQ(Plugin::load("/nonexistent/ruxplugin.so", &error), nullptr);
    EXPECT_NE(error.find("cannot load plug-in /nonexistent/ruxplugin.so"), std::string::npos) << error;

    // A real shared library that is not a plug-in: the first missing export is named.
    error.clear();
    // The loader finds this library by its bare name, so loading succeeds and the failure comes
    // from the export check instead.
    EXPECT_EQ(Plugin::load("libm.so.6", &error), nullptr);
    EXPECT_NE(error.find("does not export DllGetClassInfo"), std::string::npos) << error;
}

}  // namespace
