// WriteRuxFile on the instrumented host: the header field by field, anchors, the copy buffer and
// its halving, the chunked copy, the 16-bit byte-order turn, early ends, and every failure's
// clean-up.
#include <algorithm>
#include <numeric>

#include "host/host_status.h"
#include "agent/file_writer.h"
#include "tests/agent/export_fixture.h"

namespace {

using ruxtest::ExportTest;
using ruxtest::mpegRecord;
using ruxtest::ParsedRux;
using ruxtest::parseRux;
using ruxtest::pcmRecord;

// Byte i is i x 7 + 1 modulo 256: 1, 8, 15, 22 and so on. As 7 is odd, the values repeat only
// after 256 bytes, so swapped, shifted or lost bytes show up in a comparison.
std::vector<uint8_t> countingBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// The header is expected to describe the converted sound, not the source: scriptConversion() sets
// what the conversion yields, and the checks compare the file with that record. The values are
// chosen so that a wrong byte order or a swapped field shows.
TEST_F(ExportTest, HeaderWithoutAnchorsIsWrittenFieldByField) {
    SoundFormatRecord converted = mpegRecord(44100, 2, 4180, 44100);
    converted.auxValue = 0x01020304;
    converted.byteRate = 16000;
    converted.rangeStartBytes = 100;
    converted.rangeEndBytes = 0x12345;
    converted.bytesPerSample = 0x10002;  // only the low 16 bits are stored
    const std::vector<uint8_t> data = countingBytes(4180);
    scriptConversion(converted, data);
    // Logging must be on before writeFile(), since the call sizes are checked further down.
    instrument().setLogging(true);

    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(44100, 16, 2, 176400), &file), 0);
    const ParsedRux rux = parseRux(file);
    ASSERT_TRUE(rux.complete);
    EXPECT_EQ(rux.headerSize, 320u);
    // The byte rate of 16000 times 8.
    EXPECT_EQ(rux.version, 3u);
    EXPECT_EQ(rux.frameRate, 44100u);
    EXPECT_EQ(rux.bitRate, 128000u);
    EXPECT_EQ(rux.auxValue, 0x01020304u);
    EXPECT_EQ(rux.frameCount, 44100u);
    EXPECT_EQ(rux.rangeStart, 100u);
    EXPECT_EQ(rux.rangeEnd, 0x12345u);
    EXPECT_EQ(rux.bytesPerSample, 2);
    EXPECT_EQ(rux.channelCount, 2);
    EXPECT_EQ(rux.magic, "KWOB");
    EXPECT_EQ(std::memcmp(rux.codecClassId, ruxtest::kStoredCodecClassId, 16), 0);
    EXPECT_EQ(std::count(rux.reserved, rux.reserved + 8, 0), 8);
    EXPECT_EQ(rux.notice, rux::kRuxNotice);
    // Checked apart from the constant, so that an emptied notice constant would not pass by
    // equalling itself.
    EXPECT_NE(rux.notice.find("RUX"), std::string::npos);
    EXPECT_TRUE(rux.noticeZeroFilled);
    EXPECT_EQ(rux.anchorCount, 0u);
    // The data begins at headerSize + 4, here 320 + 4, directly after the anchor count.
    EXPECT_EQ(rux.dataOffset, 324u);
    EXPECT_EQ(rux.data, data);  // compressed data as it came

    // Nineteen header writes (each field, the id in its four groups, the reserved words in two),
    // then one for the one chunk of data.
    std::vector<std::string> writes;
    for (const auto& call : instrument().callsMatching("IVoraByteStream::Write")) writes.push_back(call.detail);
    // Ten short-header fields, the magic, four pieces of the id, two of the reserved words, the
    // notice and the anchor count make 19. The indexes below follow that order: 8 is
    // bytesPerSample, 13 and 14 are the id's last two pieces, 17 is the notice.
    ASSERT_EQ(writes.size(), 20u);
    EXPECT_EQ(writes[0], "output 4");
    EXPECT_EQ(writes[8], "output 2");
    EXPECT_EQ(writes[13], "output 2");
    EXPECT_EQ(writes[14], "output 8");
    EXPECT_EQ(writes[17], "output 256");
    EXPECT_EQ(writes[19], "output 4180");
}

// Each anchor adds 36 bytes: 320 + 2 x 36 = 392, with the data 4 bytes later at 396. Frame 44100
// at 44100 frames per second is 1000 ms.
TEST_F(ExportTest, TwoAnchorsMakeTheHeader392BytesLong) {
    scriptConversion(mpegRecord(44100, 2, 1000, 88200), countingBytes(1000));
    Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{0, "intro"}, {44100, "verse"}});
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(44100, 16, 2, 352800), anchors.get(), &file), 0);
    const ParsedRux rux = parseRux(file);
    ASSERT_TRUE(rux.complete);
    EXPECT_EQ(rux.headerSize, 392u);
    ASSERT_EQ(rux.anchorCount, 2u);
    EXPECT_EQ(rux.anchors[0].timeMs, 0u);
    EXPECT_EQ(rux.anchors[0].label, "intro");
    EXPECT_EQ(rux.anchors[1].timeMs, 1000u);
    EXPECT_EQ(rux.anchors[1].label, "verse");
    // "verse" takes 5 of the 32 bytes; the other 27 must be zero, not leftovers of a buffer.
    EXPECT_EQ(std::count(rux.anchors[1].rawLabel + 5, rux.anchors[1].rawLabel + 32, 0), 27);
    EXPECT_EQ(rux.dataOffset, 396u);
    EXPECT_EQ(file.size(), 396u + 1000u);
}

TEST_F(ExportTest, AnchorLabelsAndTimesAsStored) {
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // Frame 2,200,000 at 22050 frames per second: the product passes 2^31, the time is 99773 ms.
    scriptConversion(mpegRecord(22050, 1, 100, 2205000), countingBytes(100));
    // The later frame comes first on purpose: the file keeps the dictionary's order and does not
    // sort by time.
    Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{2200000, forty}, {1000, ""}});
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(22050, 16, 1, 4410000), anchors.get(), &file), 0);
    const ParsedRux rux = parseRux(file);
    ASSERT_EQ(rux.anchors.size(), 2u);
    EXPECT_EQ(rux.anchors[0].timeMs, 99773u);
    EXPECT_EQ(std::memcmp(rux.anchors[0].rawLabel, forty.data(), 32), 0);  // no terminator
    // 1000 x 1000 / 22050 is 45.35, truncated to 45.
    EXPECT_EQ(rux.anchors[1].timeMs, 45u);
    EXPECT_EQ(std::count(rux.anchors[1].rawLabel, rux.anchors[1].rawLabel + 32, 0), 32);
}

// Anchors count frames of the sound they were given with; a conversion to another rate must not
// move them in time.
TEST_F(ExportTest, AnchorTimesFollowTheSourceRateWhenTheConversionResamples) {
    // The source runs at 44100 and the result at 22050. Dividing by the converted rate would give
    // 2000 and 3000 ms instead of the 1000 and 1500 expected below.
    scriptConversion(mpegRecord(22050, 2, 100, 44100), countingBytes(100));
    Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{44100, "one second"}, {66150, "1.5 s"}});
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(44100, 16, 2, 352800), anchors.get(), &file), 0);
    const ParsedRux rux = parseRux(file);
    ASSERT_EQ(rux.anchors.size(), 2u);
    EXPECT_EQ(rux.frameRate, 22050u);
    EXPECT_EQ(rux.anchors[0].timeMs, 1000u);
    EXPECT_EQ(rux.anchors[1].timeMs, 1500u);
}

// One range end is 0 and the other is not, which shows that each is stored on its own: only the 0
// turns into the marker.
TEST_F(ExportTest, ARangeOfZeroIsStoredAsMinusOne) {
    SoundFormatRecord converted = mpegRecord(44100, 2, 10, 441);
    converted.rangeStartBytes = 0;
    converted.rangeEndBytes = 5000;
    scriptConversion(converted, countingBytes(10));
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(44100, 16, 2, 1764), &file), 0);
    // Read straight from the file at the header's range offsets 24 and 28, so the stored marker
    // itself is compared.
    EXPECT_EQ(ruxtest::be32At(file, 24), 0xFFFFFFFFu);
    EXPECT_EQ(ruxtest::be32At(file, 28), 5000u);
}

// The same four bytes go through three formats. Only the converted record differs, so it must be
// the converted format, not the 16-bit source, that decides whether pairs are swapped.
TEST_F(ExportTest, SixteenBitSamplesAreTurnedBigEndianAndNothingElseIs) {
    const struct {
        const char* name;
        SoundFormatRecord converted;
        std::vector<uint8_t> stored;
    } cases[] = {
        {"16-bit samples", pcmRecord(22050, 16, 1, 4), {0x02, 0x01, 0x04, 0x03}},
        {"8-bit samples", pcmRecord(22050, 8, 1, 4), {0x01, 0x02, 0x03, 0x04}},
        {"compressed data", mpegRecord(22050, 1, 4, 1152), {0x01, 0x02, 0x03, 0x04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptConversion(c.converted, {0x01, 0x02, 0x03, 0x04});
        std::vector<uint8_t> file;
        ASSERT_EQ(writeFile(pcmRecord(22050, 16, 1, 4), &file), 0);
        EXPECT_EQ(parseRux(file).data, c.stored);
    }
}

// The turn goes through 1024-sample pieces, also across chunks of odd length.
TEST_F(ExportTest, TheTurnCoversLongChunksInPiecesAndDropsAnOddLastByte) {
    // An odd length, so that with reads capped at 2501 the first chunk ends in half a sample. Its
    // byte 2500 is dropped, the second chunk supplies bytes 2501 to 5000, and 2500 + 2500 bytes
    // reach the file.
    const std::vector<uint8_t> samples = countingBytes(5001);
    scriptConversion(pcmRecord(22050, 16, 1, 5001), samples);
    scriptedStream().setMaxRead(2501);  // chunks of 2501, 2500: the first loses its odd last byte
    instrument().setLogging(true);
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(22050, 16, 1, 5000), &file), 0);
    const std::vector<uint8_t> data = parseRux(file).data;
    ASSERT_EQ(data.size(), 5000u);
    // Covers the first chunk only; after the dropped byte, file positions and source positions no
    // longer match.
    for (size_t i = 0; i + 1 < 2500; i += 2) {
        ASSERT_EQ(data[i], samples[i + 1]) << i;
        ASSERT_EQ(data[i + 1], samples[i]) << i;
    }
    // The second chunk starts at the stream's byte 2501.
    EXPECT_EQ(data[2500], samples[2502]);
    // File bytes 2500 and 2501 are source bytes 2502 and 2501: pairing starts afresh with each
    // chunk.
    EXPECT_EQ(data[2501], samples[2501]);
    // Drops every write of a size that header pieces have, which leaves the data writes. This
    // works only while no data piece is 2, 4, 8 or 256 bytes long.
    std::vector<std::string> writes;
    for (const auto& call : instrument().callsMatching("IVoraByteStream::Write"))
        if (call.detail != "output 4" && call.detail != "output 2" && call.detail != "output 8" &&
            call.detail != "output 256")
            writes.push_back(call.detail);
    // 1250 samples: 1024 + 226; then 1250 samples of the second chunk.
    EXPECT_EQ(writes, (std::vector<std::string>{"output 2048", "output 452", "output 2048", "output 452"}));
}

// The host refuses blocks above 262144 bytes, so the requests must go 1048576, 524288, 262144 and
// the third one succeeds. The copy then has to work through the smaller buffer without losing
// data.
TEST_F(ExportTest, CopyBufferHalvesUntilTheHostGivesABlock) {
    const uint32_t length = 3000000;
    scriptConversion(mpegRecord(44100, 2, static_cast<int32_t>(length), 100000), countingBytes(length));
    host->handleMemory()->setLargestBlock(262144);
    instrument().setLogging(true);
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(44100, 16, 2, 400000), &file), 0);
    EXPECT_EQ(host->handleMemory()->requestedSizes(), (std::vector<uint32_t>{1048576, 524288, 262144}));
    std::vector<std::string> reads;
    for (const auto& call : instrument().callsMatching("IVoraByteStream::Read")) reads.push_back(call.detail);
    // Eleven full buffers are 2883584 bytes; the twelfth read asks for just the remaining 116416
    // of 3000000.
    std::vector<std::string> expected(11, "converted stream 262144");
    expected.push_back("converted stream 116416");
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(parseRux(file).data, countingBytes(length));
    // The buffer's handle must be given back once the copy is done.
    EXPECT_EQ(host->handleMemory()->outstandingHandles(), 0u);
}

// The record promises 4000 bytes and the stream delivers 1000. For plain samples the file must
// still have its full length, with 3000 zero bytes at the end, whether or not the stream reports
// its end.
TEST_F(ExportTest, UncompressedDataThatEndsEarlyIsFilledWithSilence) {
    const std::vector<uint8_t> delivered = countingBytes(1000);
    for (bool silentEnd : {false, true}) {
        SCOPED_TRACE(silentEnd ? "a stream that reports no end" : "a stream that reports its end");
        scriptConversion(pcmRecord(22050, 16, 1, 4000), delivered);
        scriptedStream().setSilentEnd(silentEnd);
        std::vector<uint8_t> file;
        ASSERT_EQ(writeFile(pcmRecord(22050, 16, 1, 4000), &file), 0);
        const std::vector<uint8_t> data = parseRux(file).data;
        ASSERT_EQ(data.size(), 4000u);
        // The delivered part is still swapped in pairs; bytes 0 and 999 check its first and last
        // sample.
        EXPECT_EQ(data[0], delivered[1]);
        EXPECT_EQ(data[999], delivered[998]);
        EXPECT_EQ(std::count(data.begin() + 1000, data.end(), 0), 3000);
    }
}

// In contrast to plain samples, missing compressed data is not filled up: the call ends with
// kVoraStatus_EndOfData, the 1000 bytes that came stay in the file, and the copy buffer is
// released on this path as well.
TEST_F(ExportTest, CompressedDataThatEndsEarlyFailsAfterWritingWhatCame) {
    const std::vector<uint8_t> delivered = countingBytes(1000);
    for (bool silentEnd : {false, true}) {
        SCOPED_TRACE(silentEnd ? "a stream that reports no end" : "a stream that reports its end");
        scriptConversion(mpegRecord(22050, 1, 4000, 10000), delivered);
        scriptedStream().setSilentEnd(silentEnd);
        std::vector<uint8_t> file;
        EXPECT_EQ(writeFile(pcmRecord(22050, 16, 1, 20000), &file), kVoraStatus_EndOfData);
        EXPECT_EQ(parseRux(file).data, delivered);
        EXPECT_EQ(host->handleMemory()->outstandingHandles(), 0u);
    }
}

// The buffer is obtained after the header and the anchors are written, so these failures leave a
// file with both but no data.
TEST_F(ExportTest, NoCopyBufferMeansOutOfMemoryAfterHeaderAndAnchors) {
    const struct {
        const char* name;
        int32_t dataLength;
        bool lockGivesNull;
    } cases[] = {
        {"a data length of 0", 0, false},
        {"a negative data length", -5, false},
        {"a Lock without an address", 4000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptConversion(mpegRecord(22050, 1, c.dataLength, 1000), countingBytes(4000));
        host->handleMemory()->setLockGivesNull(c.lockGivesNull);
        Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{22050, "one"}});
        std::vector<uint8_t> file;
        EXPECT_EQ(writeFile(pcmRecord(22050, 16, 1, 2000), anchors.get(), &file), kVoraStatus_OutOfMemory);
        // 324 header bytes and one anchor entry of 36.
        EXPECT_EQ(file.size(), 360u);
        EXPECT_EQ(parseRux(file).anchors.at(0).timeMs, 1000u);
        // Matters most for the Lock case, where a handle may already exist when the failure is
        // noticed.
        EXPECT_EQ(host->handleMemory()->outstandingHandles(), 0u);
    }
}

// With anchors present either rate being 0 is refused, although the anchor times are computed from
// the source rate alone. The check has to come before the first write, hence the empty file.
TEST_F(ExportTest, AnchorsWithoutAFrameRateAreRefusedBeforeAnythingIsWritten) {
    Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{100, "a"}});
    const struct {
        const char* name;
        int32_t sourceRate, convertedRate;
    } cases[] = {{"converted rate 0", 22050, 0}, {"source rate 0", 0, 22050}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptConversion(mpegRecord(c.convertedRate, 1, 10, 100), countingBytes(10));
        std::vector<uint8_t> file;
        EXPECT_EQ(writeFile(pcmRecord(c.sourceRate, 16, 1, 200), anchors.get(), &file), kVoraStatus_Unsupported);
        EXPECT_TRUE(file.empty());
    }
    // Without anchors a rate of 0 divides nothing: the file is written.
    scriptConversion(mpegRecord(0, 1, 10, 100), countingBytes(10));
    std::vector<uint8_t> file;
    EXPECT_EQ(writeFile(pcmRecord(0, 16, 1, 200), &file), 0);
    // 324 header bytes and 10 of data.
    EXPECT_EQ(file.size(), 334u);
}

// An entry is examined only when its turn comes, so a bad second entry is found after the header
// and the first anchor are already in the file.
TEST_F(ExportTest, AnAnchorEntryThatIsNoObjectIsRefused) {
    scriptConversion(mpegRecord(22050, 1, 10, 100), countingBytes(10));
    Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{100, "a"}});
    // Adds an entry that holds a number where an anchor object is expected.
    anchors->putInteger("2", 7);
    std::vector<uint8_t> file;
    EXPECT_EQ(writeFile(pcmRecord(22050, 16, 1, 200), anchors.get(), &file), kVoraStatus_Unsupported);
    EXPECT_EQ(file.size(), 360u);  // the header (sized for two) and the first anchor
}

// Pins the sequence of host calls, from taking the output to releasing it. A change in the writer
// that moves, adds or drops a kind of call shows up here even if the file's bytes stay the same.
TEST_F(ExportTest, HostCallsComeInTheirOrder) {
    scriptConversion(mpegRecord(22050, 1, 10, 100), countingBytes(10));
    Ref<vorahost::KeyedDictionary> anchors = anchorDictionary({{100, "a"}});
    instrument().setLogging(true);
    std::vector<uint8_t> file;
    ASSERT_EQ(writeFile(pcmRecord(22050, 16, 1, 200), anchors.get(), &file), 0);
    std::vector<std::string> calls;
    // Writes are left out and neighbouring repeats collapse into one, so the list fixes the order
    // of calls but not how often each is made in a row.
    for (const std::string& op : loggedOperations())
        if (op != "IVoraByteStream::Write" && (calls.empty() || calls.back() != op)) calls.push_back(op);
    const std::vector<std::string> expected = {
        "IVoraUnknown::AddRef",  // the output
        "IVoraHostCallback::CreateInstance",
        "IVoraSoundServices::GetFormatRecord",
        "IVoraUnknown::AddRef",  // the preferences, for the writer's caller
        "IVoraSoundServices::NewConvertStream",
        "IVoraUnknown::AddRef",  // the converted stream handed out
        "IVoraSoundServices::CheckCompressor",
        "IVoraKeyedDictionary::GetCount",
        "IVoraKeyedDictionary::GetEntry",
        "IVoraKeyedDictionary::Get",
        "IVoraUnknown::QueryInterface",
        "IVoraUnknown::AddRef",  // the handle memory handed out
        "IVoraHandleMemory::AllocHandle",
        "IVoraHandleMemory::Lock",
        "IVoraByteStream::Read",
        "IVoraHandleMemory::Unlock",
        "IVoraHandleMemory::FreeHandle",
        "IVoraUnknown::Release",  // handle memory, sound services, preferences, converted stream, output
    };
    EXPECT_EQ(calls, expected);
    // The collapsed list shows all final releases as a single entry; their order is checked here
    // by object name.
    std::vector<std::string> releases;
    for (const auto& call : instrument().callsMatching("IVoraUnknown::Release")) releases.push_back(call.detail);
    // The stand-in sound services releases the real ones it wraps as it goes.
    // The writer's own releases end with the output's; the test's own follow.
    auto outputRelease = std::find(releases.begin(), releases.end(), "output");
    // Five releases must precede the output's, or the iterator arithmetic below would step before
    // the start of the vector.
    ASSERT_GE(outputRelease - releases.begin(), 5);
    const std::vector<std::string> last(outputRelease - 5, outputRelease + 1);
    // The output was the first object taken and is the last let go; the handle memory goes first,
    // once the copy buffer has been freed.
    EXPECT_EQ(last, (std::vector<std::string>{"handle memory", "sound services", "sound services", "dictionary",
                                              "converted stream", "output"}));
}

}  // namespace
