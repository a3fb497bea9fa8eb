// The reference host's own behaviour, which every other test relies on: dictionaries of every type
// code, the registry cache, the class file locator, the host callback, class instances and the
// instrument.
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "host/dictionary.h"
#include "host/host_status.h"
#include "host/stream_services.h"
#include "platform/agent_interfaces.h"
#include "platform/host_sound.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;
using vorahost::KeyedDictionary;
using vorahost::kHostStatus_InjectedFault;
using vorahost::makeHostObject;

// One value of each of the five type codes goes in and is read back by index, by key and into a
// short buffer; refused calls and a replaced object follow. The later steps depend on the order of
// the Puts, since "o" must be entry 4.
TEST_F(HostTest, DictionaryKeepsEveryTypeInEntryOrder) {
    Ref<KeyedDictionary> dictionary = makeHostObject<KeyedDictionary>();
    Ref<KeyedDictionary> child = makeHostObject<KeyedDictionary>();
    IVoraKeyedDictionary* api = dictionary.get();
    const int32_t number = -5;
    const Guid ids[2] = {kClassId_RUXAgent, kClassId_CRUXdcmp};
    IVoraUnknown* object = child->as<IVoraKeyedDictionary>();
    ASSERT_EQ(api->Put(kVoraType_Integer, &number, 4, "n"), 0);
    ASSERT_EQ(api->Put(kVoraType_Guid, &ids[0], 16, "g"), 0);
    ASSERT_EQ(api->Put(kVoraType_GuidList, ids, 32, "list"), 0);
    // A text may be put with size 0: its length comes from its terminator, as the read of "s"
    // further down shows.
    ASSERT_EQ(api->Put(kVoraType_String, "hello", 0, "s"), 0);
    ASSERT_EQ(api->Put(kVoraType_Object, &object, kVoraObjectValueSize, "o"), 0);
    EXPECT_EQ(child->refCount(), 2);  // the dictionary keeps its own reference

    uint32_t count = 0;
    ASSERT_EQ(api->GetCount(&count), 0);
    EXPECT_EQ(count, 5u);
    const char* expectedKeys[] = {"n", "g", "list", "s", "o"};
    // The type codes are written as plain numbers, in the order of the Puts, so that a changed
    // value of a kVoraType constant fails here instead of passing unnoticed.
    const int32_t expectedTypes[] = {3, 7, 8, 9, 1};
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        const char* key = nullptr;
        ASSERT_EQ(api->GetEntry(i, &type, 0, &key), 0);
        EXPECT_STREQ(key, expectedKeys[i]);
        EXPECT_EQ(type, expectedTypes[i]);
    }
    int32_t type = 0;
    const char* key = nullptr;
    // Entries are numbered from 0, so with five of them index 5 is the first that is out of range.
    EXPECT_EQ(api->GetEntry(5, &type, 0, &key), kVoraStatus_IndexOutOfRange);

    int32_t numberBack = 0;
    EXPECT_EQ(api->Get(kVoraType_Integer, &numberBack, 4, "n"), 0);
    EXPECT_EQ(numberBack, -5);
    Guid listBack[2];
    EXPECT_EQ(api->Get(kVoraType_GuidList, listBack, 32, "list"), 0);
    EXPECT_EQ(listBack[1], kClassId_CRUXdcmp);
    IVoraUnknown* objectBack = nullptr;
    EXPECT_EQ(api->Get(kVoraType_Object, &objectBack, kVoraObjectValueSize, "o"), 0);
    EXPECT_EQ(objectBack, object);
    EXPECT_EQ(child->refCount(), 2);  // Get lends: no new reference

    // A text is always terminated, and cut to the buffer.
    char text[4];
    // Four bytes hold three letters and the zero, so "hello" comes back as "hel", and the cut
    // still counts as success.
    EXPECT_EQ(api->Get(kVoraType_String, text, sizeof text, "s"), 0);
    EXPECT_STREQ(text, "hel");
    // Missing keys, wrong types and wrong sizes are refused.
    EXPECT_EQ(api->Get(kVoraType_Integer, &numberBack, 4, "absent"), vorahost::kHostStatus_KeyNotFound);
    // The key "n" exists but holds an integer, so the answer is a type mismatch and not a missing
    // key.
    EXPECT_EQ(api->Get(kVoraType_Guid, listBack, 16, "n"), vorahost::kHostStatus_TypeMismatch);
    EXPECT_EQ(api->Put(kVoraType_Integer, &number, 2, "short"), vorahost::kHostStatus_TypeMismatch);
    // A list's size must be a whole number of 16-byte Guids: the 32 bytes above make two, while 20
    // would leave 4 over.
    EXPECT_EQ(api->Put(kVoraType_GuidList, ids, 20, "ragged"), vorahost::kHostStatus_TypeMismatch);

    // Putting a key again replaces its value in place; replacing the object releases the old one.
    ASSERT_EQ(api->Put(kVoraType_Integer, &number, 4, "o"), 0);
    // Only the test's own Ref is left, so the dictionary gave back its reference when the integer
    // took the object's place.
    EXPECT_EQ(child->refCount(), 1);
    ASSERT_EQ(api->GetEntry(4, &type, 0, &key), 0);
    EXPECT_STREQ(key, "o");
    EXPECT_EQ(type, kVoraType_Integer);
}

// A second AddEntry for the same class and interface must neither add an entry beside the first
// nor keep its values: the count stays 1, and the "Name" put before is gone.
TEST_F(HostTest, RegistryStartsAnEntryAfreshForTheSamePair) {
    IVoraRegistryCache* registry = host->registry();
    IVoraKeyedDictionary* first = nullptr;
    ASSERT_EQ(registry->AddEntry(nullptr, &kClassId_RUXAgent, &IVoraAgent::iid, &first), 0);
    ASSERT_EQ(first->Put(kVoraType_String, "x", 0, "Name"), 0);
    IVoraKeyedDictionary* second = nullptr;
    ASSERT_EQ(registry->AddEntry(nullptr, &kClassId_RUXAgent, &IVoraAgent::iid, &second), 0);
    EXPECT_EQ(host->registry()->entries().size(), 1u);
    EXPECT_EQ(host->registry()->find(kClassId_RUXAgent, IVoraAgent::iid)->size(), 0u);
}

TEST_F(HostTest, LocatorWritesAtMost260TerminatedBytes) {
    IVoraClassFileLocator* locator = host->locator();
    char name[kClassFileNameSize + 8];
    // The buffer is 8 bytes longer than the locator may fill, and the 'x' in all of it makes a
    // write past the limit visible.
    std::memset(name, 'x', sizeof name);
    host->locator()->setFile(kClassId_AudioDecoder, std::string(259, 'a'));
    ASSERT_EQ(locator->LocateClassFile(&kClassId_AudioDecoder, name), 0);
    EXPECT_EQ(std::strlen(name), 259u);
    // 259 letters and the zero take indices 0 to 259, so index 260 is the first byte that must
    // stay untouched.
    EXPECT_EQ(name[260], 'x');

    host->locator()->setFile(kClassId_AudioDecoder, std::string(260, 'a'));  // does not fit with its zero
    EXPECT_EQ(locator->LocateClassFile(&kClassId_AudioDecoder, name), vorahost::kHostStatus_BadArgument);
    // The buffer still held the 259 letters of the call before, so the zero shows that a refused
    // call leaves an empty name and not a stale one.
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(locator->LocateClassFile(&kClassId_RUXAgent, name), kVoraStatus_NoClass);
}

TEST_F(HostTest, CallbackMakesHostClassesAndAnswersForItsServices) {
    IVoraHostCallback* callback = host->callback();
    Ref<IVoraSoundServices> services;
    ASSERT_EQ(callback->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid, services.putVoid()), 0);
    Ref<IVoraStreamServices> streams;
    ASSERT_EQ(callback->CreateInstance(&kClassId_HostStreamServices, &IVoraStreamServices::iid, streams.putVoid()), 0);
    Ref<IVoraDataFormats> formats;
    ASSERT_EQ(callback->CreateInstance(&kClassId_HostStreamServices, &IVoraDataFormats::iid, formats.putVoid()), 0);
    // A pointer that is not null to begin with, so that the null checked below can only come from
    // the failed call.
    void* none = this;
    EXPECT_EQ(callback->CreateInstance(&kClassId_HostSoundServices, &IVoraDataFormats::iid, &none),
              kVoraStatus_NoInterface);
    EXPECT_EQ(none, nullptr);
    // The callback makes the host's own classes only. A class it does not make gives NoClass,
    // while one it makes that lacks the interface gives NoInterface, as above.
    EXPECT_EQ(callback->CreateInstance(&kClassId_RUXAgent, &IVoraAgent::iid, &none), kVoraStatus_NoClass);

    Ref<IVoraHandleMemory> memory;
    EXPECT_EQ(queryInterface(callback, &memory), 0);
    Ref<IVoraClassFileLocator> locator;
    EXPECT_EQ(queryInterface(callback, &locator), 0);
    locator.reset();
    host->setLocatorAvailable(false);
    // The same query succeeded a few lines above: whether the callback offers the locator is
    // decided at each query by the host's setting.
    EXPECT_EQ(queryInterface(callback, &locator), kVoraStatus_NoInterface);

    // The same format name always gets the same code.
    FormatDescriptor first{}, second{};
    ASSERT_EQ(formats->GetFormatCode("kVoraCfFormat_RUX", &first), 0);
    ASSERT_EQ(formats->GetFormatCode("kVoraCfFormat_RUX", &second), 0);
    EXPECT_EQ(first.formatCode, second.formatCode);
    // Both descriptors start zeroed, so without this check two calls that wrote nothing would pass
    // the comparison above as 0 == 0.
    EXPECT_NE(first.formatCode, 0);
}

TEST_F(HostTest, InstanceKeepsOneObjectPerInterfaceAndForgetsItWhenItGoes) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    vorahost::ClassInstance* instance = vorahost::ClassInstance::of(agent.get());
    ASSERT_NE(instance, nullptr);
    Ref<IVoraReader> first = query<IVoraReader>(agent.get());
    Ref<IVoraReader> second = query<IVoraReader>(agent.get());
    EXPECT_EQ(first.get(), second.get());
    // Two references share one interface object, so the count is of objects and not of references.
    EXPECT_EQ(instance->liveInterfaceObjects(), 1u);
    first.reset();
    second.reset();
    // The instance does not keep the object alive itself: it goes with the last outside reference,
    // and the next query has to make another.
    EXPECT_EQ(instance->liveInterfaceObjects(), 0u);
    Ref<IVoraReader> fresh = query<IVoraReader>(agent.get());  // a new object, made by the module again
    EXPECT_EQ(instance->liveInterfaceObjects(), 1u);
    Ref<IVoraUnknown> self;
    ASSERT_EQ(queryInterface(agent.get(), &self), 0);
    // Asking for IVoraUnknown gives back the very pointer of the instance, so that pointer can
    // serve as its identity.
    EXPECT_EQ(self.get(), agent.get());
    EXPECT_EQ(vorahost::ClassInstance::of(fresh.get()), nullptr);  // not an instance
}

TEST_F(HostTest, FaultPlanFailsTheNthCallOfAnOperationOrOfAll) {
    Ref<KeyedDictionary> dictionary = makeHostObject<KeyedDictionary>();
    IVoraKeyedDictionary* api = dictionary.get();
    const int32_t value = 1;
    instrument().failCall("IVoraKeyedDictionary::Put", 2, kHostStatus_InjectedFault);
    EXPECT_EQ(api->Put(kVoraType_Integer, &value, 4, "a"), 0);
    EXPECT_EQ(api->Put(kVoraType_Integer, &value, 4, "b"), kHostStatus_InjectedFault);
    // The plan fails just the second Put: the count runs on to 3 and the call goes through.
    EXPECT_EQ(api->Put(kVoraType_Integer, &value, 4, "c"), 0);
    // An injected fault comes before the operation takes effect, so nothing is stored under "b".
    EXPECT_FALSE(dictionary->integer("b"));
    EXPECT_EQ(instrument().failedOperation(), "IVoraKeyedDictionary::Put");

    instrument().clearFaults();
    // Now calls of every operation count together: GetCount is the first, so the Put of "d" is the
    // second and fails.
    instrument().failNthCall(2, kHostStatus_InjectedFault);
    uint32_t count = 0;
    EXPECT_EQ(api->GetCount(&count), 0);
    EXPECT_EQ(api->Put(kVoraType_Integer, &value, 4, "d"), kHostStatus_InjectedFault);
    EXPECT_EQ(api->GetCount(&count), 0);
    // The failed Put is counted too, and the three Puts made under the earlier plan are not, so
    // the count starts afresh.
    EXPECT_EQ(instrument().callCount(), 3);
}

// Host objects made and released on several threads at once (a media framework runs each element's
// decoding on a thread of its own) are all counted and uncounted: the accounting loses none.
TEST_F(HostTest, ObjectsMadeOnSeveralThreadsAtOnceAreAllAccountedFor) {
    // Counts are compared with this baseline, because the fixture's host may have live objects of
    // its own.
    const int before = instrument().liveObjects();
    // One vector for each thread, so that the pushes need no lock and only the host's accounting
    // is shared.
    std::vector<Ref<KeyedDictionary>> kept[4];
    std::vector<std::thread> threads;
    for (auto& keep : kept)
        threads.emplace_back([&keep] {
            for (int i = 0; i < 20000; ++i) {
                Ref<KeyedDictionary> made = makeHostObject<KeyedDictionary>();
                // Of 20000 objects each thread keeps the 10000 with an even number; the others are
                // released at once on the thread that made them, so counting up and down overlap.
                if (i % 2 == 0) keep.push_back(std::move(made));
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(instrument().liveObjects(), before + 4 * 10000);
    // The kept objects are released here, on another thread than the one that made them.
    for (auto& keep : kept) keep.clear();
    EXPECT_EQ(instrument().liveObjects(), before);
}

// Data format codes asked for on several threads at once: each name gets one code, which names it.
TEST_F(HostTest, FormatCodesAskedForOnSeveralThreadsAtOnceAreOnePerName) {
    // Each thread writes to its own vector; t is captured by value because the loop goes on
    // changing it while the threads run.
    std::vector<uint16_t> codes[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &codes] {
            for (int i = 0; i < 500; ++i)
                codes[t].push_back(vorahost::DataFormats::codeOf("format " + std::to_string(t) + "-" + std::to_string(i)));
        });
    for (std::thread& thread : threads) thread.join();
    std::set<uint16_t> distinct;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 500; ++i) {
            // Asked again after the threads have ended, each name must give the code its thread
            // was given.
            EXPECT_EQ(vorahost::DataFormats::codeOf("format " + std::to_string(t) + "-" + std::to_string(i)), codes[t][i]);
            EXPECT_TRUE(vorahost::DataFormats::isKnownCode(codes[t][i]));
            distinct.insert(codes[t][i]);
        }
    // The names differ between threads as well, so 4 times 500 names must give 2000 codes; two
    // names sharing one would make the set smaller.
    EXPECT_EQ(distinct.size(), 4u * 500u);
}

}  // namespace
