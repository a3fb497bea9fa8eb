// Import through the built plug-in, loaded with dlopen as a host loads it: hand-written RUX files
// into the host's receptors in every mode, and damaged or cut files at every length.
#include <memory>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/media_object.h"
#include "host/receptors.h"
#include "host/test_streams.h"
#include "platform/agent_interfaces.h"
#include "tests/support/record_check.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/stand_in_decompression.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::RuxFileBytes;
using vorahost::DeliveryMode;
using vorahost::makeHostObject;
using vorahost::MediaObject;
using vorahost::ReceivedAnchor;
using vorahost::SoundBlocksReceptor;
using vorahost::SoundStreamReceptor;

// Gives each test a freshly loaded plug-in and the helpers to run one import: a receptor of the
// chosen kind and a reader fed from memory.
class LoadedImportTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string error;
        plugin = vorahost::Plugin::load(RUX_PLUGIN_PATH, &error);
        ASSERT_NE(plugin, nullptr) << error;
    }
    void TearDown() override {
        EXPECT_EQ(plugin->exports().canUnloadNow(), 0);
        // The library goes before the host does, and only after the check that none of its objects
        // are left.
        plugin.reset();
        HostTest::TearDown();
    }

    Ref<IVoraUnknown> newAgent() {
        Status status = -1;
        Ref<IVoraUnknown> agent = host->createInstance(*plugin, kClassId_RUXAgent, &status);
        EXPECT_EQ(status, 0);
        return agent;
    }

    // One receptor of either kind, as the tests choose it.
    struct Receptor {
        // Exactly one of these two references is set, by the constructor. The accessors below pick
        // the kind by testing whether blocks is set.
        Ref<SoundStreamReceptor> stream;
        Ref<SoundBlocksReceptor> blocks;

        explicit Receptor(bool useBlocks, DeliveryMode mode) {
            if (useBlocks) {
                blocks = makeHostObject<SoundBlocksReceptor>();
                blocks->setBlockSize(4096);
                blocks->setMode(mode);
            } else {
                stream = makeHostObject<SoundStreamReceptor>();
                stream->setMode(mode);
            }
        }
        // The pointer is borrowed: the Receptor keeps the reference and has to outlive the call
        // that uses it.
        IVoraReceptor* receptor() const {
            return blocks ? static_cast<IVoraReceptor*>(blocks->as<IVoraReceptorSoundBlocks>())
                          : stream->as<IVoraReceptorSoundStream>();
        }
        // Has to name the same interface that receptor() returns, since the two are passed
        // together and the id tells the callee how to use the pointer.
        const Guid& id() const { return blocks ? IVoraReceptorSoundBlocks::iid : IVoraReceptorSoundStream::iid; }
        const std::vector<uint8_t>& bytes() const { return blocks ? blocks->bytes() : stream->bytes(); }
        const SoundFormatRecord& format() const { return blocks ? blocks->format() : stream->format(); }
        bool hasFormat() const { return blocks ? blocks->hasFormat() : stream->hasFormat(); }
        int negotiateCount() const { return blocks ? blocks->negotiateCount() : stream->negotiateCount(); }
        const std::vector<ReceivedAnchor>& anchors() const { return blocks ? blocks->anchors() : stream->anchors(); }
    };

    // ReadToReceptor of `bytes` from a memory source, through a new agent's reader.
    Status importBytes(const std::vector<uint8_t>& bytes, const Receptor& receptor) {
        // The agent, reader and source live only for this call, so no state passes from one import
        // to the next. The receptor belongs to the caller, who can still inspect what arrived.
        Ref<IVoraUnknown> agent = newAgent();
        Ref<IVoraReader> reader = query<IVoraReader>(agent.get());
        Ref<MediaObject> source = MediaObject::memory(std::make_shared<std::vector<uint8_t>>(bytes));
        EXPECT_EQ(reader->SetSource(source.get()), 0);
        return reader->ReadToReceptor(receptor.receptor(), &receptor.id());
    }

    std::unique_ptr<vorahost::Plugin> plugin;
};

// 441000 bytes of data at 44100 frames per second, a marked range from 1000, and three anchors
// whose times and labels go through the conversions: the file of the format record's example.
RuxFileBytes exampleFile() {
    RuxFileBytes file;
    file.frameRate = 44100;
    file.bitRate = 128000;
    file.auxValue = 7;
    file.frameCount = 441000;
    file.rangeStart = 1000;
    // The stored end is the largest 32-bit value, far past the data. The record expected for this
    // file ends at 441000.
    file.rangeEnd = 0xFFFFFFFF;
    file.bytesPerSample = 2;
    file.channelCount = 2;
    // The second label fills the 32-byte field exactly, and the third is cut to its first 32
    // characters, "a label longer than the 32 bytes".
    file.anchors = {{45, "intro"}, {100000, std::string(32, 'M')}, {0, "a label longer than the 32 bytes of its field"}};
    file.data = ruxtest::patternBytes(441000);
    return file;
}

// The record expected for exampleFile(). Fields not set here are expected to be zero, except those
// that depend on the delivery mode: the tests fill in the compressor id and, where needed, the
// data length and bits per sample.
SoundFormatRecord exampleRecord() {
    SoundFormatRecord record{};
    record.dataOffset = 0;
    record.dataLength = 441000;
    record.auxValue = 7;
    // The stored start of 1000 is in milliseconds: 1000 * 44100 / 1000 = 44100 frames, and at 4
    // bytes per frame that is 176400 bytes.
    record.rangeStartBytes = 176400;
    record.rangeStartFrames = 44100;
    record.dataEnd = 441000;
    record.frameEnd = 441000;
    record.frameCount = 441000;
    record.frameRate = 44100;
    // The file stores bits per second: 128000 / 8 = 16000 bytes per second.
    record.byteRate = 16000;
    record.bytesPerSample = 2;
    record.channelCount = 2;
    // 2 bytes per sample * 2 channels = 4.
    record.bytesPerFrame = 4;
    record.sampleType = kSampleType_RUX;
    record.compressorData.rux.compressedLength = 441000;
    record.compressorData.rux.storedRangeStart = 1000;
    return record;
}

// Times become frames, rounded down: 45 * 44100 / 1000 = 1984.5 gives 1984. The second, 100000,
// gives 4410000, which lies beyond the file's 441000 frames and is still not clamped. The anchor
// at 0 stays last, so file order is kept and nothing is sorted.
const std::vector<ReceivedAnchor> kExampleAnchors = {
    {1984, "intro"}, {4410000, std::string(32, 'M')}, {0, "a label longer than the 32 bytes"}};

void expectAnchors(const std::vector<ReceivedAnchor>& actual, const char* where) {
    // A wrong count ends this helper before the loop can index past the expected list. The calling
    // test goes on, so the name in the message has to tell which case failed.
    ASSERT_EQ(actual.size(), kExampleAnchors.size()) << where;
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].frameStart, kExampleAnchors[i].frameStart) << where << " anchor " << i;
        EXPECT_EQ(actual[i].label, kExampleAnchors[i].label) << where << " anchor " << i;
    }
}

TEST_F(LoadedImportTest, ImportsAHandWrittenFileAsDataAndAsWholeFile) {
    const RuxFileBytes file = exampleFile();
    const std::vector<uint8_t> bytes = file.build();
    struct Case {
        const char* name;
        DeliveryMode mode;
        bool blocks;
    } cases[] = {
        {"data into a stream receptor", DeliveryMode::Data, false},
        {"data into a blocks receptor", DeliveryMode::Data, true},
        {"whole file into a stream receptor", DeliveryMode::WholeFile, false},
        {"whole file into a blocks receptor", DeliveryMode::WholeFile, true},
    };
    for (const Case& c : cases) {
        Receptor receptor(c.blocks, c.mode);
        ASSERT_EQ(importBytes(bytes, receptor), 0) << c.name;

        const bool wholeFile = c.mode == DeliveryMode::WholeFile;
        SoundFormatRecord expected = exampleRecord();
        // The host's CompleteFormatRecord (host/format_completion.h) takes the data for compressed.
        expected.compressorId = kSampleType_RUX;
        // In whole-file mode the delivered length covers the header too, while the other fields,
        // compressedLength among them, still describe the data alone.
        if (wholeFile) expected.dataLength = static_cast<int32_t>(bytes.size());
        ruxtest::expectSameRecord(receptor.format(), expected, c.name);
        EXPECT_TRUE(receptor.bytes() == (wholeFile ? bytes : file.data))
            << c.name << ": " << receptor.bytes().size() << " bytes received";
        expectAnchors(receptor.anchors(), c.name);
    }
}

TEST_F(LoadedImportTest, ImportsAHandWrittenFileDecompressedThroughTheHost) {
    auto standIn = std::make_shared<ruxtest::StandInDecompression>();
    // The decoded size fits the format: 441000 frames * 4 bytes = 1764000.
    standIn->decoded = ruxtest::patternBytes(1764000, 3);
    ruxtest::installStandInDecompression(*host, standIn);
    const RuxFileBytes file = exampleFile();

    for (bool blocks : {false, true}) {
        standIn->calls.clear();
        Receptor receptor(blocks, DeliveryMode::Decompressed);
        ASSERT_EQ(importBytes(file.build(), receptor), 0);

        ASSERT_EQ(standIn->calls.size(), 1u);
        // The decompressor is given the data without the file's header.
        EXPECT_TRUE(standIn->calls[0].sourceBytes == file.data);
        SoundFormatRecord expected = exampleRecord();
        // Only these three fields change with decompression. The frame counts, the byte rate of
        // 16000 and the stored compressed length stay as they were in the file.
        expected.compressorId = standIn->compressorId;
        expected.dataLength = 1764000;
        expected.bitsPerSample = 16;
        ruxtest::expectSameRecord(receptor.format(), expected, blocks ? "blocks" : "stream");
        EXPECT_TRUE(receptor.bytes() == standIn->decoded);
        expectAnchors(receptor.anchors(), blocks ? "blocks" : "stream");
    }
}

RuxFileBytes smallFile(uint32_t version) {
    RuxFileBytes file;
    file.version = version;
    // Anchors are given only to files above version 2, so the two versions used by the cut test
    // cover files with and without them.
    if (version > 2) file.anchors = {{45, "one"}, {90, "two"}, {135, "three"}};
    file.data = ruxtest::patternBytes(64);
    return file;
}

TEST_F(LoadedImportTest, AFileCutAtEveryLengthGivesAStatusOrTheDataItHolds) {
    for (uint32_t version : {3u, 2u}) {
        const RuxFileBytes file = smallFile(version);
        const std::vector<uint8_t> whole = file.build();
        // Both ends are included: length 0 is an empty file and the last round is the uncut one.
        for (size_t length = 0; length <= whole.size(); ++length) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
            for (bool blocks : {false, true}) {
                Receptor receptor(blocks, DeliveryMode::Data);
                const Status status = importBytes(cut, receptor);
                // With the header incomplete the import must fail before it offers the receptor a
                // format. From dataStart() on, a short file is a success with fewer bytes: a cut
                // 10 bytes past it delivers 10 bytes, and a cut exactly there delivers none.
                if (length < file.dataStart()) {
                    EXPECT_TRUE(failed(status)) << "version " << version << " cut at " << length;
                    EXPECT_EQ(receptor.negotiateCount(), 0) << "version " << version << " cut at " << length;
                } else {
                    ASSERT_EQ(status, 0) << "version " << version << " cut at " << length;
                    EXPECT_EQ(receptor.format().dataLength, static_cast<int32_t>(length - file.dataStart()));
                    EXPECT_TRUE(receptor.bytes() ==
                                std::vector<uint8_t>(file.data.begin(), file.data.begin() + (length - file.dataStart())))
                        << "version " << version << " cut at " << length;
                }
            }

            // A stream that answers success without bytes at its end, straight into the stream reader.
            Ref<IVoraUnknown> agent = newAgent();
            Ref<IVoraStreamReader> streamReader = query<IVoraStreamReader>(agent.get());
            // The blocks kind is needed here because its anchor receptor is connected separately
            // below. Both connections are made before Deliver, which takes only the stream.
            Receptor receptor(true, DeliveryMode::Data);
            ASSERT_EQ(streamReader->ConnectReceptor(receptor.receptor(), &receptor.id()), 0);
            ASSERT_EQ(streamReader->ConnectReceptor(receptor.blocks->anchorReceptor()->as<IVoraReceptorAnchor>(),
                                                    &IVoraReceptorAnchor::iid),
                      0);
            Ref<vorahost::ShapedMemoryStream> stream = makeHostObject<vorahost::ShapedMemoryStream>(cut);
            ASSERT_EQ(stream->openRaw(0, 1), 0);
            stream->setSilentEnd(true);
            const Status status = streamReader->Deliver(stream.get());
            if (length < file.dataStart()) {
                // This path pins the exact status, where the import through the reader above only
                // has to fail.
                EXPECT_EQ(status, kVoraStatus_BadHeader) << "version " << version << " cut at " << length;
            } else {
                EXPECT_EQ(status, 0) << "version " << version << " cut at " << length;
            }
            const vorahost::AnchorReceptor* anchors = receptor.blocks->anchorReceptor();
            // A cut may fall in the middle of the anchor list. Whatever was begun on the anchor
            // receptor must be ended as well, even when Deliver fails.
            EXPECT_EQ(anchors->beginCount(), anchors->endCount()) << "version " << version << " cut at " << length;
        }
    }
}

TEST_F(LoadedImportTest, ADamagedHeaderGivesAStatusOrTheDataWhereItSaysTheDataIs) {
    const RuxFileBytes file = smallFile(3);
    const std::vector<uint8_t> whole = file.build();
    size_t failures = 0;
    size_t successes = 0;
    // Damages one byte at a time, from the first up to the start of the data. Each is tried as
    // 0x00, as 0xFF and with its top bit flipped, so 0x40 becomes 0x00, 0xFF and 0xC0. A byte that
    // already holds the new value leaves the file intact, and the import is then expected to
    // succeed.
    for (size_t offset = 0; offset < file.dataStart(); ++offset) {
        for (int variant = 0; variant < 3; ++variant) {
            std::vector<uint8_t> damaged = whole;
            damaged[offset] = variant == 0 ? 0x00 : variant == 1 ? 0xFF : static_cast<uint8_t>(damaged[offset] ^ 0x80);
            for (bool blocks : {false, true}) {
                Receptor receptor(blocks, DeliveryMode::Data);
                const Status status = importBytes(damaged, receptor);
                if (failed(status)) {
                    ++failures;
                    continue;
                }
                ++successes;
                // Failures have already left the loop, so this rules out success codes other than
                // 0.
                ASSERT_EQ(status, 0) << "byte " << offset;
                // The data is wherever the header puts it: headerSize + 4, to the end.
                const uint64_t dataStart = static_cast<uint64_t>(ruxtest::readBE32(damaged, 0)) + 4;
                // The sum is made in 64 bits: a header size of 0xFFFFFFFF gives 0x100000003, where
                // 32 bits would wrap round to 3 and pass. The check also keeps the iterator below
                // within the buffer. A start equal to the size is allowed and means no data.
                ASSERT_LE(dataStart, damaged.size()) << "byte " << offset;
                EXPECT_TRUE(receptor.bytes() ==
                            std::vector<uint8_t>(damaged.begin() + static_cast<ptrdiff_t>(dataStart), damaged.end()))
                    << "byte " << offset << " variant " << variant;
            }
        }
    }
    // Both outcomes occur: the magic, the version and headerSize reject; the notice does not.
    EXPECT_GT(failures, 0u);
    EXPECT_GT(successes, 0u);
}

}  // namespace
