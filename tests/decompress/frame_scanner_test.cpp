// MpegBitReader and ScanFrameHeader: header decoding and frame lengths over MPEG-1, MPEG-2 and
// MPEG 2.5, Layers I to III; rejected headers and where the search resumes; junk and the
// preceding-zero-bit rule; check mode; in-buffer seeks; positions past 256 MiB.
#include <gtest/gtest.h>

#include "decompress/frame_scanner.h"
#include "decompress/mpeg_bit_reader.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::append;
using ruxtest::frameBytes;
using ruxtest::frameRun;
using ruxtest::HeaderFields;
using ruxtest::openMemoryStream;
using rux::MpegBitReader;
using rux::MpegFrameHeader;
using rux::ScanFrameHeader;

class FrameScannerTest : public ruxtest::HostTest {};

struct KnownFrame {
    const char* name;
    HeaderFields fields;
    int isMpeg25, mpegId, layer;
    double sampleRateKHz;
    int bitrateKbps;
    uint32_t samplesPerFrame;
    uint32_t lengthBytes;  // from the standards' formula, worked by hand
};

// {mpegBits, layerCode, protection, bitrateIndex, sampleRateIndex, padding, mode}
const KnownFrame kKnownFrames[] = {
    {"mpeg1_l3_128k_44k1", {3, 1, 1, 9, 0, 0, 0}, 0, 1, 3, 44.1, 128, 1152, 417},        // 16 x 26.12 = 417.96
    {"mpeg1_l3_128k_44k1_padded", {3, 1, 1, 9, 0, 1, 0}, 0, 1, 3, 44.1, 128, 1152, 418},
    {"mpeg1_l1_32k_32k", {3, 3, 1, 1, 2, 0, 0}, 0, 1, 1, 32.0, 32, 384, 48},             // 1 x 12 slots of 4 bytes
    {"mpeg1_l1_448k_44k1_padded", {3, 3, 1, 14, 0, 1, 0}, 0, 1, 1, 44.1, 448, 384, 488}, // (121 + 1) x 4
    {"mpeg1_l2_192k_48k", {3, 2, 1, 10, 1, 0, 0}, 0, 1, 2, 48.0, 192, 1152, 576},
    {"mpeg1_l3_320k_32k_crc", {3, 1, 0, 14, 2, 0, 3}, 0, 1, 3, 32.0, 320, 1152, 1440},
    {"mpeg2_l3_24k_24k", {2, 1, 1, 3, 1, 0, 3}, 0, 0, 3, 24.0, 24, 576, 72},
    {"mpeg2_l2_160k_22k05", {2, 2, 1, 14, 0, 0, 0}, 0, 0, 2, 22.05, 160, 1152, 1044},   // 20 x 52.24 = 1044.9
    {"mpeg2_l1_256k_16k", {2, 3, 1, 14, 2, 0, 0}, 0, 0, 1, 16.0, 256, 384, 768},        // 8 x 24 slots
    {"mpeg25_l3_8k_8k", {0, 1, 1, 1, 2, 0, 3}, 1, 0, 3, 16.0, 8, 576, 72},              // F = 16 / 2
    {"mpeg25_l1_32k_11k025", {0, 3, 1, 1, 0, 0, 0}, 1, 0, 1, 22.05, 32, 384, 136},      // 34 slots
    {"mpeg25_with_id1_l3_128k", {1, 1, 1, 9, 0, 0, 0}, 1, 1, 3, 44.1, 128, 1152, 835},  // F = 44.1 / 2
};

TEST_F(FrameScannerTest, DecodesKnownHeadersAndTheirLengths) {
    for (const KnownFrame& known : kKnownFrames) {
        SCOPED_TRACE(known.name);
        std::vector<uint8_t> bytes = frameRun(known.fields, known.lengthBytes, 2);
        append(bytes, ruxtest::headerBytes(known.fields));
        auto stream = openMemoryStream(bytes);
        MpegBitReader reader(stream.get());
        MpegFrameHeader header{};
        ASSERT_EQ(ScanFrameHeader(reader, header, true), 0);
        EXPECT_EQ(header.isMpeg25, known.isMpeg25);
        EXPECT_EQ(header.mpegId, known.mpegId);
        EXPECT_EQ(header.layer, known.layer);
        EXPECT_EQ(header.hasCrc, known.fields.protection == 0 ? 1 : 0);
        EXPECT_EQ(header.bitrateIndex, known.fields.bitrateIndex);
        EXPECT_EQ(header.sampleRateIndex, known.fields.sampleRateIndex);
        EXPECT_EQ(header.paddingBit, known.fields.padding);
        EXPECT_EQ(header.mode, known.fields.mode);
        EXPECT_EQ(header.sampleRateKHz, known.sampleRateKHz);
        EXPECT_EQ(header.bitrateKbps, known.bitrateKbps);
        EXPECT_EQ(header.samplesPerFrame, known.samplesPerFrame);
        EXPECT_EQ(header.headerBitPos, 0);
        EXPECT_EQ(header.nextFrameBitPos, 8 * static_cast<int64_t>(known.lengthBytes));
        EXPECT_EQ(reader.bitPos(), 32);  // right after the header
        // The second frame is found where the first ends.
        ASSERT_TRUE(reader.SeekBit(header.nextFrameBitPos));
        ASSERT_EQ(ScanFrameHeader(reader, header, true), 0);
        EXPECT_EQ(header.headerBitPos, 8 * static_cast<int64_t>(known.lengthBytes));
    }
}

TEST_F(FrameScannerTest, ReadsEveryHeaderFieldInBitOrder) {
    // FF FB 93 FF: MPEG-1 Layer III, no CRC, bitrate 9, 44.1 kHz, padding, private, mode 3,
    // mode extension 3, copyright, original, emphasis 3.
    std::vector<uint8_t> bytes = {0xFF, 0xFB, 0x93, 0xFF};
    bytes.resize(418, 0);
    append(bytes, {0xFF, 0xFB, 0x90, 0x00});
    auto stream = openMemoryStream(bytes);
    MpegBitReader reader(stream.get());
    MpegFrameHeader header{};
    ASSERT_EQ(ScanFrameHeader(reader, header, true), 0);
    EXPECT_EQ(header.paddingBit, 1);
    EXPECT_EQ(header.privateBit, 1);
    EXPECT_EQ(header.mode, 3);
    EXPECT_EQ(header.modeExtension, 3);
    EXPECT_EQ(header.copyright, 1);
    EXPECT_EQ(header.originalCopy, 1);
    EXPECT_EQ(header.emphasis, 3);
    EXPECT_EQ(header.nextFrameBitPos, 418 * 8);
}

TEST_F(FrameScannerTest, SkipsInvalidHeadersAndResumesRightAfterThem) {
    const HeaderFields valid{3, 1, 1, 9, 1, 0, 0};  // 128k, 48 kHz: 384 bytes
    struct Case {
        const char* name;
        HeaderFields bad;
    } cases[] = {
        {"sampling_frequency_index_3", {3, 1, 1, 9, 3, 0, 0}},
        {"bitrate_index_0", {3, 1, 1, 0, 1, 0, 0}},
        {"bitrate_index_15", {3, 1, 1, 15, 1, 0, 0}},
        {"layer_code_0", {3, 0, 1, 9, 1, 0, 0}},
        {"layer_code_0_mpeg2", {2, 0, 1, 9, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = ruxtest::headerBytes(c.bad);  // 4 bytes, then the real frames
        append(bytes, frameRun(valid, 384, 2));
        for (bool check : {true, false}) {
            auto stream = openMemoryStream(bytes);
            MpegBitReader reader(stream.get());
            MpegFrameHeader header{};
            ASSERT_EQ(ScanFrameHeader(reader, header, check), 0);
            EXPECT_EQ(header.headerBitPos, 32);
        }
    }
}

TEST_F(FrameScannerTest, InCheckModeAHeaderWithoutSuccessorResumesTwoBytesPastItsEnd) {
    const HeaderFields f{3, 1, 1, 9, 0, 0, 0};  // 417 bytes
    std::vector<uint8_t> bytes(2000, 0);
    auto put = [&](size_t at) {
        std::vector<uint8_t> h = ruxtest::headerBytes(f);
        std::copy(h.begin(), h.end(), bytes.begin() + static_cast<long>(at));
    };
    put(0);          // A: its successor at 417 holds no sync
    put(4);          // D: inside A, with a successor at 421 (would be found if the search resumed at 4)
    put(421);        // E
    put(421 + 417);  // E's successor
    auto stream = openMemoryStream(bytes);
    MpegBitReader reader(stream.get());
    MpegFrameHeader header{};
    ASSERT_EQ(ScanFrameHeader(reader, header, true), 0);
    EXPECT_EQ(header.headerBitPos, 421 * 8);  // the search went on from 419, past D
}

TEST_F(FrameScannerTest, JunkBeforeTheFirstFrameAndThePrecedingZeroBitRule) {
    const HeaderFields f{3, 1, 1, 9, 1, 0, 0};  // 384 bytes
    struct Case {
        std::vector<uint8_t> junk;
        int64_t expectedByte;
    } cases[] = {
        {{}, 0},
        {{0x12, 0x34, 0x56}, 3},  // 0x56 ends in 0: accepted there
        {{0x12, 0x34, 0x57}, 3 + 384},  // 0x57 ends in 1: the sync right after it is not taken
        {{0x00, 0xFF}, 2 + 384},  // a run of 0xFF: only its first byte could match
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.junk;
        append(bytes, frameRun(f, 384, 3));
        auto stream = openMemoryStream(bytes);
        MpegBitReader reader(stream.get());
        MpegFrameHeader header{};
        ASSERT_EQ(ScanFrameHeader(reader, header, true), 0) << c.junk.size();
        EXPECT_EQ(header.headerBitPos, 8 * c.expectedByte) << c.junk.size();
    }
}

TEST_F(FrameScannerTest, TheLastFrameIsNeverAcceptedInCheckMode) {
    const HeaderFields f{3, 1, 1, 9, 1, 0, 0};
    auto stream = openMemoryStream(frameRun(f, 384, 2));
    MpegBitReader reader(stream.get());
    MpegFrameHeader header{};
    ASSERT_EQ(ScanFrameHeader(reader, header, true), 0);
    ASSERT_TRUE(reader.SeekBit(header.nextFrameBitPos));
    EXPECT_EQ(ScanFrameHeader(reader, header, true), kVoraStatus_EndOfData);
    EXPECT_EQ(header.headerBitPos, 384 * 8);  // the record keeps the last header decoded
    EXPECT_EQ(reader.bitPos(), 384 * 8);      // put back where the scan began
}

TEST_F(FrameScannerTest, WithoutCheckTheLastFrameIsFoundAndNextFrameBitPosIsKept) {
    const HeaderFields f{3, 1, 1, 9, 1, 0, 0};
    auto stream = openMemoryStream(frameRun(f, 384, 2));
    MpegBitReader reader(stream.get());
    MpegFrameHeader header{};
    header.nextFrameBitPos = 12345;
    ASSERT_EQ(ScanFrameHeader(reader, header, false), 0);
    EXPECT_EQ(header.nextFrameBitPos, 12345);
    ASSERT_TRUE(reader.SeekBit(384 * 8));
    ASSERT_EQ(ScanFrameHeader(reader, header, false), 0);
    EXPECT_EQ(header.headerBitPos, 384 * 8);
    EXPECT_EQ(ScanFrameHeader(reader, header, false), kVoraStatus_EndOfData);
}

TEST_F(FrameScannerTest, AnEmptyOrSyncLessStreamEndsTheScan) {
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>(5000, 0x00),
                                       std::vector<uint8_t>(5000, 0xFF)}) {
        auto stream = openMemoryStream(bytes);
        MpegBitReader reader(stream.get());
        MpegFrameHeader header{};
        EXPECT_EQ(ScanFrameHeader(reader, header, true), kVoraStatus_EndOfData);
        EXPECT_TRUE(reader.exhausted());
    }
}

// --- the bit reader

TEST_F(FrameScannerTest, ReadsBitsMostSignificantFirstAcrossBytes) {
    auto stream = openMemoryStream({0xA5, 0x3C, 0xFF, 0x01});
    MpegBitReader reader(stream.get());
    EXPECT_EQ(reader.ReadBit(), 1u);
    EXPECT_EQ(reader.ReadBits(3), 0x2u);        // 010
    EXPECT_EQ(reader.ReadBits(8), 0x53u);       // 0101 0011
    EXPECT_EQ(reader.ReadBits(20), 0xCFF01u);   // 1100 + FF + 01
    EXPECT_EQ(reader.bitPos(), 32);
    EXPECT_FALSE(reader.exhausted());
    EXPECT_EQ(reader.ReadBits(8), 0u);  // past the end: zeros
    EXPECT_TRUE(reader.exhausted());
    EXPECT_FALSE(reader.CheckSync(0, 8));  // fails once exhausted, even when the bits match
}

TEST_F(FrameScannerTest, ReadsAll32Bits) {
    auto stream = openMemoryStream({0xDE, 0xAD, 0xBE, 0xEF, 0x12});
    MpegBitReader reader(stream.get());
    EXPECT_EQ(reader.ReadBits(32), 0xDEADBEEFu);
    EXPECT_EQ(reader.ReadBits(8), 0x12u);
}

TEST_F(FrameScannerTest, InBufferSeeksMakeNoStreamCall) {
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    auto stream = openMemoryStream(bytes);
    MpegBitReader reader(stream.get());
    EXPECT_EQ(reader.ReadBits(8), 0u);  // fills 4096 bytes
    instrument().setLogging(true);
    ASSERT_TRUE(reader.SeekBit(8 * 4000));
    EXPECT_EQ(reader.ReadBits(8), static_cast<uint8_t>(4000 * 7));
    ASSERT_TRUE(reader.SeekBit(8 * 10));
    EXPECT_EQ(reader.ReadBits(8), static_cast<uint8_t>(10 * 7));
    EXPECT_TRUE(loggedOperations("IVoraByteStream").empty());
    // Exactly the end of the bytes held goes through the stream.
    ASSERT_TRUE(reader.SeekBit(8 * 4096));
    EXPECT_EQ(loggedOperations("IVoraByteStream::SetPosition").size(), 1u);
    EXPECT_EQ(reader.ReadBits(8), static_cast<uint8_t>(4096 * 7));
}

TEST_F(FrameScannerTest, RefillsWhileFourOrFewerBytesFollowAndKeepsThem) {
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    auto stream = openMemoryStream(bytes);
    stream->setMaxRead(10);  // short reads of 10 bytes
    MpegBitReader reader(stream.get());
    instrument().setLogging(true);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(reader.ReadBits(8), static_cast<uint32_t>(i + 1)) << i;
    // Reads: bytes 0-9; at byte 6 (four follow) 10 more kept behind 4; at byte 12, 16 ...
    EXPECT_GE(loggedOperations("IVoraByteStream::Read").size(), 3u);
    EXPECT_FALSE(reader.exhausted());
    EXPECT_EQ(reader.ReadBits(8), 0u);
    EXPECT_TRUE(reader.exhausted());
}

TEST_F(FrameScannerTest, ASeekTheStreamRefusesLeavesTheReaderAsItWas) {
    auto stream = openMemoryStream(std::vector<uint8_t>(100, 0x11));
    MpegBitReader reader(stream.get());
    EXPECT_EQ(reader.ReadBits(8), 0x11u);
    instrument().failCall("IVoraByteStream::SetPosition", 1, vorahost::kHostStatus_InjectedFault);
    EXPECT_FALSE(reader.SeekBit(8 * 5000));
    EXPECT_EQ(reader.bitPos(), 8);
    EXPECT_EQ(reader.ReadBits(8), 0x11u);
    EXPECT_FALSE(reader.SeekBit(-8));
}

TEST_F(FrameScannerTest, PositionsPast256MiBDoNotOverflow) {
    // 270 MiB of 1440-byte frames (MPEG-1 Layer III, 320 kbit/s, 32 kHz), made up as they are read.
    const HeaderFields f{3, 1, 1, 14, 2, 0, 0};
    const uint32_t size = 270u << 20;
    Ref<ruxtest::GeneratedFrameStream> stream =
        vorahost::makeHostObject<ruxtest::GeneratedFrameStream>(ruxtest::headerBytes(f), 1440, size);
    ASSERT_EQ(stream->openRaw(0, 2), 0);
    MpegBitReader reader(stream.get());
    const int64_t frame = (int64_t{260} << 20) / 1440 + 1;  // a frame past 2^31 bits
    const int64_t target = frame * 1440 * 8;
    ASSERT_GT(target, int64_t{INT32_MAX});
    ASSERT_TRUE(reader.SeekBit(target));
    MpegFrameHeader header{};
    ASSERT_EQ(ScanFrameHeader(reader, header, true), 0);
    EXPECT_EQ(header.headerBitPos, target);
    EXPECT_EQ(header.nextFrameBitPos, target + 1440 * 8);
    EXPECT_EQ(stream->positionRaw(), static_cast<uint32_t>(frame * 1440 + 4096));
}

}  // namespace
