// The RUX layout layer: header bytes, the two rejections, unit conversions, labels, and the
// format record that a header fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ids.h"
#include "ruxfile/format_record.h"
#include "ruxfile/rux_layout.h"
#include "tests/support/rux_bytes.h"

namespace {

using namespace rux;

// Takes headers to bytes and back, and checks validation, unit conversions, label fields and the
// format record derived from a header. Several tests start from this one sample header and change
// just the fields they are about, so a new value here shifts expected bytes and numbers in those
// tests. The table test instead fills its headers from RuxFileBytes and compares the encoder with
// that separate builder. The format record tests come last and rest on the same conversions, with
// convertToField deciding what an infinite or huge quotient becomes.
RuxHeader fullHeader() {
    RuxHeader header;
    // 320 + 36 x 1: the size covers the anchor table, so it has to agree with the anchorCount of 1
    // set below.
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
    // Header size 356 is 0x164, version 3, frame rate 44100 is 0xAC44 and bit rate 128000 is
    // 0x1F400, four bytes each.
    const uint8_t start[] = {0, 0, 1, 0x64, 0, 0, 0, 3, 0, 0, 0xAC, 0x44, 0, 1, 0xF4, 0};
    EXPECT_EQ(std::memcmp(bytes, start, sizeof start), 0);
    // From byte 24: the absent range start as all ones, 5000 as 0x1388, the two 16-bit fields,
    // then the magic at byte 36.
    const uint8_t ranges[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x13, 0x88, 0, 2, 0, 2, 'K', 'W', 'O', 'B'};
    EXPECT_EQ(std::memcmp(bytes + 24, ranges, sizeof ranges), 0);
    // The id's first three parts are stored high byte first, as in its printed form, and its last
    // eight bytes in plain order. A raw copy of a Guid from a little-endian machine's memory would
    // not match.
    const uint8_t codec[] = {0x5A, 0x08, 0xCD, 0x40, 0x53, 0x5B, 0x11, 0xD0,
                             0xA8, 0xBB, 0x00, 0xA0, 0xC9, 0x00, 0x8A, 0x48};
    EXPECT_EQ(std::memcmp(bytes + 40, codec, sizeof codec), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 64), "made by a test");
    EXPECT_EQ(loadBE32(bytes + 320), 1u);

    RuxHeader back = decodeRuxHeader(bytes, sizeof bytes);
    EXPECT_EQ(back.headerSize, 356u);
    EXPECT_EQ(back.codecClassId, kClassId_AudioDecoder);
    EXPECT_EQ(back.anchorCount, 1u);
    // The data begins four bytes past the header size: 356 + 4 = 360.
    EXPECT_EQ(back.dataOffset(), 360u);
}

// Headers written by the layout table and by the tests' own byte-by-byte builder must agree on
// every byte, and the table must read the builder's bytes back: an offset or a piece out of
// place in any loop over the table shows here.
TEST(RuxLayout, TheTableAgreesByteForByteWithAnIndependentBuilder) {
    struct Case {
        const char* name;
        ruxtest::RuxFileBytes file;
    };
    auto withAnchors = [] {
        ruxtest::RuxFileBytes file;
        // The labels cover three cases: shorter than the field, 40 characters cut to 32, and
        // empty. The second time has all bits set.
        file.anchors = {{1000, "one second"}, {0xFFFFFFFFu, std::string(40, 'L')}, {0, ""}};
        return file;
    };
    // Sets headerSize and anchorCount outright, so neither is derived from the empty anchor list.
    // The notice of 256 characters fills its field and leaves no room for a terminator.
    auto extreme = [] {
        ruxtest::RuxFileBytes file;
        file.version = 0xFFFFFFFFu;
        file.headerSize = 0xFFFFFFFFu;
        file.frameRate = 0xFFFFFFFFu;
        file.bitRate = 0xFFFFFFF8u;
        file.auxValue = 0x80000000u;
        file.frameCount = 0x7FFFFFFFu;
        file.rangeStart = 0;
        file.rangeEnd = 0xFFFFFFFEu;
        file.bytesPerSample = 0x8000;
        file.channelCount = 0xFFFF;
        file.anchorCount = 0xFFFFFFFFu;
        file.notice = std::string(256, 'n');
        return file;
    };
    auto shortHeader = [](uint32_t version) {
        ruxtest::RuxFileBytes file;
        file.version = version;
        file.frameRate = 8000;
        // Four different bytes, so that a swapped order shows.
        file.bitRate = 0x01020304u;
        file.frameCount = 0xA0B0C0D0u;
        file.bytesPerSample = 0x7FFF;
        return file;
    };
    const Case cases[] = {
        {"full, no anchors", ruxtest::RuxFileBytes{}},
        {"full, three anchors", withAnchors()},
        {"full, extreme values", extreme()},
        {"short, version 0", shortHeader(0)},
        {"short, version 2", shortHeader(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> built = c.file.build();
        const bool isShort = c.file.version <= kRuxLastShortVersion;

        RuxHeader header;
        // Without an explicit size a short header gets 36 and a full one 320 plus 36 for each
        // anchor: three anchors give 428.
        header.headerSize = c.file.headerSize.value_or(isShort ? 36 : 320 + 36 * static_cast<uint32_t>(c.file.anchors.size()));
        header.version = c.file.version;
        header.frameRate = c.file.frameRate;
        header.bitRate = c.file.bitRate;
        header.auxValue = c.file.auxValue;
        header.frameCount = c.file.frameCount;
        header.rangeStart = c.file.rangeStart;
        header.rangeEnd = c.file.rangeEnd;
        header.bytesPerSample = static_cast<int16_t>(c.file.bytesPerSample);
        header.channelCount = static_cast<int16_t>(c.file.channelCount);
        std::memcpy(header.magic, c.file.magic.data(), 4);
        header.codecClassId = kClassId_AudioDecoder;
        // Copied by length, since a notice that fills the field has no terminator to stop at.
        std::memcpy(header.notice, c.file.notice.data(), std::min<size_t>(c.file.notice.size(), kRuxNoticeSize));
        header.anchorCount = c.file.anchorCount.value_or(static_cast<uint32_t>(c.file.anchors.size()));

        uint8_t image[kRuxHeaderBufferSize];
        encodeRuxHeader(header, image);
        // A short header is defined only up to byte 36; what the image holds after that need not
        // match the file.
        const size_t compared = isShort ? kRuxShortHeaderSize : kRuxHeaderBufferSize;
        ASSERT_GE(built.size(), compared);
        EXPECT_EQ(std::vector<uint8_t>(image, image + compared), std::vector<uint8_t>(built.begin(), built.begin() + compared));

        // The anchor entries, as the layout layer writes them.
        for (size_t i = 0; i < c.file.anchors.size(); ++i) {
            uint8_t entry[kRuxAnchorEntrySize];
            storeBE32(entry, c.file.anchors[i].timeMs);
            storeLabel(entry + 4, c.file.anchors[i].label.c_str());
            // Entry 2, for example, starts at 324 + 2 x 36 = 396.
            const size_t at = kRuxAnchorTableOffset + i * kRuxAnchorEntrySize;
            EXPECT_EQ(std::vector<uint8_t>(entry, entry + kRuxAnchorEntrySize),
                      std::vector<uint8_t>(built.begin() + at, built.begin() + at + kRuxAnchorEntrySize))
                << "anchor " << i;
        }

        // Read back from the builder's bytes: the same header, encoded again, gives the same bytes.
        const RuxHeader back = decodeRuxHeader(built.data(), built.size());
        EXPECT_EQ(back.frameCount, header.frameCount);
        EXPECT_EQ(back.bytesPerSample, header.bytesPerSample);
        uint8_t again[kRuxHeaderBufferSize];
        encodeRuxHeader(back, again);
        // Limited to the compared bytes because decoding a short header does not bring back the
        // later fields.
        EXPECT_EQ(std::memcmp(again, image, compared), 0);
        if (isShort) {
            EXPECT_EQ(back.anchorCount, 0u) << "a short header has no anchor count";
        }
        if (!isShort) {
            EXPECT_EQ(back.codecClassId, kClassId_AudioDecoder);
        }
    }
}

// The reader's and the writer's pieces cover each part of the header once, in order, and the
// three parts together cover the 324 bytes: a stream that took them in turn holds the image.
TEST(RuxLayout, ThePiecesOfEveryPartFollowOneAnother) {
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "the reader's pieces" : "the writer's pieces");
        uint32_t next = 0;
        std::vector<uint32_t> sizes;
        for (RuxHeaderPart part : {RuxHeaderPart::Short, RuxHeaderPart::Magic, RuxHeaderPart::Full}) {
            // The flag selects the reader's or the writer's split of the same bytes. Each offset
            // must equal the end of the piece before it, so a gap, an overlap or a wrong order
            // fails at once.
            forEachHeaderPiece(part, reads, [&](uint32_t offset, uint32_t size) {
                EXPECT_EQ(offset, next);
                next = offset + size;
                sizes.push_back(size);
            });
            if (part == RuxHeaderPart::Short) {
                EXPECT_EQ(next, kRuxShortHeaderSize);
            }
        }
        EXPECT_EQ(next, kRuxHeaderBufferSize);
        // The codec class id in its four pieces, and the reserved bytes as each side splits them.
        const std::vector<uint32_t> reserved = reads ? std::vector<uint32_t>{1, 1, 2, 4} : std::vector<uint32_t>{4, 4};
        // Pieces 0 to 9 are the short header (eight of 4 bytes, two of 2) and piece 10 is the
        // magic, so the codec class id starts at index 11. Its four pieces end at index 14 and the
        // reserved ones follow. A piece added earlier in the table moves these indexes.
        const std::vector<uint32_t> afterMagic(sizes.begin() + 11, sizes.begin() + 15 + reserved.size());
        std::vector<uint32_t> expected = {4, 2, 2, 8};
        expected.insert(expected.end(), reserved.begin(), reserved.end());
        EXPECT_EQ(afterMagic, expected);
    }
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
    // The source has one anchor, so the anchor count of 0 after decoding shows that the field was
    // not taken over.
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
    // 1000 x 1000 / 22050 is 45.35, cut to 45. Going back, 45 x 22050 / 1000 is 992.25, cut to
    // 992, so a round trip can lose a few frames.
    EXPECT_EQ(anchorTimeMs(1000, 22050), 45u);
    EXPECT_EQ(anchorFrameStart(45, 22050), 992u);
    EXPECT_EQ(anchorTimeMs(2200000, 22050), 99773u);     // 2.2e9 is beyond signed 32 bits
    EXPECT_EQ(anchorFrameStart(100000, 44100), 4410000u);  // 4.41e9 is beyond 32 bits
    EXPECT_EQ(anchorTimeMs(44100, 44100), 1000u);
    // The product is 4294967295000, and its low 32 bits are 2^32 - 1000.
    EXPECT_EQ(anchorTimeMs(0xFFFFFFFFu, 1), 4294966296u);   // the quotient is kept in 32 bits
}

TEST(RuxLayout, RatesAndRangesConvert) {
    EXPECT_EQ(bitRateFromByteRate(16000), 128000u);
    // Eight times 2^30 is 2^33, which leaves nothing in the low 32 bits.
    EXPECT_EQ(bitRateFromByteRate(0x40000000), 0u);  // modulo 2^32
    EXPECT_EQ(byteRateFromBitRate(128000), 16000);
    EXPECT_EQ(byteRateFromBitRate(0xFFFFFFFFu), 0x1FFFFFFF);
    // Zero means no range in memory and all ones means it in the file, so the two are exchanged on
    // the way in and out.
    EXPECT_EQ(storedRange(0), 0xFFFFFFFFu);
    EXPECT_EQ(storedRange(5000), 5000u);
    EXPECT_EQ(rangeFromStored(0xFFFFFFFFu), 0);
    EXPECT_EQ(rangeFromStored(5000), 5000);
}

TEST(RuxLayout, LabelsKeepTheirFirst32Bytes) {
    uint8_t field[kRuxLabelSize];
    // One byte more than the field, because loadLabel adds the terminator that a full label lacks
    // in the file.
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
    // Fractions are cut toward zero, for negative values too.
    EXPECT_EQ(convertToField(176400.9), 176400);
    EXPECT_EQ(convertToField(-2.5), -2);
    EXPECT_EQ(convertToField(4294967296.0 + 5), 5);  // low 32 bits
    EXPECT_EQ(convertToField(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(convertToField(std::nan("")), 0);
    // 2^63 is just past the signed 64-bit range and gives 0, while the last line's value, the
    // largest double below it, still converts and keeps its low 32 bits.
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
    // Filled with a pattern first, so a field that fillFormatRecord leaves unwritten cannot pass
    // as zero, above all in the tail checked at the end.
    std::memset(&record, 0xCD, sizeof record);
    fillFormatRecord(header, 324 + 441000, &record);
    EXPECT_EQ(record.dataOffset, 324);
    // The stream length less the data offset: 441324 - 324.
    EXPECT_EQ(record.dataLength, 441000);
    EXPECT_EQ(record.dataEnd, 441000);
    EXPECT_EQ(record.auxValue, 7);
    EXPECT_EQ(record.frameEnd, 441000);
    EXPECT_EQ(record.frameCount, 441000);
    EXPECT_EQ(record.byteRate, 16000);
    EXPECT_TRUE(record.compressorId.isNull());
    EXPECT_EQ(record.bitsPerSample, 0);
    // Bytes per sample times channels: 2 x 2.
    EXPECT_EQ(record.bytesPerFrame, 4);
    EXPECT_EQ(record.sampleType, kSampleType_RUX);
    EXPECT_EQ(record.sampleType.word(0), 0x4A3C7E60u);
    // Each word is read little-endian from the id, so the printed parts 40D3 and 11D0 share this
    // word with the later one in the high half.
    EXPECT_EQ(record.sampleType.word(1), 0x11D040D3u);
    EXPECT_EQ(record.sampleType.word(2), 0x454483A1u);
    EXPECT_EQ(record.sampleType.word(3), 0x00005453u);
    EXPECT_EQ(record.compressorData.rux.compressedLength, 441000);
    EXPECT_EQ(record.compressorData.rux.storedRangeStart, 1000u);
    EXPECT_EQ(record.compressorData.rux.storedRangeEnd, 0u);
    // Xs = 1000 x 441000 x 44100 / 441000 = 44100000.
    EXPECT_EQ(record.rangeStartFrames, 44100);
    // 44100 frames of 4 bytes each. The start of 1000 is in milliseconds, so it is one second at
    // 44100 frames a second.
    EXPECT_EQ(record.rangeStartBytes, 176400);
    EXPECT_EQ(record.rangeEndFrames, 0);
    EXPECT_EQ(record.rangeEndBytes, 0);
    // The three rux fields checked above take the first 12 bytes; the rest of the union must be
    // zero.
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
    // The stored range is copied from the header and does not pass through the division, so it
    // survives a frame count of 0.
    EXPECT_EQ(record.compressorData.rux.storedRangeStart, 1000u);

    header.bytesPerSample = static_cast<int16_t>(0xFFFF);
    header.channelCount = 2;
    header.bitRate = 0xFFFFFFFFu;
    fillFormatRecord(header, 100, &record);  // a stream shorter than its header says
    EXPECT_EQ(record.bytesPerSample, -1);
    // The sign is carried through: -1 x 2 channels.
    EXPECT_EQ(record.bytesPerFrame, -2);
    EXPECT_EQ(record.byteRate, 0x1FFFFFFF);
    // The negative length -224 is kept as it is, not raised to 0.
    EXPECT_EQ(record.dataLength, 100 - 324);
}

}  // namespace
