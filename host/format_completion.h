// What the host's CompleteFormatRecord does with a record that the RUX reader filled from a
// file (only its status reaches the module).
#pragma once

#include "frame/records.h"

namespace vorahost {

class Host;

Status completeFormatRecord(Host& host, SoundFormatRecord* record, Guid* compressorId);

}  // namespace vorahost
