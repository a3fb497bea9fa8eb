// Rows: making each of the module's eleven interface objects (the allocation, and the writer's
// default preferences built while it is made).
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/exports.h"
#include "platform/ids.h"
#include "platform/receptor_interfaces.h"
#include "tests/support/test_host.h"
#include "tests/sweep/fault_sweep.h"

namespace ruxsweep {
namespace {

// One row of the table below. The ids are held by address, so filling the table does not depend on
// whether Guids defined in other files have been initialised yet; they are read when a row's setup
// runs.
struct Creation {
    const char* name;
    const Guid* classId;
    const Guid* interfaceId;
};

const Creation kCreations[] = {
    {"Create_RUXAgent_IVoraRegister", &kClassId_RUXAgent, &IVoraRegister::iid},
    {"Create_RUXAgent_IVoraAgent", &kClassId_RUXAgent, &IVoraAgent::iid},
    {"Create_RUXAgent_IVoraReader", &kClassId_RUXAgent, &IVoraReader::iid},
    {"Create_RUXAgent_IVoraStreamReader", &kClassId_RUXAgent, &IVoraStreamReader::iid},
    {"Create_RUXAgent_IVoraWriter", &kClassId_RUXAgent, &IVoraWriter::iid},
    {"Create_RUXAgent_IVoraReceptorSoundStream", &kClassId_RUXAgent, &IVoraReceptorSoundStream::iid},
    {"Create_RUXAgent_IVoraReceptorAnchor", &kClassId_RUXAgent, &IVoraReceptorAnchor::iid},
    {"Create_CRUXdcmp_IVoraRegister", &kClassId_CRUXdcmp, &IVoraRegister::iid},
    {"Create_CRUXdcmp_IVoraCompressionInfo", &kClassId_CRUXdcmp, &IVoraCompressionInfo::iid},
    {"Create_CRUXdcmp_IVoraSoundDecompress", &kClassId_CRUXdcmp, &IVoraSoundDecompress::iid},
    {"Create_CRuxFileEnum_IVoraTkSupportFileEnumerator", &kClassId_CRuxFileEnum,
     &IVoraTkSupportFileEnumerator::iid},
};

}  // namespace

std::vector<SweepRow> creationRows() {
    std::vector<SweepRow> rows;
    for (const Creation& creation : kCreations) {
        SweepRow row;
        row.name = creation.name;
        // `creation` is captured by value, so the setup does not refer to the loop variable, which
        // is gone when creationRows() has returned.
        row.setup = [creation](vorahost::Host& host) {
            // The instance is made in the setup, which leaves DllGetInterface as the one module
            // call inside the operation.
            Ref<IVoraUnknown> instance = newInstance(host, *creation.classId);
            auto object = std::make_shared<void*>(&host);  // a value the creator must overwrite
            // Shared between the two closures: the operation writes the count and the promises
            // read it afterwards. The same holds for `object`.
            auto ownerCount = std::make_shared<int32_t>(0);
            SweepCase sweepCase;
            // The count is taken inside the operation, right before the call. Each closure holds
            // its own reference to the instance, so a count taken earlier in the setup would be
            // too low and the comparison after a failure would not hold.
            sweepCase.operation = [instance, creation, object, ownerCount] {
                *ownerCount = vorahost::ClassInstance::of(instance.get())->refCount();
                return DllGetInterface(reinterpret_cast<InstanceHeader*>(instance.get()), creation.classId,
                                       creation.interfaceId, object.get());
            };
            // The Failure argument is ignored: whatever was made to fail, a non-zero status must
            // leave the same state behind.
            sweepCase.promises = [object, instance, ownerCount](const Failure&, Status status) {
                if (status != 0) {
                    EXPECT_EQ(*object, nullptr) << "a failed creation hands out null";
                    // The owner as it was: no reference and no block of its allocator kept.
                    vorahost::ClassInstance* owner = vorahost::ClassInstance::of(instance.get());
                    EXPECT_EQ(owner->refCount(), *ownerCount);
                    // Compared with zero, not with an earlier count, so this also relies on the
                    // instance holding no blocks of its allocator before the call.
                    EXPECT_EQ(owner->allocator()->outstandingBlocks(), 0u);
                    return;
                }
                // ASSERT_NE leaves the closure on null, so the line below is reached with a real
                // object.
                ASSERT_NE(*object, nullptr);
                // adopt takes over the reference that the creation handed out without adding one,
                // and reset gives it back. Without this, the object would outlive the case.
                Ref<IVoraUnknown>::adopt(static_cast<IVoraUnknown*>(*object)).reset();
            };
            return sweepCase;
        };
        // The host operations this row is expected to call. For most interfaces that is the
        // allocation alone.
        row.reaches = {"IVoraHostAllocator::Alloc"};
        // The ids are compared by value, which picks out one row, Create_RUXAgent_IVoraWriter. Its
        // default preferences need a dictionary and entries put into it. The assignment replaces
        // the list, so Alloc is named again.
        if (*creation.interfaceId == IVoraWriter::iid)
            row.reaches = {"IVoraHostAllocator::Alloc", "IVoraHostCallback::CreateInstance",
                           "IVoraSoundServices::NewDictionary", "IVoraKeyedDictionary::Put"};
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ruxsweep
