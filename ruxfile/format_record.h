// The sound format record as the RUX reader fills it from a header, and the one conversion of a
// double result into a 32-bit field that the derived range fields use.
#pragma once

#include <cstdint>

#include "platform/records.h"
#include "ruxfile/rux_layout.h"

namespace rux {

// v truncated toward zero to 64 bits, reduced to its low 32 bits; a v that is not finite, or whose
// magnitude is 2^63 or more, gives 0.
int32_t convertToField(double v);

// The marked range of a record in bytes and in frames, from a stored range position, in double
// precision and exactly this grouping:
//   X = ((stored x length) x frameRate) / frameCount
//   bytes = convert((bytesPerFrame x X) x 0.001), frames = convert(X x 0.001)
struct DerivedRange {
    int32_t bytes;
    int32_t frames;
};
DerivedRange deriveRange(double stored, int32_t length, int32_t frameRate, int32_t frameCount, int32_t bytesPerFrame);

// Fills `record` from a RUX header and the end position of its stream: data offset and length,
// the header's values, the RUX sample type, the three RUX words of compressorData and the derived
// range fields. The data length is the stream's end minus the data offset, in 32 bits.
void fillFormatRecord(const RuxHeader& header, uint32_t streamEnd, SoundFormatRecord* record);

}  // namespace rux
