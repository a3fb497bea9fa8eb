// Field-by-field comparison of sound format records, so that a failure names the field.
#pragma once

#include "platform/records.h"

namespace ruxtest {

// Every field of the 352 bytes, each with its own EXPECT; `where` prefixes the messages.
void expectSameRecord(const SoundFormatRecord& actual, const SoundFormatRecord& expected, const char* where = "");

}  // namespace ruxtest
