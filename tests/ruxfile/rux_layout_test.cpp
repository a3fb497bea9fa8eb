// The RUX layout layer: header bytes, the two rejections, unit conversions, labels, and the
// format record that a header fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ids.h"
#include "ruxfile/format_record.h"
#include "ruxfile/rux_layout.h"

namespace {

using namespace rux;

RuxHeader fullHeader() {
    RuxHeader header;
    header.headerSize = 356;
    header.version = 3;
    header.frameRate = 44100;
    header.bitRate = 128000;
    header.auxValue = 7;
    header.frameCount = 441000;
    header.rangeStart = kRuxNoRange;
    header.rangeEnd = 5000;
    header.bytesPerSample = 2;
    header.channelCount = 2;
    std::memcpy(header.magic, kRuxMagic, 4);
    header.codecClassId = kClassId_AudioDecoder;
    std::strcpy(header.notice, "made by a test");
    header.anchorCount = 1;
    return header;
}

TEST(RuxLayout, HeaderBytesAreBigEndianAtTheirOffsets) {
    uint8_t bytes[kRuxHeaderBufferSize];
    encodeRuxHeader(fullHeader(), bytes);
    const uint8_t start[] = {0, 0, 1, 0x64, 0, 0, 0, 3, 0, 0, 0xAC, 0x44, 0, 1, 0xF4, 0};
    EXPECT_EQ(std::memcmp(bytes, start, sizeof start), 0);
    const uint8_t ranges[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x13, 0x88, 0, 2, 0, 2, 'K', 'W', 'O', 'B'};
    EXPECT_EQ(std::memcmp(bytes + 24, ranges, sizeof ranges), 0);
    const uint8_t codec[] = {0x5A, 0x08, 0xCD, 0x40, 0x53, 0x5B, 0x11, 0xD0,
                             0xA8, 0xBB, 0x00, 0xA0, 0xC9, 0x00, 0x8A, 0x48};
    EXPECT_EQ(std::memcmp(bytes + 40, codec, sizeof codec), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 64), "made by a test");
    EXPECT_EQ(loadBE32(bytes + 320), 1u);

    RuxHeader back = decodeRuxHeader(bytes, sizeof bytes);
    EXPECT_EQ(back.headerSize, 356u);
    EXPECT_EQ(back.codecClassId, kClassId_AudioDecoder);
    EXPECT_EQ(back.anchorCount, 1u);
    EXPECT_EQ(back.dataOffset(), 360u);
}

TEST(RuxLayout, SixteenBitFieldsReadBackSigned) {
    RuxHeader header = fullHeader();
    header.bytesPerSample = static_cast<int16_t>(0x8000);
    header.channelCount = static_cast<int16_t>(0xFFFF);
    uint8_t bytes[kRuxHeaderBufferSize];
    encodeRuxHeader(header, bytes);
    RuxHeader back = decodeRuxHeader(bytes, sizeof bytes);
    EXPECT_EQ(back.bytesPerSample, -32768);
    EXPECT_EQ(back.channelCount, -1);
}

TEST(RuxLayout, OnlyTheTwoRejectionsApply) {
    struct Case {
        uint32_t version;
        uint32_t headerSize;
        bool magic;
        Status expected;
    } cases[] = {
        {2, 36, false, kVoraStatus_Ok},          {2, 40, false, kVoraStatus_BadHeader},
        {0, 36, false, kVoraStatus_Ok},          {1, 0, true, kVoraStatus_BadHeader},
        {3, 320, true, kVoraStatus_Ok},          {3, 320, false, kVoraStatus_BadHeader},
        {3, 999999, true, kVoraStatus_Ok},       {0xFFFFFFFF, 320, false, kVoraStatus_BadHeader},
        {0xFFFFFFFF, 320, true, kVoraStatus_Ok},
    };
    for (const Case& c : cases) {
        RuxHeader header;
        header.version = c.version;
        header.headerSize = c.headerSize;
        if (c.magic) std::memcpy(header.magic, kRuxMagic, 4);
        EXPECT_EQ(validateRuxHeader(header), c.expected) << "version " << c.version << " size " << c.headerSize;
    }
}

TEST(RuxLayout, ShortHeaderDecodesItsFirst36BytesOnly) {
    uint8_t bytes[kRuxHeaderBufferSize];
    RuxHeader header = fullHeader();
    header.version = 2;
    header.headerSize = 36;
    encodeRuxHeader(header, bytes);
    RuxHeader back = decodeRuxHeader(bytes, sizeof bytes);
    EXPECT_TRUE(back.isShort());
    EXPECT_EQ(back.frameRate, 44100u);
    EXPECT_EQ(back.anchorCount, 0u);
    EXPECT_EQ(back.dataOffset(), 40u);
}

TEST(RuxLayout, AnchorTimesConvertWithoutOverflowAndTruncate) {
    EXPECT_EQ(anchorTimeMs(1000, 22050), 45u);
    EXPECT_EQ(anchorFrameStart(45, 22050), 992u);
    EXPECT_EQ(anchorTimeMs(2200000, 22050), 99773u);     // 2.2e9 is beyond signed 32 bits
    EXPECT_EQ(anchorFrameStart(100000, 44100), 4410000u);  // 4.41e9 is beyond 32 bits
    EXPECT_EQ(anchorTimeMs(44100, 44100), 1000u);
    EXPECT_EQ(anchorTimeMs(0xFFFFFFFFu, 1), 4294966296u);   // the quotient is kept in 32 bits
}

TEST(RuxLayout, RatesAndRangesConvert) {
    EXPECT_EQ(bitRateFromByteRate(16000), 128000u);
    EXPECT_EQ(bitRateFromByteRate(0x40000000), 0u);  // modulo 2^32
    EXPECT_EQ(byteRateFromBitRate(128000), 16000);
    EXPECT_EQ(byteRateFromBitRate(0xFFFFFFFFu), 0x1FFFFFFF);
    EXPECT_EQ(storedRange(0), 0xFFFFFFFFu);
    EXPECT_EQ(storedRange(5000), 5000u);
    EXPECT_EQ(rangeFromStored(0xFFFFFFFFu), 0);
    EXPECT_EQ(rangeFromStored(5000), 5000);
}

TEST(RuxLayout, LabelsKeepTheirFirst32Bytes) {
    uint8_t field[kRuxLabelSize];
    char text[kRuxLabelSize + 1];
    storeLabel(field, "intro");
    EXPECT_EQ(std::memcmp(field, "intro\0\0\0", 8), 0);
    EXPECT_EQ(field[31], 0);
    const char* exactly32 = "0123456789abcdef0123456789ABCDEF";
    storeLabel(field, exactly32);
    EXPECT_EQ(std::memcmp(field, exactly32, 32), 0);  // no terminator
    loadLabel(field, text);
    EXPECT_STREQ(text, exactly32);
    storeLabel(field, "0123456789abcdef0123456789ABCDEFghijklmn");  // 40 characters
    loadLabel(field, text);
    EXPECT_STREQ(text, exactly32);
}

TEST(FormatRecord, ConvertHandlesNonFiniteAndHugeValues) {
    EXPECT_EQ(convertToField(176400.9), 176400);
    EXPECT_EQ(convertToField(-2.5), -2);
    EXPECT_EQ(convertToField(4294967296.0 + 5), 5);  // low 32 bits
    EXPECT_EQ(convertToField(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(convertToField(std::nan("")), 0);
    EXPECT_EQ(convertToField(9223372036854775808.0), 0);
    EXPECT_EQ(convertToField(-9223372036854775808.0), 0);
    EXPECT_EQ(convertToField(9223372036854774784.0), -1024);  // 2^63 - 1024: its low 32 bits
}

TEST(FormatRecord, FilledFromAHeader) {
    RuxHeader header = fullHeader();
    header.headerSize = 320;
    header.anchorCount = 0;
    header.frameCount = 441000;
    header.rangeStart = 1000;
    header.rangeEnd = kRuxNoRange;
    SoundFormatRecord record;
    std::memset(&record, 0xCD, sizeof record);
    fillFormatRecord(header, 324 + 441000, &record);
    EXPECT_EQ(record.dataOffset, 324);
    EXPECT_EQ(record.dataLength, 441000);
    EXPECT_EQ(record.dataEnd, 441000);
    EXPECT_EQ(record.auxValue, 7);
    EXPECT_EQ(record.frameEnd, 441000);
    EXPECT_EQ(record.frameCount, 441000);
    EXPECT_EQ(record.byteRate, 16000);
    EXPECT_TRUE(record.compressorId.isNull());
    EXPECT_EQ(record.bitsPerSample, 0);
    EXPECT_EQ(record.bytesPerFrame, 4);
    EXPECT_EQ(record.sampleType, kSampleType_RUX);
    EXPECT_EQ(record.sampleType.word(0), 0x4A3C7E60u);
    EXPECT_EQ(record.sampleType.word(1), 0x11D040D3u);
    EXPECT_EQ(record.sampleType.word(2), 0x454483A1u);
    EXPECT_EQ(record.sampleType.word(3), 0x00005453u);
    EXPECT_EQ(record.compressorData.rux.compressedLength, 441000);
    EXPECT_EQ(record.compressorData.rux.storedRangeStart, 1000u);
    EXPECT_EQ(record.compressorData.rux.storedRangeEnd, 0u);
    // Xs = 1000 x 441000 x 44100 / 441000 = 44100000.
    EXPECT_EQ(record.rangeStartFrames, 44100);
    EXPECT_EQ(record.rangeStartBytes, 176400);
    EXPECT_EQ(record.rangeEndFrames, 0);
    EXPECT_EQ(record.rangeEndBytes, 0);
    for (size_t i = 12; i < sizeof record.compressorData.bytes; ++i) ASSERT_EQ(record.compressorData.bytes[i], 0);
}

TEST(FormatRecord, EdgeValues) {
    RuxHeader header = fullHeader();
    header.headerSize = 320;
    header.rangeStart = 1000;
    header.rangeEnd = 2000;
    header.frameCount = 0;  // infinite quotients convert to 0
    SoundFormatRecord record;
    fillFormatRecord(header, 1324, &record);
    EXPECT_EQ(record.rangeStartBytes, 0);
    EXPECT_EQ(record.rangeStartFrames, 0);
    EXPECT_EQ(record.rangeEndBytes, 0);
    EXPECT_EQ(record.rangeEndFrames, 0);
    EXPECT_EQ(record.compressorData.rux.storedRangeStart, 1000u);

    header.bytesPerSample = static_cast<int16_t>(0xFFFF);
    header.channelCount = 2;
    header.bitRate = 0xFFFFFFFFu;
    fillFormatRecord(header, 100, &record);  // a stream shorter than its header says
    EXPECT_EQ(record.bytesPerSample, -1);
    EXPECT_EQ(record.bytesPerFrame, -2);
    EXPECT_EQ(record.byteRate, 0x1FFFFFFF);
    EXPECT_EQ(record.dataLength, 100 - 324);
}

}  // namespace
