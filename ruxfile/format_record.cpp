/*
 * Turns a decoded RUX header and the end position of its stream into a sound format record.
 * fillFormatRecord() copies or converts the header's values, then runs both stored range positions
 * through deriveRange(), which relies on convertToField() to bring its doubles into 32-bit fields.
 * The order matters: the derived ranges read the length, rates and frame size already placed in
 * the record.
 */
#include "ruxfile/format_record.h"

#include <cmath>
#include <cstring>

#include "platform/ids.h"

namespace rux {

// Keeps the low 32 bits instead of saturating: 4294967301.0 (2^32 + 5) gives 5, and -1.9 gives -1.
int32_t convertToField(double v) {
    // 2^63: the first magnitude that a 64-bit signed integer cannot hold.
    constexpr double kLimit = 9223372036854775808.0;
    // Casting a double outside the 64-bit range, or a NaN, is undefined behaviour, so such values
    // leave here first.
    if (!std::isfinite(v) || std::fabs(v) >= kLimit) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v))));
}

// Stored 1000, length 4180, rate and count 44100, 4 bytes per frame: x is 4180000, so bytes are
// 16720 and frames 4180. A frameCount of 0 makes x infinite or NaN, and both fields become 0.
DerivedRange deriveRange(double stored, int32_t length, int32_t frameRate, int32_t frameCount, int32_t bytesPerFrame) {
    // Regrouping can change the rounding, and the truncation that follows can turn that into a
    // result off by one.
    const double x = ((stored * static_cast<double>(length)) * static_cast<double>(frameRate)) /
                     static_cast<double>(frameCount);
    return {convertToField((static_cast<double>(bytesPerFrame) * x) * 0.001), convertToField(x * 0.001)};
}

void fillFormatRecord(const RuxHeader& header, uint32_t streamEnd, SoundFormatRecord* record) {
    std::memset(record, 0, sizeof *record);
    const uint32_t dataOffset = static_cast<uint32_t>(header.dataOffset());
    record->dataOffset = static_cast<int32_t>(dataOffset);
    // Unsigned subtraction wraps where signed could overflow; an end of 4504 with data at 324
    // gives 4180.
    record->dataLength = static_cast<int32_t>(streamEnd - dataOffset);
    record->reserved = 0;
    record->auxValue = static_cast<int32_t>(header.auxValue);
    // The marker 0xFFFFFFFF becomes 0 here, so the stored range words in compressorData hold 0
    // too, not the marker.
    const int32_t rangeStart = rangeFromStored(header.rangeStart);
    const int32_t rangeEnd = rangeFromStored(header.rangeEnd);
    record->dataEnd = record->dataLength;
    record->frameEnd = static_cast<int32_t>(header.frameCount);
    record->frameCount = static_cast<int32_t>(header.frameCount);
    record->frameRate = static_cast<int32_t>(header.frameRate);
    record->byteRate = byteRateFromBitRate(header.bitRate);
    record->compressorId = kNullGuid;
    record->bitsPerSample = 0;
    record->bytesPerSample = header.bytesPerSample;
    record->channelCount = header.channelCount;
    // Multiplied unsigned because a signed overflow would be undefined.
    record->bytesPerFrame =
        static_cast<int32_t>(static_cast<uint32_t>(record->bytesPerSample) * static_cast<uint32_t>(record->channelCount));
    record->sampleType = kSampleType_RUX;
    record->compressorData.rux.compressedLength = record->dataLength;
    record->compressorData.rux.storedRangeStart = static_cast<uint32_t>(rangeStart);
    record->compressorData.rux.storedRangeEnd = static_cast<uint32_t>(rangeEnd);

    // Every integer taken as signed 32-bit.
    const DerivedRange start = deriveRange(static_cast<double>(rangeStart), record->dataLength, record->frameRate,
                                           record->frameCount, record->bytesPerFrame);
    const DerivedRange end = deriveRange(static_cast<double>(rangeEnd), record->dataLength, record->frameRate,
                                         record->frameCount, record->bytesPerFrame);
    record->rangeStartBytes = start.bytes;
    record->rangeStartFrames = start.frames;
    record->rangeEndBytes = end.bytes;
    record->rangeEndFrames = end.frames;
}

}  // namespace rux
