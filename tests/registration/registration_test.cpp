// The registry entries of both registering classes, their failure cut-offs, and the support-file
// enumerator.
#include <cstring>

#include "host/dictionary.h"
#include "host/host_status.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;
using vorahost::KeyedDictionary;
using vorahost::kHostStatus_InjectedFault;

// Calls Register on an instance of each registering class and reads the entries back from the
// host's registry, then asks the support-file enumerator for its count and file name. The log of
// instrumented calls gives the order of the writes, and a fault armed on a numbered call shows
// what a failure leaves behind. Each fixture holds the object under test in instance_ while the
// test works through an interface queried from it, and drops the references it holds before the
// base class tears down.
class RegistrationTest : public HostTest {
protected:
    // Keeps the object in instance_ and returns only the queried interface, so the fixture shares
    // ownership until TearDown. A second call in one test would replace the first object.
    Ref<IVoraRegister> registrarOf(const Guid& classId) {
        instance_ = newInstance(classId);
        return query<IVoraRegister>(instance_.get());
    }
    // Gives null for a pair of ids without an entry, which the failure test uses to show that the
    // last AddEntry left nothing.
    KeyedDictionary* entry(const Guid& classId, const Guid& interfaceId) {
        return host->registry()->find(classId, interfaceId);
    }
    void TearDown() override {
        instance_.reset();
        HostTest::TearDown();
    }
    Ref<IVoraUnknown> instance_;
};

TEST_F(RegistrationTest, AgentWritesFiveEntriesWithNineValuesInOrder) {
    Ref<IVoraRegister> registrar = registrarOf(kClassId_RUXAgent);
    // Logging starts after the object is created and queried, so the compared list begins with
    // Register's own first call.
    instrument().setLogging(true);
    int context = 0;
    ASSERT_EQ(registrar->Register(host->registry(), &context), 0);

    // Fourteen calls in all: one AddEntry with six Puts, three AddEntry calls with one Put each,
    // and a last AddEntry with none.
    std::vector<std::string> expected = {"IVoraRegistryCache::AddEntry"};
    for (int i = 0; i < 6; ++i) expected.push_back("IVoraKeyedDictionary::Put");
    for (int i = 0; i < 3; ++i) {
        expected.push_back("IVoraRegistryCache::AddEntry");
        expected.push_back("IVoraKeyedDictionary::Put");
    }
    expected.push_back("IVoraRegistryCache::AddEntry");
    EXPECT_EQ(loggedOperations(), expected);
    // Every text with size 0, the lists with 16 bytes an id.
    std::vector<std::string> puts;
    for (const auto& call : instrument().callsMatching("::Put")) puts.push_back(call.detail);
    EXPECT_EQ(puts, (std::vector<std::string>{
                        "Name type 9 size 0", "Format type 9 size 0", "FileCreator type 9 size 0",
                        "FileTypes type 9 size 0", "MacScrapTypes type 9 size 0", "FileExts type 9 size 0",
                        "UnderstoodReceptors type 8 size 32", "UnderstoodReceptors type 8 size 48",
                        "ProvidedReceptors type 8 size 16"}));

    KeyedDictionary* agent = entry(kClassId_RUXAgent, IVoraAgent::iid);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->string("Name"), "RUX Sound");
    EXPECT_EQ(agent->string("Format"), "kVoraCfFormat_RUX");
    EXPECT_EQ(agent->string("FileCreator"), "nQst");
    EXPECT_EQ(agent->string("FileTypes"), "RuxT");
    EXPECT_EQ(agent->string("MacScrapTypes"), "RuxT");
    EXPECT_EQ(agent->string("FileExts"), "*.rux");
    EXPECT_EQ(entry(kClassId_RUXAgent, IVoraReader::iid)->guidList("UnderstoodReceptors"),
              (std::vector<Guid>{IVoraReceptorSoundStream::iid, IVoraReceptorSoundBlocks::iid}));
    EXPECT_EQ(entry(kClassId_RUXAgent, IVoraStreamReader::iid)->guidList("UnderstoodReceptors"),
              (std::vector<Guid>{IVoraReceptorSoundStream::iid, IVoraReceptorSoundBlocks::iid,
                                 IVoraReceptorAnchor::iid}));
    EXPECT_EQ(entry(kClassId_RUXAgent, IVoraWriter::iid)->guidList("ProvidedReceptors"),
              (std::vector<Guid>{IVoraReceptorSoundStream::iid}));
    // The agent's registrar also writes this entry, under the enumerator's class id. It is the
    // fifth AddEntry, the one without a Put, so the dictionary exists but is empty.
    KeyedDictionary* enumerator = entry(kClassId_CRuxFileEnum, IVoraTkSupportFileEnumerator::iid);
    ASSERT_NE(enumerator, nullptr);
    EXPECT_EQ(enumerator->size(), 0u);
}

TEST_F(RegistrationTest, AgentStopsAtTheFirstFailureAndKeepsWhatWasWritten) {
    Ref<IVoraRegister> registrar = registrarOf(kClassId_RUXAgent);
    // The Put of "FileCreator" is the third Put.
    instrument().failCall("IVoraKeyedDictionary::Put", 3, kHostStatus_InjectedFault);
    EXPECT_EQ(registrar->Register(host->registry(), nullptr), kHostStatus_InjectedFault);
    KeyedDictionary* agent = entry(kClassId_RUXAgent, IVoraAgent::iid);
    EXPECT_EQ(agent->string("Name"), "RUX Sound");
    EXPECT_EQ(agent->string("Format"), "kVoraCfFormat_RUX");
    EXPECT_FALSE(agent->string("FileCreator"));
    // AddEntry comes before the Puts, so the agent's entry stays with its first two values.
    // Nothing is rolled back, and the four later entries are not reached.
    EXPECT_EQ(host->registry()->entries().size(), 1u);

    // The last AddEntry failing is the result although every agent entry was written.
    instrument().clearFaults();
    // The count starts when the fault is armed, so the AddEntry of the failed run above does not
    // count. The fifth is the enumerator's entry, after agent, reader, stream reader and writer.
    instrument().failCall("IVoraRegistryCache::AddEntry", 5, kHostStatus_InjectedFault);
    EXPECT_EQ(registrar->Register(host->registry(), nullptr), kHostStatus_InjectedFault);
    EXPECT_NE(entry(kClassId_RUXAgent, IVoraWriter::iid), nullptr);
    EXPECT_EQ(entry(kClassId_CRuxFileEnum, IVoraTkSupportFileEnumerator::iid), nullptr);
}

TEST_F(RegistrationTest, DecompressorRegistersItsCompressorFormatAndName) {
    Ref<IVoraRegister> registrar = registrarOf(kClassId_CRUXdcmp);
    instrument().setLogging(true);
    ASSERT_EQ(registrar->Register(host->registry(), nullptr), 0);
    EXPECT_EQ(loggedOperations(), (std::vector<std::string>{"IVoraRegistryCache::AddEntry", "IVoraKeyedDictionary::Put",
                                                            "IVoraKeyedDictionary::Put"}));
    KeyedDictionary* compressor = entry(kClassId_CRUXdcmp, IVoraSoundDecompress::iid);
    ASSERT_NE(compressor, nullptr);
    ASSERT_EQ(compressor->size(), 2u);
    EXPECT_EQ(compressor->keyAt(0), "CompressorFormat");
    EXPECT_EQ(compressor->keyAt(1), "CompressorName");
    // The same id as kSampleType_RUX in the format record; the two have to stay equal for a sound
    // type to lead to this decompressor.
    EXPECT_EQ(compressor->guid("CompressorFormat"), Guid::parse("{4A3C7E60-40D3-11D0-A183-444553540000}"));
    EXPECT_EQ(compressor->string("CompressorName"), "RUX");

    instrument().failCall("IVoraKeyedDictionary::Put", 1, kHostStatus_InjectedFault);
    EXPECT_EQ(registrar->Register(host->registry(), nullptr), kHostStatus_InjectedFault);
    // The successful run left two values here. Size 0 shows that adding an existing entry again
    // starts it empty, so a failed repeat loses the old values too.
    EXPECT_EQ(entry(kClassId_CRUXdcmp, IVoraSoundDecompress::iid)->size(), 0u);
}

class EnumeratorTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        instance_ = newInstance(kClassId_CRuxFileEnum);
        enumerator = query<IVoraTkSupportFileEnumerator>(instance_.get());
    }
    void TearDown() override {
        // The interface reference goes first, then the object, and the base class last.
        enumerator.reset();
        instance_.reset();
        HostTest::TearDown();
    }
    Ref<IVoraUnknown> instance_;
    Ref<IVoraTkSupportFileEnumerator> enumerator;
};

TEST_F(EnumeratorTest, NamesTheDecoderFileThatTheLocatorFinds) {
    host->locator()->setFile(kClassId_AudioDecoder, "/opt/players/rux-decoder.so");
    // Taken after setFile and compared after the calls: the enumerator must release every locator
    // reference it acquires, on success and on a refused index alike.
    int32_t locatorRefs = host->locator()->refCount();
    int32_t count = -1;
    EXPECT_EQ(enumerator->GetSupportFileCount(&count), 0);
    EXPECT_EQ(count, 1);
    // GetSupportFile takes no length, so the caller's buffer must have this full size.
    char name[kClassFileNameSize];
    EXPECT_EQ(enumerator->GetSupportFile(0, name), 0);
    EXPECT_STREQ(name, "/opt/players/rux-decoder.so");
    EXPECT_EQ(host->locator()->refCount(), locatorRefs);

    // Index 1 and -1: unsupported, buffer untouched, locator given back.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(enumerator->GetSupportFile(1, name), kVoraStatus_Unsupported);
    EXPECT_EQ(enumerator->GetSupportFile(-1, name), kVoraStatus_Unsupported);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(host->locator()->refCount(), locatorRefs);
}

TEST_F(EnumeratorTest, PassesTheLocatorsFailure) {
    host->locator()->removeFile(kClassId_AudioDecoder);
    // Starting from -1 makes the 0 below meaningful: a failing call still writes the count.
    int32_t count = -1;
    EXPECT_EQ(enumerator->GetSupportFileCount(&count), kVoraStatus_NoClass);
    EXPECT_EQ(count, 0);
    char name[kClassFileNameSize];
    EXPECT_EQ(enumerator->GetSupportFile(0, name), kVoraStatus_NoClass);
}

TEST_F(EnumeratorTest, WithoutALocatorAnswersTheQueryInterfaceStatus) {
    // Now the locator itself cannot be had, which gives NoInterface; in the test above it was
    // there but found no file, which gave NoClass.
    host->setLocatorAvailable(false);
    int32_t count = -1;
    EXPECT_EQ(enumerator->GetSupportFileCount(&count), kVoraStatus_NoInterface);
    EXPECT_EQ(count, 0);
    char name[kClassFileNameSize] = "untouched";
    EXPECT_EQ(enumerator->GetSupportFile(0, name), kVoraStatus_NoInterface);
    EXPECT_STREQ(name, "untouched");
}

}  // namespace
