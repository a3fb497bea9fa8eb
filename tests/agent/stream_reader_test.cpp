// The stream reader: header and anchors read from a byte stream, the three delivery modes into
// both kinds of sound receptor, the blocks copy, and what damaged files and broken streams and
// receptors come to. Files are written by hand (tests/support/rux_bytes.h).
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/host_status.h"
#include "host/receptors.h"
#include "host/test_streams.h"
#include "module/agent_instance.h"
#include "platform/agent_interfaces.h"
#include "tests/support/record_check.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/stand_in_decompression.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::RuxAnchorBytes;
using ruxtest::RuxFileBytes;
using vorahost::AnchorReceptor;
using vorahost::DeliveryMode;
using vorahost::kHostStatus_InjectedFault;
using vorahost::makeHostObject;
using vorahost::MemoryStream;
using vorahost::ReceivedAnchor;
using vorahost::SoundBlocksReceptor;
using vorahost::SoundStreamReceptor;

// Each agent instance has its own stream reader and format record.
struct Agent {
    // Members are destroyed in reverse order, so the reader declared below is released before this
    // instance reference.
    Ref<IVoraUnknown> instance;
    Ref<IVoraStreamReader> reader;
    // The instance pointer is reinterpreted as the header at the start of the agent instance, from
    // which the module finds its format record. The reference points into that instance, so it
    // must not be used after the instance is released.
    SoundFormatRecord& record() const { return *rux::agentFormat(reinterpret_cast<InstanceHeader*>(instance.get())); }
};

// These overloads pick the interface that matches the receptor's kind and pass it on as the common
// IVoraReceptor base, which is the type ConnectReceptor takes. The iid given with it must name the
// same interface.
IVoraReceptor* asReceptor(SoundStreamReceptor* receptor) { return receptor->as<IVoraReceptorSoundStream>(); }
IVoraReceptor* asReceptor(SoundBlocksReceptor* receptor) { return receptor->as<IVoraReceptorSoundBlocks>(); }
IVoraReceptor* asReceptor(AnchorReceptor* receptor) { return receptor->as<IVoraReceptorAnchor>(); }

class StreamReaderTest : public ruxtest::HostTest {
protected:
    // Tests call this once per case in their loops, because connected receptors stay with the
    // stream reader and the format record with the instance. A shared agent would carry both into
    // the next case.
    Agent newAgent() {
        Agent agent;
        agent.instance = newInstance(kClassId_RUXAgent);
        agent.reader = query<IVoraStreamReader>(agent.instance.get());
        return agent;
    }

    static Ref<vorahost::ShapedMemoryStream> openStream(std::vector<uint8_t> bytes, const char* label = "rux file") {
        Ref<vorahost::ShapedMemoryStream> stream = makeHostObject<vorahost::ShapedMemoryStream>(std::move(bytes));
        stream->setLabel(label);
        // This is an expectation and not an assertion because the function returns a value, and a
        // fatal assertion can be used in void functions only.
        EXPECT_EQ(stream->openRaw(0, 1), 0);
        return stream;
    }

    static Status connect(const Agent& agent, IVoraReceptor* receptor, const Guid& id) {
        return agent.reader->ConnectReceptor(receptor, &id);
    }

    // Reads logged on the stream labelled `label`.
    std::vector<std::string> readsOf(const std::string& label) const {
        // The label is compared with a space after it, so a longer label that begins the same way
        // does not match. What remains of the detail is the byte count asked for: sound stream
        // 4096 gives 4096.
        std::vector<std::string> counts;
        for (const vorahost::CallRecord& call : vorahost::instrument().callsMatching("IVoraByteStream::Read"))
            if (call.detail.rfind(label + " ", 0) == 0) counts.push_back(call.detail.substr(label.size() + 1));
        return counts;
    }
};

// The sizes used by the tests follow from here: the full header ends at 324, each anchor takes 36
// bytes (a 4-byte time and a 32-byte label), so the data begins at 324 + 3 x 36 = 432 and the file
// has 3432 bytes.
RuxFileBytes threeAnchorFile() {
    RuxFileBytes file;
    file.frameRate = 22050;
    file.frameCount = 1500;
    file.auxValue = 7;
    file.anchors = {{45, "intro"}, {1000, "verse"}, {2000, "coda"}};
    file.data = ruxtest::patternBytes(3000);
    return file;
}

void expectAnchors(const std::vector<ReceivedAnchor>& actual, const std::vector<ReceivedAnchor>& expected) {
    // A different size ends this helper before the loop, which would otherwise index past the end
    // of the shorter list. The calling test still goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].frameStart, expected[i].frameStart) << "anchor " << i;
        EXPECT_EQ(actual[i].label, expected[i].label) << "anchor " << i;
    }
}

TEST_F(StreamReaderTest, ReadHeaderFillsTheRecordAndLeavesTheStreamAtTheData) {
    RuxFileBytes file;
    file.frameRate = 44100;
    // All bits are set, to show that the division by 8 is unsigned: 0xFFFFFFFF / 8 = 0x1FFFFFFF,
    // the byteRate expected below.
    file.bitRate = 0xFFFFFFFF;
    file.auxValue = 0x01020304;
    file.frameCount = 4410;
    file.rangeStart = 1000;
    file.rangeEnd = 2000;
    file.bytesPerSample = 2;
    file.channelCount = 2;
    file.anchors = {{10, "a"}};
    file.data = ruxtest::patternBytes(4410);
    Agent agent = newAgent();
    Ref<MemoryStream> stream = openStream(file.build());
    SoundFormatRecord record;
    // The record is filled with 0x5A beforehand, so a field that ReadHeader does not set keeps a
    // value that differs from the expected record.
    std::memset(&record, 0x5A, sizeof record);

    // No anchor receptor is given, so the one stored anchor is not delivered. The stream must
    // still end up behind it, at 324 + 36 = 360.
    ASSERT_EQ(agent.reader->ReadHeader(stream.get(), nullptr, &record), 0);

    // Fields not named below are expected to be zero, so they too have to be written over the 0x5A
    // filling.
    SoundFormatRecord expected{};
    expected.dataOffset = 360;
    expected.dataLength = 4410;
    expected.auxValue = 0x01020304;
    // X = ((1000 x 4410) x 44100) / 4410 = 44100000, and twice that for the end.
    expected.rangeStartBytes = 176400;
    // X is divided by 1000: 44100000 / 1000 = 44100 frames. At 4 bytes per frame that makes the
    // 176400 bytes above. The end of the range gives 88200 frames and 352800 bytes in the same
    // way.
    expected.rangeStartFrames = 44100;
    expected.rangeEndBytes = 352800;
    expected.rangeEndFrames = 88200;
    expected.dataEnd = 4410;
    expected.frameEnd = 4410;
    expected.frameCount = 4410;
    expected.frameRate = 44100;
    expected.byteRate = 0x1FFFFFFF;
    expected.bytesPerSample = 2;
    expected.channelCount = 2;
    // 2 bytes per sample times 2 channels.
    expected.bytesPerFrame = 4;
    expected.sampleType = kSampleType_RUX;
    expected.compressorData.rux.compressedLength = 4410;
    // The stored range is kept here exactly as the file has it, 1000 and 2000, next to the
    // converted frames and bytes above.
    expected.compressorData.rux.storedRangeStart = 1000;
    expected.compressorData.rux.storedRangeEnd = 2000;
    // The host's CompleteFormatRecord (host/format_completion.h): 4410 bytes for 4410 frames of
    // 4 bytes is compressed data, so it names the RUX compressor format.
    expected.compressorId = kSampleType_RUX;
    ruxtest::expectSameRecord(record, expected);
    EXPECT_EQ(stream->positionRaw(), 360u);
}

// Versions below 3 have the short header, with the data at 40, and others the full one, with the
// data at 324. Version 0xFFFFFFFF counts as full, so the version has to be compared unsigned: as a
// signed -1 it would fall among the short ones.
TEST_F(StreamReaderTest, ShortAndFullHeadersPlaceTheDataAtHeaderSizePlusFour) {
    struct Case {
        uint32_t version;
        uint32_t dataOffset;
    } cases[] = {{0, 40}, {2, 40}, {3, 324}, {0xFFFFFFFF, 324}};
    for (const Case& c : cases) {
        RuxFileBytes file;
        file.version = c.version;
        file.frameRate = 8000;
        // The 16-bit field is taken as signed, so 0xFFFF becomes -1, and with three channels
        // bytesPerFrame becomes -1 x 3 = -3. The header is accepted with these values.
        file.bytesPerSample = 0xFFFF;
        file.channelCount = 3;
        file.data = ruxtest::patternBytes(100);
        Agent agent = newAgent();
        Ref<MemoryStream> stream = openStream(file.build());
        SoundFormatRecord record{};
        ASSERT_EQ(agent.reader->ReadHeader(stream.get(), nullptr, &record), 0) << "version " << c.version;
        EXPECT_EQ(record.dataOffset, static_cast<int32_t>(c.dataOffset)) << "version " << c.version;
        EXPECT_EQ(record.dataLength, 100) << "version " << c.version;
        EXPECT_EQ(record.frameRate, 8000) << "version " << c.version;
        EXPECT_EQ(record.bytesPerSample, -1) << "version " << c.version;
        EXPECT_EQ(record.bytesPerFrame, -3) << "version " << c.version;
        EXPECT_EQ(stream->positionRaw(), c.dataOffset) << "version " << c.version;
    }
}

// Each case damages one thing. For all of them Deliver must answer kVoraStatus_BadHeader before it
// negotiates, begins the anchors or writes one byte of the agent's record.
TEST_F(StreamReaderTest, RejectedHeadersReachNoReceptorAndLeaveTheRecordAlone) {
    struct Case {
        const char* name;
        RuxFileBytes file;
        size_t keep;  // bytes of the file kept; 0: all
    };
    std::vector<Case> cases;
    {
        RuxFileBytes file;
        file.version = 2;
        // An accepted short header puts its data at 40, which is a headerSize of 36 plus 4. A
        // stored 40 is therefore not the size of a short header and must be refused.
        file.headerSize = 40;
        cases.push_back({"short header of 40 bytes", file, 0});
    }
    {
        RuxFileBytes file = threeAnchorFile();
        file.magic = "KWOC";
        cases.push_back({"full header without the magic", file, 0});
    }
    {
        RuxFileBytes file;
        // This version is read as a full header, so the magic is required. Four zero bytes in its
        // place must be refused just like a wrong word.
        file.version = 0xFFFFFFFF;
        file.magic = std::string(4, '\0');
        cases.push_back({"version 0xFFFFFFFF without the magic", file, 0});
    }
    {
        RuxFileBytes file = threeAnchorFile();
        // 3430 + 4 = 3434 is two bytes past the end of the 3432-byte file, so the limit is tested
        // closely and not with a wildly large value.
        file.headerSize = 3430;  // data from 3434; the file has 3432 bytes
        cases.push_back({"data beyond the end of the stream", file, 0});
    }
    {
        RuxFileBytes file = threeAnchorFile();
        // After the wrap the offset would be 2, well inside the file. A check that compares just
        // the 32-bit sum with the stream's end would let it through.
        file.headerSize = 0xFFFFFFFE;  // + 4 wraps to 2 in 32 bits
        cases.push_back({"headerSize whose data offset wraps", file, 0});
    }
    {
        RuxFileBytes file;
        file.version = 1;
        // A short header needs 40 bytes. Keeping 38 cuts it two bytes before the place where its
        // data would begin.
        cases.push_back({"short header cut before its data offset", file, 38});
    }

    for (const Case& c : cases) {
        Agent agent = newAgent();
        Ref<SoundStreamReceptor> sound = makeHostObject<SoundStreamReceptor>();
        // Both kinds of receptor are connected, so the zero counts checked below mean that the
        // header was refused, not that there was nobody to call.
        ASSERT_EQ(connect(agent, asReceptor(sound.get()), IVoraReceptorSoundStream::iid), 0);
        ASSERT_EQ(connect(agent, asReceptor(sound->anchorReceptor()), IVoraReceptorAnchor::iid), 0);
        std::vector<uint8_t> bytes = c.file.build();
        if (c.keep != 0) bytes.resize(c.keep);
        Ref<MemoryStream> stream = openStream(bytes);
        // The agent's own record is filled after the receptors are connected and right before
        // Deliver, so any byte that differs from 0x5A afterwards was written by the delivery.
        std::memset(&agent.record(), 0x5A, sizeof(SoundFormatRecord));

        EXPECT_EQ(agent.reader->Deliver(stream.get()), kVoraStatus_BadHeader) << c.name;
        EXPECT_EQ(sound->negotiateCount(), 0) << c.name;
        EXPECT_EQ(sound->anchorReceptor()->beginCount(), 0) << c.name;
        // The record is compared byte by byte instead of field by field, so a write anywhere in it
        // is noticed, and the message names the first byte touched.
        const auto* record = reinterpret_cast<const uint8_t*>(&agent.record());
        for (size_t i = 0; i < sizeof(SoundFormatRecord); ++i)
            ASSERT_EQ(record[i], 0x5A) << c.name << ": record byte " << i << " touched";
    }
}

TEST_F(StreamReaderTest, AnchorTimesBecomeFramesAndLabelsStayWithinTheirField) {
    // This label fills its 32-byte field and leaves no room for a terminator. Reading it has to
    // stop at the end of the field and still deliver all 32 characters.
    const std::string thirtyTwo(32, 'L');
    // Forty characters are more than the field holds. The receptor is expected to get the first 32
    // and nothing of the rest.
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // Frames are time x rate / 1000, rounded down: 45 x 22050 / 1000 = 992.25 gives 992. 99773 x
    // 22050 = 2199994650 exceeds the signed 32-bit range. 0xFFFFFFFF x 44100 / 1000 =
    // 189408057709, whose low 32 bits are 429496685. A label ends at its first null, so cue is
    // delivered without the bytes behind it.
    struct Case {
        uint32_t frameRate;
        std::vector<RuxAnchorBytes> stored;
        std::vector<ReceivedAnchor> expected;
    } cases[] = {
        {22050,
         {{45, "intro"}, {99773, thirtyTwo}, {0, forty}},
         {{992, "intro"}, {2199994, thirtyTwo}, {0, forty.substr(0, 32)}}},
        // 44100 x 100000 lies beyond 32 bits; so does 44100 x 0xFFFFFFFF, whose quotient is kept
        // in 32 bits.
        {44100,
         {{100000, std::string("cue\0junk", 8)}, {0xFFFFFFFF, ""}, {45, "x"}},
         {{4410000, "cue"}, {429496685, ""}, {1984, "x"}}},
    };
    for (const Case& c : cases) {
        RuxFileBytes file;
        file.frameRate = c.frameRate;
        file.anchors = c.stored;
        file.data = ruxtest::patternBytes(10);
        Agent agent = newAgent();
        Ref<AnchorReceptor> anchors = makeHostObject<AnchorReceptor>();
        Ref<MemoryStream> stream = openStream(file.build());
        SoundFormatRecord record{};

        ASSERT_EQ(agent.reader->ReadHeader(stream.get(), anchors.get(), &record), 0) << "rate " << c.frameRate;
        expectAnchors(anchors->anchors(), c.expected);
        // The anchors are enclosed by one begin and one end, however many there are. The stream is
        // then left at the start of the data, behind the last anchor.
        EXPECT_EQ(anchors->beginCount(), 1);
        EXPECT_EQ(anchors->endCount(), 1);
        EXPECT_EQ(stream->positionRaw(), file.dataStart());
    }
}

// Both receptor kinds are run through the data and whole-file modes, with the file at the start of
// the stream and at position 100. Offsets counted from the start of the stream instead of the file
// would fail in the second group.
TEST_F(StreamReaderTest, EachModeHandsTheReceptorItsRangeAndRecord) {
    struct Case {
        const char* name;
        DeliveryMode mode;
        bool blocks;
        uint32_t start;  // where the file begins in the stream
    } cases[] = {
        {"data, stream receptor", DeliveryMode::Data, false, 0},
        {"data, blocks receptor", DeliveryMode::Data, true, 0},
        {"whole file, stream receptor", DeliveryMode::WholeFile, false, 0},
        {"whole file, blocks receptor", DeliveryMode::WholeFile, true, 0},
        {"data from position 100, stream receptor", DeliveryMode::Data, false, 100},
        {"data from position 100, blocks receptor", DeliveryMode::Data, true, 100},
        {"whole file from position 100, stream receptor", DeliveryMode::WholeFile, false, 100},
        {"whole file from position 100, blocks receptor", DeliveryMode::WholeFile, true, 100},
    };
    const RuxFileBytes file = threeAnchorFile();
    const std::vector<uint8_t> fileBytes = file.build();
    // At 22050 frames per second, 45 ms give 992 frames, 1000 ms give 22050 and 2000 ms give
    // 44100.
    const std::vector<ReceivedAnchor> expectedAnchors = {{992, "intro"}, {22050, "verse"}, {44100, "coda"}};

    for (const Case& c : cases) {
        Agent agent = newAgent();
        Ref<SoundStreamReceptor> streamReceptor = makeHostObject<SoundStreamReceptor>();
        Ref<SoundBlocksReceptor> blocksReceptor = makeHostObject<SoundBlocksReceptor>();
        // With 1024-byte blocks neither length divides evenly, so each copy ends in a partial
        // block: 3000 bytes leave 952 after two blocks, and 3432 leave 360 after three.
        blocksReceptor->setBlockSize(1024);
        streamReceptor->setMode(c.mode);
        blocksReceptor->setMode(c.mode);
        AnchorReceptor* anchors =
            c.blocks ? blocksReceptor->anchorReceptor() : streamReceptor->anchorReceptor();
        if (c.blocks)
            ASSERT_EQ(connect(agent, asReceptor(blocksReceptor.get()), IVoraReceptorSoundBlocks::iid), 0);
        else
            ASSERT_EQ(connect(agent, asReceptor(streamReceptor.get()), IVoraReceptorSoundStream::iid), 0);
        ASSERT_EQ(connect(agent, asReceptor(anchors), IVoraReceptorAnchor::iid), 0);

        // Filler made with another pattern argument than the file's data goes in front of the
        // file. If the delivery started at the wrong place, the received bytes would not match.
        // For start 0 the filler is empty.
        std::vector<uint8_t> bytes = ruxtest::patternBytes(c.start, 9);
        bytes.insert(bytes.end(), fileBytes.begin(), fileBytes.end());
        Ref<MemoryStream> stream = openStream(bytes);
        // Deliver takes the stream's current position as the beginning of the file, so the stream
        // has to stand there before the call.
        ASSERT_EQ(stream->seekRaw(c.start), 0);

        ASSERT_EQ(agent.reader->Deliver(stream.get()), 0) << c.name;

        const bool wholeFile = c.mode == DeliveryMode::WholeFile;
        // Data mode hands over the 3000 bytes of sound, whole-file mode all 3432 bytes with header
        // and anchors.
        const std::vector<uint8_t>& expectedBytes = wholeFile ? fileBytes : file.data;
        const SoundFormatRecord& format = c.blocks ? blocksReceptor->format() : streamReceptor->format();
        const std::vector<uint8_t>& received = c.blocks ? blocksReceptor->bytes() : streamReceptor->bytes();
        // The record given to the receptor names the position where the file began, 0 or 100, in
        // both modes. It does not carry the offset of the sound data inside the file, which would
        // be 432.
        EXPECT_EQ(format.dataOffset, static_cast<int32_t>(c.start)) << c.name;
        EXPECT_EQ(format.dataLength, static_cast<int32_t>(expectedBytes.size())) << c.name;
        // The rest of the record describes the sound data, whatever range the receptor took.
        EXPECT_EQ(format.dataEnd, static_cast<int32_t>(file.data.size())) << c.name;
        EXPECT_EQ(format.compressorData.rux.compressedLength, static_cast<int32_t>(file.data.size())) << c.name;
        EXPECT_EQ(format.frameCount, 1500) << c.name;
        EXPECT_TRUE(received == expectedBytes) << c.name << ": " << received.size() << " bytes received";
        expectAnchors(anchors->anchors(), expectedAnchors);

        const vorahost::Negotiation& offer =
            c.blocks ? blocksReceptor->negotiation() : streamReceptor->negotiation();
        // The offer holds one frame rate and one sample size, the file's own. For sample type and
        // compressor it holds two entries, a null id first and then the real one, and the order is
        // checked too.
        EXPECT_EQ(offer.frameRates, std::vector<int32_t>{22050}) << c.name;
        EXPECT_EQ(offer.value, 0) << c.name;
        // The record's bitsPerSample, as the host's CompleteFormatRecord set it.
        EXPECT_EQ(offer.sampleSizes, std::vector<int32_t>{format.bitsPerSample}) << c.name;
        ASSERT_EQ(offer.sampleTypes.size(), 2u) << c.name;
        EXPECT_TRUE(offer.sampleTypes[0].isNull() && offer.sampleTypes[1] == kSampleType_RUX) << c.name;
        ASSERT_EQ(offer.compressors.size(), 2u) << c.name;
        EXPECT_TRUE(offer.compressors[0].isNull() && offer.compressors[1] == format.compressorId) << c.name;
        if (!c.blocks) {
            EXPECT_NE(streamReceptor->stream(), nullptr) << c.name;
        }
        // The agent's record keeps the values of the delivery.
        EXPECT_EQ(std::memcmp(&agent.record(), &format, sizeof format), 0) << c.name;
    }
}

// Each request names what is still to come, not the block size: 10000, then 10000 - 4096 = 5904,
// then 5904 - 4096 = 1808. The fills show how much of each lent buffer was used.
TEST_F(StreamReaderTest, TenThousandBytesGoThroughFourKilobyteBlocks) {
    RuxFileBytes file;
    file.data = ruxtest::patternBytes(10000);
    Agent agent = newAgent();
    Ref<SoundBlocksReceptor> receptor = makeHostObject<SoundBlocksReceptor>();
    receptor->setBlockSize(4096);
    ASSERT_EQ(connect(agent, asReceptor(receptor.get()), IVoraReceptorSoundBlocks::iid), 0);
    Ref<MemoryStream> stream = openStream(file.build());
    instrument().setLogging(true);

    ASSERT_EQ(agent.reader->Deliver(stream.get()), 0);

    EXPECT_EQ(receptor->requests(), (std::vector<uint32_t>{10000, 5904, 1808}));
    EXPECT_EQ(receptor->fills(), (std::vector<uint32_t>{4096, 4096, 1808}));
    // The last buffer is lent whole, but only what remains is read into it.
    EXPECT_EQ(readsOf("sound stream"), (std::vector<std::string>{"4096", "4096", "1808"}));
    EXPECT_TRUE(receptor->bytes() == file.data);
}

// The first anchor has already been delivered when the read fails. The injected status must come
// back, the collection must still be ended once, and the sound receptor must not be asked to
// negotiate.
TEST_F(StreamReaderTest, AFailingReadAmongTheAnchorsStillEndsTheCollection) {
    Agent agent = newAgent();
    Ref<SoundStreamReceptor> sound = makeHostObject<SoundStreamReceptor>();
    ASSERT_EQ(connect(agent, asReceptor(sound.get()), IVoraReceptorSoundStream::iid), 0);
    ASSERT_EQ(connect(agent, asReceptor(sound->anchorReceptor()), IVoraReceptorAnchor::iid), 0);
    Ref<MemoryStream> stream = openStream(threeAnchorFile().build());
    // 21 reads of the full header, then time and label of each anchor: read 25 is the second label.
    instrument().failCall("IVoraByteStream::Read", 25, kHostStatus_InjectedFault);

    EXPECT_EQ(agent.reader->Deliver(stream.get()), kHostStatus_InjectedFault);
    expectAnchors(sound->anchors(), {{992, "intro"}});
    EXPECT_EQ(sound->anchorReceptor()->endCount(), 1);
    EXPECT_EQ(sound->negotiateCount(), 0);
}

TEST_F(StreamReaderTest, ShortReadsEndTheHeaderAndTheAnchorsWithBadHeader) {
    // A stream that answers 0 without bytes at its end, cut at every length before its data.
    RuxFileBytes file = threeAnchorFile();
    // Without sound data the file ends where the data would begin, at 432, so each cut in the loop
    // falls into the header or the anchors.
    file.data.clear();
    const std::vector<uint8_t> whole = file.build();
    // The loop starts with an empty stream and stops one byte short of the whole file, lengths 0
    // to 431. Field boundaries are among them, where a read gets no bytes at all, not just a part.
    for (size_t length = 0; length < whole.size(); ++length) {
        Agent agent = newAgent();
        Ref<SoundStreamReceptor> sound = makeHostObject<SoundStreamReceptor>();
        ASSERT_EQ(connect(agent, asReceptor(sound.get()), IVoraReceptorSoundStream::iid), 0);
        ASSERT_EQ(connect(agent, asReceptor(sound->anchorReceptor()), IVoraReceptorAnchor::iid), 0);
        Ref<vorahost::ShapedMemoryStream> stream = openStream(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        // At its end this stream reports success with no bytes. The reader therefore has to
        // compare the number of bytes it got with the number it asked for, as the status alone
        // would tell it nothing.
        stream->setSilentEnd(true);
        ASSERT_EQ(agent.reader->Deliver(stream.get()), kVoraStatus_BadHeader) << "cut at " << length;
        EXPECT_EQ(sound->negotiateCount(), 0) << "cut at " << length;
    }

    // An empty optional leaves the field to build(), which works out the right value. A given one
    // is written into the file as it stands. A keep of 0 means the file is not cut.
    struct Case {
        const char* name;
        std::optional<uint32_t> headerSize;
        std::optional<uint32_t> anchorCount;
        size_t keep;
        size_t anchorsDelivered;
    } cases[] = {
        // Far more anchors than the file holds: the loop ends at the end of the stream.
        {"anchorCount 0xFFFFFFFF", std::nullopt, 0xFFFFFFFFu, 0, 3},
        // A headerSize that puts the data before the anchor table is accepted; the anchors are
        // still read from 324, here into the end of the stream.
        {"anchors past a small headerSize", 320u, std::nullopt, 324 + 36 + 20, 1},
    };
    for (const Case& c : cases) {
        RuxFileBytes damaged = threeAnchorFile();
        damaged.data.clear();
        damaged.headerSize = c.headerSize;
        damaged.anchorCount = c.anchorCount;
        std::vector<uint8_t> bytes = damaged.build();
        // 324 + 36 + 20 = 380 bytes hold one whole anchor, then the time and 16 of the 32 label
        // bytes of the second. Hence one anchor is delivered before the short read. The data
        // offset 320 + 4 = 324 lies within the stream, so the header itself passes.
        if (c.keep != 0) bytes.resize(c.keep);
        Agent agent = newAgent();
        Ref<AnchorReceptor> anchors = makeHostObject<AnchorReceptor>();
        ASSERT_EQ(connect(agent, asReceptor(anchors.get()), IVoraReceptorAnchor::iid), 0);
        Ref<vorahost::ShapedMemoryStream> stream = openStream(bytes);
        stream->setSilentEnd(true);

        EXPECT_EQ(agent.reader->Deliver(stream.get()), kVoraStatus_BadHeader) << c.name;
        // Anchors read before the damage stay delivered. The collection is begun and ended once
        // each, even though the delivery as a whole fails.
        EXPECT_EQ(anchors->anchors().size(), c.anchorsDelivered) << c.name;
        EXPECT_EQ(anchors->beginCount(), 1) << c.name;
        EXPECT_EQ(anchors->endCount(), 1) << c.name;
    }

    // Reads that deliver part of a field are short reads too, even before the end.
    Agent agent = newAgent();
    Ref<vorahost::ShapedMemoryStream> stream = openStream(threeAnchorFile().build());
    // With at most 3 bytes per read, a 4-byte field arrives incomplete although more bytes follow.
    // The reader does not ask again for the rest but treats the header as bad.
    stream->setMaxRead(3);
    SoundFormatRecord record{};
    EXPECT_EQ(agent.reader->ReadHeader(stream.get(), nullptr, &record), kVoraStatus_BadHeader);
}

// The same file is delivered with and without an anchor receptor. Without one, the 108 bytes of
// anchors must be passed over without reading them, and the sound must be the same in both cases.
TEST_F(StreamReaderTest, AnchorsAreReadOnlyForAnAnchorReceptor) {
    const std::vector<uint8_t> bytes = threeAnchorFile().build();
    for (bool withAnchors : {false, true}) {
        Agent agent = newAgent();
        Ref<SoundStreamReceptor> sound = makeHostObject<SoundStreamReceptor>();
        ASSERT_EQ(connect(agent, asReceptor(sound.get()), IVoraReceptorSoundStream::iid), 0);
        if (withAnchors) {
            ASSERT_EQ(connect(agent, asReceptor(sound->anchorReceptor()), IVoraReceptorAnchor::iid), 0);
        }
        Ref<MemoryStream> stream = openStream(bytes);
        // The log is emptied for each round because the reads are counted: the second round
        // expects 21 + 3 x 2 = 27, and reads left from the first would be added to that.
        instrument().clearLog();
        instrument().setLogging(true);
        ASSERT_EQ(agent.reader->Deliver(stream.get()), 0);
        instrument().setLogging(false);
        // 21 reads of the header, and 2 per anchor when they are wanted.
        EXPECT_EQ(readsOf("rux file").size(), withAnchors ? 27u : 21u);
        EXPECT_EQ(sound->anchors().size(), withAnchors ? 3u : 0u);
        EXPECT_TRUE(sound->bytes() == threeAnchorFile().data);
    }
}

// With no sound receptor connected, Deliver still succeeds: it reads the header, hands over the
// anchors and fills the agent's record. The file is placed at 0 and at 100 to show that positions
// are relative to its beginning.
TEST_F(StreamReaderTest, WithOnlyAnAnchorReceptorTheAnchorsAreDeliveredAndNoSound) {
    const RuxFileBytes file = threeAnchorFile();
    for (uint32_t start : {0u, 100u}) {
        Agent agent = newAgent();
        Ref<AnchorReceptor> anchors = makeHostObject<AnchorReceptor>();
        ASSERT_EQ(connect(agent, asReceptor(anchors.get()), IVoraReceptorAnchor::iid), 0);
        std::vector<uint8_t> bytes(start, 0xAA);
        const std::vector<uint8_t> fileBytes = file.build();
        bytes.insert(bytes.end(), fileBytes.begin(), fileBytes.end());
        Ref<MemoryStream> stream = openStream(bytes);
        ASSERT_EQ(stream->seekRaw(start), 0);
        instrument().clearLog();
        instrument().setLogging(true);

        ASSERT_EQ(agent.reader->Deliver(stream.get()), 0) << "from " << start;
        instrument().setLogging(false);
        EXPECT_EQ(anchors->anchors().size(), 3u) << "from " << start;
        // At the sound data of the file, wherever the file begins.
        EXPECT_EQ(stream->positionRaw(), start + file.dataStart()) << "from " << start;
        EXPECT_EQ(agent.record().dataLength, static_cast<int32_t>(file.data.size())) << "from " << start;
        EXPECT_TRUE(loggedOperations("NewSoundStream").empty()) << "from " << start;
    }
}

TEST_F(StreamReaderTest, ConnectReceptorKeepsOneOfEachKindAndCountsWhatItAccepts) {
    Agent agent = newAgent();
    Ref<SoundStreamReceptor> sound = makeHostObject<SoundStreamReceptor>();
    Ref<SoundBlocksReceptor> blocks = makeHostObject<SoundBlocksReceptor>();
    Ref<AnchorReceptor> anchors = makeHostObject<AnchorReceptor>();
    Ref<AnchorReceptor> secondAnchors = makeHostObject<AnchorReceptor>();
    // The steps build on each other with one agent, so their order matters. The count after each
    // step shows that an accepted receptor adds one and a refused one adds nothing.
    struct Step {
        IVoraReceptor* receptor;
        Guid id;
        Status expected;
        int32_t countAfter;
    } steps[] = {
        // A null anchor receptor counts but is not kept, so a real one can follow.
        {nullptr, IVoraReceptorAnchor::iid, 0, 1},
        {asReceptor(anchors.get()), IVoraReceptorAnchor::iid, 0, 2},
        {asReceptor(secondAnchors.get()), IVoraReceptorAnchor::iid, kVoraStatus_ReceptorAlreadySet, 2},
        {asReceptor(blocks.get()), IVoraReceptorSoundBlocks::iid, 0, 3},
        {asReceptor(sound.get()), IVoraReceptorSoundStream::iid, kVoraStatus_ReceptorAlreadySet, 3},
        {asReceptor(sound.get()), IVoraReceptorSound::iid, kVoraStatus_ReceptorNotUnderstood, 3},
        {asReceptor(sound.get()), IVoraReceptor::iid, kVoraStatus_ReceptorNotUnderstood, 3},
    };
    // Blocks and stream receptors share one place: once the blocks receptor is connected, the
    // stream receptor is refused as already set. The general sound iid and the base iid are not
    // understood at all.
    for (const Step& step : steps) {
        EXPECT_EQ(connect(agent, step.receptor, step.id), step.expected) << step.id.toString();
        int32_t count = -1;
        ASSERT_EQ(agent.reader->GetReceptorCount(&count), 0);
        EXPECT_EQ(count, step.countAfter) << step.id.toString();
    }
    // A count of 2 means that the stream reader holds the receptor along with the test. The
    // refused ones are back at 1, so a refusal keeps no reference.
    EXPECT_EQ(anchors->refCount(), 2);
    EXPECT_EQ(blocks->refCount(), 2);
    EXPECT_EQ(sound->refCount(), 1);
    EXPECT_EQ(secondAnchors->refCount(), 1);

    // GetReceptor never hands one out, and compares the index as a signed number.
    IVoraReceptor* const untouched = asReceptor(sound.get());
    // The count is 3 at this point. Indexes 0 and 2 are within it and 3 is not. Index -1 passes
    // the signed comparison with 3 and gets the same answer as a valid index, where an unsigned
    // one would call it out of range.
    struct Lookup {
        int32_t index;
        Status expected;
    } lookups[] = {{0, kVoraStatus_NotImplemented}, {2, kVoraStatus_NotImplemented}, {3, kVoraStatus_IndexOutOfRange}, {-1, kVoraStatus_NotImplemented}};
    for (const Lookup& lookup : lookups) {
        // The output starts as a pointer that is not null, so both a cleared and a filled output
        // would be noticed.
        IVoraReceptor* out = untouched;
        EXPECT_EQ(agent.reader->GetReceptor(lookup.index, &out), lookup.expected) << lookup.index;
        EXPECT_EQ(out, untouched);
    }

    // The reserved operations are expected to succeed when they are given pointers to ordinary
    // variables. What they leave in these variables is not checked.
    int first = 0, second = 0, third = 0;
    EXPECT_EQ(agent.reader->ReservedA(&first, &second), 0);
    EXPECT_EQ(agent.reader->ReservedB(&first, &second), 0);
    EXPECT_EQ(agent.reader->ReservedC(&first, &second, &third), 0);
    EXPECT_EQ(agent.reader->ReservedD(&first, &second), 0);

    // The stream reader's references end with it.
    agent.reader.reset();
    // The agent instance is still held at this point, so the receptors are let go by the end of
    // the stream reader and do not wait for the instance.
    EXPECT_EQ(anchors->refCount(), 1);
    EXPECT_EQ(blocks->refCount(), 1);
}

// Claims to have delivered one byte more than it was asked for.
class OverclaimingStream final : public vorahost::ByteStream {
public:
    OverclaimingStream() : ByteStream("overclaiming stream") {}
    // The buffer gets just the count bytes asked for, so nothing is written past its end. The
    // excess is in the reported number alone, and a copy that subtracted it from the bytes
    // remaining could wrap below zero.
    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        std::memset(buffer, 0x11, count);
        *got = count + 1;
        return kVoraStatus_Ok;
    }
    Status seekRaw(uint64_t) override { return kVoraStatus_Ok; }
    uint64_t positionRaw() const override { return 0; }
    // The end is reported far beyond the 1000 bytes the test asks for, so the copy has no reason
    // to stop for lack of data.
    Status endRaw(uint64_t* end) override {
        *end = 1000000;
        return kVoraStatus_Ok;
    }
};

// Each case must come to an end with its own status. The fills show what reached the receptor by
// then: from a 100-byte stream in 64-byte blocks, 64 and then 36, so the part read before the end
// is still handed over.
TEST_F(StreamReaderTest, CopyBlocksEndsOnStreamsAndReceptorsThatWouldKeepItSpinning) {
    struct Case {
        const char* name;
        uint32_t blockSize;
        uint32_t streamBytes;  // 0: the overclaiming stream
        bool silentEnd;
        // This is the number of bytes CopyBlocks is told to copy, independent of how many the
        // stream has. Asking for 200 from a 100-byte stream is what brings on the early end.
        uint32_t count;
        Status expected;
        std::vector<uint32_t> fills;
    } cases[] = {
        {"a receptor that lends nothing", 0, 5000, false, 1000, kVoraStatus_OutOfMemory, {}},
        {"a stream that ends early and says nothing", 64, 100, true, 200, kVoraStatus_EndOfData, {64, 36}},
        {"a stream that ends early and says so", 64, 100, false, 200, kVoraStatus_EndOfData, {64, 36}},
        {"a stream that claims more than it was asked", 64, 0, false, 1000, kVoraStatus_Unsupported, {}},
        {"a block larger than what remains", 4096, 5000, false, 1000, kVoraStatus_Ok, {1000}},
        {"nothing to copy", 64, 100, false, 0, kVoraStatus_Ok, {}},
    };
    for (const Case& c : cases) {
        Agent agent = newAgent();
        Ref<SoundBlocksReceptor> receptor = makeHostObject<SoundBlocksReceptor>();
        receptor->setBlockSize(c.blockSize);
        Ref<vorahost::ByteStream> source;
        if (c.streamBytes != 0) {
            Ref<vorahost::ShapedMemoryStream> memory = openStream(ruxtest::patternBytes(c.streamBytes));
            memory->setSilentEnd(c.silentEnd);
            source = std::move(memory);
        } else {
            source = makeHostObject<OverclaimingStream>();
            // The overclaiming stream does not come from openStream, so it has to be opened here
            // before the copy can read from it.
            ASSERT_EQ(source->openRaw(0, 2), 0);
        }

        EXPECT_EQ(agent.reader->CopyBlocks(source.get(), receptor->as<IVoraReceptorSoundBlocks>(), c.count),
                  c.expected)
            << c.name;
        EXPECT_EQ(receptor->fills(), c.fills) << c.name;
        if (c.count == 0) {
            // With nothing to copy the receptor must not even be asked for a buffer. Checking that
            // the fills are empty would not show this, as a buffer could have been requested and
            // never filled.
            EXPECT_TRUE(receptor->requests().empty()) << c.name;
        }
    }
}

TEST_F(StreamReaderTest, DecompressedModeHandsOverTheHostsDecodedStream) {
    auto standIn = std::make_shared<ruxtest::StandInDecompression>();
    // The decoded bytes differ from the file's 3000 in length and pattern. A receptor that was
    // handed the compressed data by mistake could not pass the comparison below.
    standIn->decoded = ruxtest::patternBytes(7777, 5);
    ruxtest::installStandInDecompression(*host, standIn);
    const RuxFileBytes file = threeAnchorFile();

    for (bool blocks : {false, true}) {
        standIn->calls.clear();
        Agent agent = newAgent();
        Ref<SoundStreamReceptor> streamReceptor = makeHostObject<SoundStreamReceptor>();
        Ref<SoundBlocksReceptor> blocksReceptor = makeHostObject<SoundBlocksReceptor>();
        streamReceptor->setMode(DeliveryMode::Decompressed);
        blocksReceptor->setMode(DeliveryMode::Decompressed);
        if (blocks)
            ASSERT_EQ(connect(agent, asReceptor(blocksReceptor.get()), IVoraReceptorSoundBlocks::iid), 0);
        else
            ASSERT_EQ(connect(agent, asReceptor(streamReceptor.get()), IVoraReceptorSoundStream::iid), 0);
        Ref<MemoryStream> stream = openStream(file.build());
        instrument().clearLog();
        instrument().setLogging(true);

        ASSERT_EQ(agent.reader->Deliver(stream.get()), 0) << (blocks ? "blocks" : "stream");
        instrument().setLogging(false);

        // The host was asked for the compressor it named, over the data, with one record.
        ASSERT_EQ(standIn->calls.size(), 1u);
        const ruxtest::StandInDecompression::Call& call = standIn->calls[0];
        EXPECT_EQ(call.compressorId, standIn->compressorId);
        EXPECT_TRUE(call.sourceIsTarget);
        EXPECT_EQ(call.zero, 0);
        EXPECT_TRUE(call.sourceStreamOpen);
        // The decompression is pointed at the sound data of the file, 432 bytes in, and the bytes
        // it reads from there must be the file's 3000 data bytes.
        EXPECT_EQ(call.source.dataOffset, static_cast<int32_t>(file.dataStart()));
        EXPECT_TRUE(call.sourceBytes == file.data);
        // The decoded stream was opened for reading, and the receptor took it with the record the
        // host rewrote.
        bool openedDecoded = false;
        // Other streams may be opened during the delivery as well, so the loop looks for one
        // matching entry and does not fix the number or order of the opens.
        for (const vorahost::CallRecord& open : instrument().callsMatching("IVoraByteStream::Open"))
            openedDecoded |= open.detail == "decoded stream 0 2";
        EXPECT_TRUE(openedDecoded);
        const SoundFormatRecord& format = blocks ? blocksReceptor->format() : streamReceptor->format();
        // The record now describes the decoded stream: it starts at 0 and has 7777 bytes, in place
        // of the file's 432 and 3000. A receptor given the old values would read the wrong range
        // of the new stream.
        EXPECT_EQ(format.dataOffset, 0);
        EXPECT_EQ(format.dataLength, 7777);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.compressorId, standIn->compressorId);
        const std::vector<uint8_t>& received = blocks ? blocksReceptor->bytes() : streamReceptor->bytes();
        EXPECT_TRUE(received == standIn->decoded) << received.size() << " bytes received";
        const vorahost::Negotiation& offer =
            blocks ? blocksReceptor->negotiation() : streamReceptor->negotiation();
        // The compressor picked in the negotiation must be the one the decompression was then
        // asked for, which ties this check to the call examined above.
        EXPECT_EQ(offer.pickedCompressor, standIn->compressorId);
    }
}

}  // namespace
