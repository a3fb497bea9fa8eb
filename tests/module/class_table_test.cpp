// The exports' answers about the class table: class info, class forms, interface lookup.
#include <cstring>

#include "host/memory.h"
#include "module/agent_instance.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/exports.h"
#include "platform/record_sizes.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;

// Holds the fields that differ from row to row. The info word is the same in each listed record,
// so the test compares it with one literal instead.
struct ExpectedRecord {
    Guid classId;
    Guid interfaceId;
    uint32_t entryKind;
};

// Order matters: the class-info test compares row i with record i. Each class opens with its
// factory row of kind 1, followed by its interface rows of kind 2. The interface lookup test walks
// the same table, so a new row extends both tests, and it also moves the terminator index and the
// allocation size expected below.
const ExpectedRecord kExpectedRecords[] = {
    {kClassId_RUXAgent, kIid_ClassFactory, 1},
    {kClassId_RUXAgent, IVoraRegister::iid, 2},
    {kClassId_RUXAgent, IVoraAgent::iid, 2},
    {kClassId_RUXAgent, IVoraReader::iid, 2},
    {kClassId_RUXAgent, IVoraStreamReader::iid, 2},
    {kClassId_RUXAgent, IVoraWriter::iid, 2},
    {kClassId_RUXAgent, IVoraReceptorSoundStream::iid, 2},
    {kClassId_RUXAgent, IVoraReceptorAnchor::iid, 2},
    {kClassId_CRUXdcmp, kIid_ClassFactory, 1},
    {kClassId_CRUXdcmp, IVoraRegister::iid, 2},
    {kClassId_CRUXdcmp, IVoraCompressionInfo::iid, 2},
    {kClassId_CRUXdcmp, IVoraSoundDecompress::iid, 2},
    {kClassId_CRuxFileEnum, kIid_ClassFactory, 1},
    {kClassId_CRuxFileEnum, IVoraTkSupportFileEnumerator::iid, 2},
};

TEST_F(HostTest, ClassInfoListsEveryClassThenItsInterfacesAndATerminator) {
    ClassInfoRecord* records = nullptr;
    ASSERT_EQ(DllGetClassInfo(host->allocator(), &records), 0);
    ASSERT_NE(records, nullptr);
    // The array comes from a single allocation: 14 rows and one terminator make 15 records, and 15
    // * 40 bytes = 600.
    ASSERT_EQ(host->allocator()->requestedSizes(), std::vector<uint32_t>{600});
    for (size_t i = 0; i < std::size(kExpectedRecords); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(records[i].classId, kExpectedRecords[i].classId);
        EXPECT_EQ(records[i].interfaceId, kExpectedRecords[i].interfaceId);
        EXPECT_EQ(records[i].entryKind, kExpectedRecords[i].entryKind);
        EXPECT_EQ(records[i].infoWord, 0x080000C0u);
    }
    // Walkers of the array have no count and stop at the null class id, so the terminator must
    // follow the last row directly.
    EXPECT_TRUE(records[14].classId.isNull());
    EXPECT_TRUE(records[14].interfaceId.isNull());
    // The caller owns the array and gives it back to the allocator that was passed in.
    host->allocator()->Free(records);
}

TEST_F(HostTest, ClassInfoReportsAllocationFailureWithNullRecords) {
    instrument().failCall("IVoraHostAllocator::Alloc", 1, vorahost::kHostStatus_InjectedFault);
    // Starts as a non-null pointer, so the null seen afterwards must have been written by the
    // failing call.
    ClassInfoRecord* records = reinterpret_cast<ClassInfoRecord*>(this);
    EXPECT_EQ(DllGetClassInfo(host->allocator(), &records), kVoraStatus_OutOfMemory);
    EXPECT_EQ(records, nullptr);
}

TEST(ClassForm, ReportsSizeAndRoutinesOfEachClass) {
    struct Case {
        const Guid* classId;
        uint32_t size;
    };
    // On the 32-bit build the figures are 380 and 24; on 64-bit the header's six words widen.
    const uint32_t header = sizeof(void*) == 4 ? 24 : 48;
    // A null class id is answered with the agent's form, hence the same size as in the first row:
    // 24 + 356 = 380 or 48 + 356 = 404.
    const Case cases[] = {{&kClassId_RUXAgent, header + 356}, {&kClassId_CRUXdcmp, header},
                          {&kClassId_CRuxFileEnum, header}, {nullptr, header + 356}};
    for (const Case& c : cases) {
        uint32_t size = 0;
        InitInstanceFn init = nullptr;
        FreeInstanceFn free = nullptr;
        ASSERT_EQ(DllGetClassForm(c.classId, &size, &init, &free), 0);
        EXPECT_EQ(size, c.size);
        EXPECT_NE(init, nullptr);
        EXPECT_NE(free, nullptr);
    }
    EXPECT_EQ(rux::kAgentInstanceSize, sizeof(void*) == 4 ? 380u : 404u);
}

TEST(ClassForm, UnknownClassLeavesTheOutParametersAlone) {
    const Guid unknown = Guid::parse("{12345678-1234-1234-1234-123456789ABC}");
    uint32_t size = 7;
    // These pointers are only compared and never called. Each out parameter has its own marker
    // value, so a write to one of them shows.
    InitInstanceFn init = reinterpret_cast<InitInstanceFn>(1);
    FreeInstanceFn free = reinterpret_cast<FreeInstanceFn>(2);
    EXPECT_EQ(DllGetClassForm(&unknown, &size, &init, &free), kVoraStatus_NoClass);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(init, reinterpret_cast<InitInstanceFn>(1));
    EXPECT_EQ(free, reinterpret_cast<FreeInstanceFn>(2));
}

TEST(ClassForm, InitAgentInstanceZeroesTheStateAndNotTheHeader) {
    uint32_t size = 0;
    InitInstanceFn init = nullptr;
    FreeInstanceFn free = nullptr;
    ASSERT_EQ(DllGetClassForm(&kClassId_RUXAgent, &size, &init, &free), 0);
    // The 0xAB fill makes both outcomes visible: a header byte that init wrote would probably
    // differ from it, and a state byte that init skipped would still hold it.
    std::vector<unsigned char> memory(size, 0xAB);
    auto* header = reinterpret_cast<InstanceHeader*>(memory.data());
    EXPECT_EQ(init(header), 0);
    for (size_t i = 0; i < sizeof(InstanceHeader); ++i) ASSERT_EQ(memory[i], 0xAB) << "header byte " << i;
    for (size_t i = sizeof(InstanceHeader); i < size; ++i) ASSERT_EQ(memory[i], 0) << "state byte " << i;
    // The vector still owns the block here, so the free routine may clean up the instance but must
    // leave the memory itself alone.
    free(header);
}

TEST_F(HostTest, InterfaceLookupFindsEveryRowAndRefusesOthersWithoutTouchingTheOutParameter) {
    for (const ExpectedRecord& row : kExpectedRecords) {
        // Kind 1 rows name the class factory, which this test does not ask for.
        if (row.entryKind != 2) continue;
        SCOPED_TRACE(row.classId.toString() + " " + row.interfaceId.toString());
        Ref<IVoraUnknown> instance = newInstance(row.classId);
        Ref<IVoraUnknown> object;
        // The exports take the instance as a header pointer, so the cast relies on the host's
        // instance starting with an InstanceHeader.
        auto* header = reinterpret_cast<InstanceHeader*>(instance.get());
        ASSERT_EQ(DllGetInterface(header, &row.classId, &row.interfaceId, object.putVoid()), 0);
        EXPECT_NE(object.get(), nullptr);
    }

    Ref<IVoraUnknown> decompressor = newInstance(kClassId_CRUXdcmp);
    auto* header = reinterpret_cast<InstanceHeader*>(decompressor.get());
    const Guid unknownClass = Guid::parse("{00000000-1111-2222-3333-444444444444}");
    void* untouched = this;
    // Three different misses: an interface that belongs to another class, a known interface under
    // an unknown class, and an unknown interface under a known class. They share one marker, so a
    // write by any of them breaks the final comparison.
    EXPECT_EQ(DllGetInterface(header, &kClassId_CRUXdcmp, &IVoraReader::iid, &untouched), kVoraStatus_NoInterface);
    EXPECT_EQ(DllGetInterface(header, &unknownClass, &IVoraRegister::iid, &untouched), kVoraStatus_NoInterface);
    EXPECT_EQ(DllGetInterface(header, &kClassId_CRUXdcmp, &unknownClass, &untouched), kVoraStatus_NoInterface);
    EXPECT_EQ(untouched, this);
}

TEST_F(HostTest, InterfaceLookupWithNullClassTakesTheFirstRowInWalkOrder) {
    // The IVoraRegister row of RUXAgent comes first: asked on an agent instance, it makes the
    // agent's register object, which writes the agent's entries.
    Ref<IVoraUnknown> agent = newInstance(kClassId_RUXAgent);
    // Two classes list IVoraRegister, so without a class id the interface id alone is ambiguous
    // and the order of the rows decides.
    Ref<IVoraRegister> registrar;
    ASSERT_EQ(DllGetInterface(reinterpret_cast<InstanceHeader*>(agent.get()), nullptr, &IVoraRegister::iid,
                              registrar.putVoid()),
              0);
    ASSERT_EQ(registrar->Register(host->registry(), nullptr), 0);
    EXPECT_NE(host->registry()->find(kClassId_RUXAgent, IVoraAgent::iid), nullptr);
}

TEST(Exports, ClassObjectIsNeverAvailable) {
    void* object = nullptr;
    EXPECT_EQ(DllGetClassObject(nullptr, nullptr, nullptr), kVoraStatus_NoClass);
    // Even a class that the module does offer is refused, and the call above shows that null
    // arguments get the same answer.
    EXPECT_EQ(DllGetClassObject(&kClassId_RUXAgent, &IVoraUnknown::iid, &object), kVoraStatus_NoClass);
}

}  // namespace
