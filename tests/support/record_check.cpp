/*
 * Compares two sound format records through non-fatal expectations, so one run reports each
 * difference instead of stopping at the first. Most fields go through a local macro, the two
 * identifiers are compared as text, and the tail of the compressor data is compared as raw bytes.
 */
#include "tests/support/record_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ruxtest {

void expectSameRecord(const SoundFormatRecord& actual, const SoundFormatRecord& expected, const char* where) {
// The # operator turns the argument into text, so with `where` set to "read" a wrong length is
// reported as "read dataLength".
#define RUX_EXPECT_FIELD(field) EXPECT_EQ(actual.field, expected.field) << where << " " #field
    RUX_EXPECT_FIELD(dataOffset);
    RUX_EXPECT_FIELD(dataLength);
    RUX_EXPECT_FIELD(reserved);
    RUX_EXPECT_FIELD(auxValue);
    RUX_EXPECT_FIELD(rangeStartBytes);
    RUX_EXPECT_FIELD(rangeStartFrames);
    RUX_EXPECT_FIELD(rangeEndBytes);
    RUX_EXPECT_FIELD(rangeEndFrames);
    RUX_EXPECT_FIELD(dataEnd);
    RUX_EXPECT_FIELD(frameEnd);
    RUX_EXPECT_FIELD(frameCount);
    RUX_EXPECT_FIELD(frameRate);
    RUX_EXPECT_FIELD(byteRate);
    EXPECT_EQ(actual.compressorId.toString(), expected.compressorId.toString()) << where << " compressorId";
    RUX_EXPECT_FIELD(bitsPerSample);
    RUX_EXPECT_FIELD(bytesPerSample);
    RUX_EXPECT_FIELD(channelCount);
    RUX_EXPECT_FIELD(bytesPerFrame);
    EXPECT_EQ(actual.sampleType.toString(), expected.sampleType.toString()) << where << " sampleType";
    RUX_EXPECT_FIELD(compressorData.rux.compressedLength);
    RUX_EXPECT_FIELD(compressorData.rux.storedRangeStart);
    RUX_EXPECT_FIELD(compressorData.rux.storedRangeEnd);
#undef RUX_EXPECT_FIELD
    // A count of bytes, not of words: the three words checked by name above fill bytes 0 to 11, so
    // memcmp starts at byte 12 and leaves them out.
    constexpr size_t kRuxWords = 12;
    EXPECT_EQ(std::memcmp(actual.compressorData.bytes + kRuxWords, expected.compressorData.bytes + kRuxWords,
                          sizeof actual.compressorData.bytes - kRuxWords),
              0)
        << where << " compressorData after the three RUX words";
}

}  // namespace ruxtest
