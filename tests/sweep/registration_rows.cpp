// Rows: both classes' Register, and the support-file enumerator's two operations.
#include <cstring>

#include "host/dictionary.h"
#include "host/registry_cache.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tests/sweep/fault_sweep.h"

#include <gtest/gtest.h>

namespace ruxsweep {
namespace {

// Makes the Register row for one class. The parameter is a reference, but the capture copies the
// Guid, so setup does not depend on the caller's object. The row sets neither written nor
// promises: status, call sites and object counts are what it checks.
SweepRow registerRow(const char* name, const Guid& classId) {
    SweepRow row;
    row.name = name;
    row.setup = [classId](vorahost::Host& host) {
        Ref<IVoraUnknown> instance = newInstance(host, classId);
        Ref<IVoraRegister> registrar = interfaceOf<IVoraRegister>(instance.get());
        // A cache of the case's own, so that the entries it keeps go with the case.
        Ref<vorahost::RegistryCache> registry = vorahost::makeHostObject<vorahost::RegistryCache>();
        SweepCase sweepCase;
        sweepCase.operation = [instance, registrar, registry] {
            // Static, so the address handed to Register stays valid after the operation returns.
            static int context = 0;
            return registrar->Register(registry.get(), &context);
        };
        return sweepCase;
    };
    // With no answers listed, a failure of either call must be the status that Register returns.
    row.reaches = {"IVoraRegistryCache::AddEntry", "IVoraKeyedDictionary::Put"};
    return row;
}

}  // namespace

std::vector<SweepRow> registrationRows() {
    std::vector<SweepRow> rows;
    rows.push_back(registerRow("Register_RUXAgent", kClassId_RUXAgent));
    rows.push_back(registerRow("Register_CRUXdcmp", kClassId_CRUXdcmp));

    SweepRow count;
    count.name = "SupportFileEnumerator_GetSupportFileCount";
    count.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> instance = newInstance(host, kClassId_CRuxFileEnum);
        Ref<IVoraTkSupportFileEnumerator> enumerator = interfaceOf<IVoraTkSupportFileEnumerator>(instance.get());
        // Starts at -7, which is neither of the values accepted below, so a count left unwritten
        // is noticed on success and on failure alike.
        auto result = std::make_shared<int32_t>(-7);
        SweepCase sweepCase;
        sweepCase.operation = [instance, enumerator, result] { return enumerator->GetSupportFileCount(result.get()); };
        sweepCase.promises = [result](const Failure&, Status status) {
            // Failure has to write 0 as well, even when QueryInterface fails before the locator is
            // reached.
            EXPECT_EQ(*result, !failed(status) ? 1 : 0) << "the count is 0 unless every file was found";
        };
        return sweepCase;
    };
    count.reaches = {"IVoraUnknown::QueryInterface", "IVoraClassFileLocator::LocateClassFile"};
    rows.push_back(count);

    SweepRow file;
    file.name = "SupportFileEnumerator_GetSupportFile";
    file.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> instance = newInstance(host, kClassId_CRuxFileEnum);
        Ref<IVoraTkSupportFileEnumerator> enumerator = interfaceOf<IVoraTkSupportFileEnumerator>(instance.get());
        // Filled with 'x' throughout, so the buffer holds no terminator until the operation writes
        // one.
        auto name = std::make_shared<std::vector<char>>(kClassFileNameSize, 'x');
        SweepCase sweepCase;
        sweepCase.operation = [instance, enumerator, name] { return enumerator->GetSupportFile(0, name->data()); };
        // After a failing LocateClassFile neither check applies, and the buffer's content is left
        // open.
        sweepCase.promises = [name](const Failure& failure, Status status) {
            // Before the locator is asked, the caller's buffer is not touched.
            if (failure.operation == "IVoraUnknown::QueryInterface") {
                EXPECT_EQ((*name)[0], 'x');
            }
            // The length is taken on success only, because strlen needs the terminator that a
            // failed call may not have written.
            if (!failed(status)) {
                EXPECT_NE(std::strlen(name->data()), 0u);
            }
        };
        return sweepCase;
    };
    file.reaches = {"IVoraUnknown::QueryInterface", "IVoraClassFileLocator::LocateClassFile"};
    rows.push_back(file);
    return rows;
}

}  // namespace ruxsweep
