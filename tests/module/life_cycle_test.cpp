// The life cycle every interface object shares: creation, owner references, QueryInterface
// through the owner, the order of destruction, the new-handler retry, DllCanUnloadNow.
#include <new>
#include <utility>
#include <vector>

#include "host/dictionary.h"
#include "host/host_status.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/exports.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;
using ruxtest::moduleLiveObjects;
using vorahost::ClassInstance;

InstanceHeader* headerOf(const Ref<IVoraUnknown>& instance) {
    return reinterpret_cast<InstanceHeader*>(instance.get());
}

TEST_F(HostTest, CreateGivesOneReferenceAndTwoOwnerReferences) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    ClassInstance* owner = ClassInstance::of(agent.get());
    ASSERT_EQ(owner->refCount(), 1);

    Ref<IVoraReader> reader;
    ASSERT_EQ(DllGetInterface(headerOf(agent), &kClassId_RUXAgent, &IVoraReader::iid, reader.putVoid()), 0);
    EXPECT_EQ(owner->refCount(), 3);
    EXPECT_EQ(moduleLiveObjects(), 1);
    EXPECT_EQ(DllCanUnloadNow(), kVoraStatus_InUse);

    EXPECT_EQ(reader->AddRef(), 2);  // and one more owner reference
    EXPECT_EQ(owner->refCount(), 4);
    EXPECT_EQ(reader->Release(), 1);  // destroys nothing, gives one owner reference back
    EXPECT_EQ(owner->refCount(), 3);
    EXPECT_EQ(moduleLiveObjects(), 1);

    EXPECT_EQ(reader.detach()->Release(), 0);  // the final Release gives both back
    EXPECT_EQ(owner->refCount(), 1);
    EXPECT_EQ(moduleLiveObjects(), 0);
    EXPECT_EQ(DllCanUnloadNow(), 0);
}

// Every (class, interface) that the class-info array lists, so that a new interface is covered
// as soon as the module offers it.
std::vector<std::pair<Guid, Guid>> offeredInterfaces(IVoraHostAllocator* allocator) {
    std::vector<std::pair<Guid, Guid>> offered;
    ClassInfoRecord* records = nullptr;
    EXPECT_EQ(DllGetClassInfo(allocator, &records), 0);
    if (records == nullptr) return offered;
    for (const ClassInfoRecord* record = records; !record->classId.isNull(); ++record)
        if (record->entryKind == kEntryKind_Interface) offered.emplace_back(record->classId, record->interfaceId);
    allocator->Free(records);
    return offered;
}

TEST_F(HostTest, EveryImplementationComesAndGoesCleanly) {
    struct Row {
        const Guid* classId;
        const Guid* interfaceId;
    };
    const std::vector<std::pair<Guid, Guid>> offered = offeredInterfaces(host->allocator());
    ASSERT_FALSE(offered.empty());
    std::vector<Row> rows;
    for (const auto& [classId, interfaceId] : offered) rows.push_back({&classId, &interfaceId});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interfaceId->toString());
        Ref<IVoraUnknown> instance = newInstance(*row.classId);
        ClassInstance* owner = ClassInstance::of(instance.get());
        Ref<IVoraUnknown> object;
        ASSERT_EQ(DllGetInterface(headerOf(instance), row.classId, row.interfaceId, object.putVoid()), 0);
        EXPECT_EQ(owner->refCount(), 3);
        EXPECT_EQ(owner->allocator()->outstandingBlocks(), 1u);
        object.reset();
        EXPECT_EQ(owner->refCount(), 1);
        EXPECT_EQ(owner->allocator()->outstandingBlocks(), 0u);
        EXPECT_EQ(moduleLiveObjects(), 0);
    }
}

TEST_F(HostTest, QueryInterfaceOnAnObjectIsTheOwnersAnswer) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    Ref<IVoraReader> reader = query<IVoraReader>(agent.get());
    // The instance keeps one object per interface: asking the reader for the reader gives itself,
    // and asking it for the writer gives the instance's writer.
    Ref<IVoraReader> again;
    ASSERT_EQ(queryInterface(reader.get(), &again), 0);
    EXPECT_EQ(again.get(), reader.get());
    Ref<IVoraWriter> writerFromReader;
    ASSERT_EQ(queryInterface(reader.get(), &writerFromReader), 0);
    Ref<IVoraWriter> writerFromInstance = query<IVoraWriter>(agent.get());
    EXPECT_EQ(writerFromReader.get(), writerFromInstance.get());

    Ref<IVoraSoundDecompress> notAnAgentInterface;
    EXPECT_EQ(queryInterface(reader.get(), &notAnAgentInterface), kVoraStatus_NoInterface);
    EXPECT_EQ(notAnAgentInterface.get(), nullptr);

    // A failure of the owner passes through unchanged.
    instrument().failCall("instance::QueryInterface", 1, vorahost::kHostStatus_InjectedFault);
    Ref<IVoraStreamReader> failed;
    EXPECT_EQ(queryInterface(reader.get(), &failed), vorahost::kHostStatus_InjectedFault);
}

TEST_F(HostTest, FinalReleaseReleasesHeldReferencesThenMemoryThenTheOwnerTwice) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    Ref<IVoraWriter> writer = query<IVoraWriter>(agent.get());  // holds its preferences; no source
    instrument().setLogging(true);
    writer.reset();
    std::vector<std::string> expected = {"IVoraUnknown::Release",     // preferences (source is null: skipped)
                                         "IVoraHostAllocator::Free",  // the object's memory
                                         "instance::Release", "instance::Release"};
    EXPECT_EQ(loggedOperations(), expected);
    EXPECT_EQ(instrument().calls()[0].detail, "dictionary");
}

TEST_F(HostTest, AllocationFailureWithoutNewHandlerGivesOutOfMemoryAndTouchesNoOwner) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    ClassInstance* owner = ClassInstance::of(agent.get());
    instrument().failCall("IVoraHostAllocator::Alloc", 1, vorahost::kHostStatus_InjectedFault);
    void* object = this;
    EXPECT_EQ(DllGetInterface(headerOf(agent), &kClassId_RUXAgent, &IVoraReader::iid, &object), kVoraStatus_OutOfMemory);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(owner->refCount(), 1);
    EXPECT_EQ(moduleLiveObjects(), 0);
}

// A new handler that counts its calls and gives up (uninstalls itself) after `patience` calls.
int handlerCalls = 0;
int handlerPatience = 0;
void countingHandler() {
    if (++handlerCalls >= handlerPatience) std::set_new_handler(nullptr);
}

TEST_F(HostTest, AllocationIsRetriedAfterEveryNewHandlerCall) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    ClassInstance* owner = ClassInstance::of(agent.get());

    // The allocator fails twice; the handler is patient: the third try succeeds.
    instrument().failCall("IVoraHostAllocator::Alloc", 1, vorahost::kHostStatus_InjectedFault);
    instrument().failCall("IVoraHostAllocator::Alloc", 2, vorahost::kHostStatus_InjectedFault);
    handlerCalls = 0;
    handlerPatience = 100;
    std::new_handler previous = std::set_new_handler(countingHandler);
    Ref<IVoraReader> reader;
    Status status = DllGetInterface(headerOf(agent), &kClassId_RUXAgent, &IVoraReader::iid, reader.putVoid());
    std::set_new_handler(previous);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(owner->allocator()->requestedSizes().size(), 3u);
    reader.reset();

    // The allocator keeps failing; the handler gives up after three calls.
    instrument().clearFaults();
    for (int n = 1; n <= 10; ++n) instrument().failCall("IVoraHostAllocator::Alloc", n, vorahost::kHostStatus_InjectedFault);
    handlerCalls = 0;
    handlerPatience = 3;
    previous = std::set_new_handler(countingHandler);
    void* object = this;
    status = DllGetInterface(headerOf(agent), &kClassId_RUXAgent, &IVoraReader::iid, &object);
    std::set_new_handler(previous);
    EXPECT_EQ(status, kVoraStatus_OutOfMemory);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_EQ(moduleLiveObjects(), 0);
}

void throwingHandler() { throw std::bad_alloc(); }

TEST_F(HostTest, ANewHandlerThatThrowsEndsTheRetriesWithOutOfMemory) {
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    instrument().failCall("IVoraHostAllocator::Alloc", 1, vorahost::kHostStatus_InjectedFault);
    std::new_handler previous = std::set_new_handler(throwingHandler);
    void* object = this;
    Status status = DllGetInterface(headerOf(agent), &kClassId_RUXAgent, &IVoraReader::iid, &object);
    std::set_new_handler(previous);
    EXPECT_EQ(status, kVoraStatus_OutOfMemory);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
