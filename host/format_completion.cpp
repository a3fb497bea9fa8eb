#include "host/format_completion.h"

namespace vorahost {

// Not built yet: the record is left as the reader filled it.
Status completeFormatRecord(Host&, SoundFormatRecord*, Guid*) { return kVoraStatus_Ok; }

}  // namespace vorahost
