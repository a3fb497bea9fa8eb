#include "support_files/support_file_enumerator.h"

#include "platform/host_sound.h"
#include "platform/ids.h"
#include "platform/ref.h"

namespace rux {
namespace {

// The classes whose files are support files, in order.
constexpr const Guid* kSupportClasses[] = {&kClassId_AudioDecoder};
constexpr int32_t kSupportClassCount = static_cast<int32_t>(sizeof(kSupportClasses) / sizeof(kSupportClasses[0]));

}  // namespace

Status CRuxFileEnum_IVoraTkSupportFileEnumerator::GetSupportFileCount(int32_t* count) noexcept {
    *count = 0;
    Ref<IVoraClassFileLocator> locator;  // asked for afresh in every call
    Status status = queryInterface(hostCallback(), &locator);
    if (failed(status)) return status;
    for (const Guid* classId : kSupportClasses) {
        char scratch[kClassFileNameSize];  // the name is not used: finding the file is the point
        status = locator->LocateClassFile(classId, scratch);
        if (failed(status)) return status;
    }
    *count = kSupportClassCount;
    return kVoraStatus_Ok;
}

Status CRuxFileEnum_IVoraTkSupportFileEnumerator::GetSupportFile(int32_t index, char* fileName) noexcept {
    Ref<IVoraClassFileLocator> locator;
    Status status = queryInterface(hostCallback(), &locator);
    if (failed(status)) return status;
    if (index != 0) return kVoraStatus_Unsupported;
    return locator->LocateClassFile(&kClassId_AudioDecoder, fileName);
}

}  // namespace rux
