// The host's MPEG frame index: a stream begins where a chain of frames begins, the channel mode
// may change within it, another stream ends it, and the walk through a stream in pieces finds
// what the walk over the same bytes in memory finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/mpeg/frame_index.h"
#include "tests/support/mpeg_test_support.h"

namespace {

using ruxtest::HeaderFields;

constexpr uint32_t kLength = 417;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding

std::vector<uint8_t> zeros(size_t count) { return std::vector<uint8_t>(count, 0); }

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) ruxtest::append(all, part);
    return all;
}

TEST(MpegFrameIndexTest, AStreamBeginsWithAChainOfFramesAndEndsAtAnotherStream) {
    HeaderFields stereo;                 // MPEG-1 Layer III 44.1 kHz
    HeaderFields mono = stereo;
    mono.mode = 3;
    HeaderFields layer1;                 // a Layer I header, 384 kbit/s: 416 bytes
    layer1.layerCode = 3;
    layer1.bitrateIndex = 12;
    HeaderFields mpeg2 = stereo;         // MPEG-2 Layer III 22.05 kHz, 64 kbit/s: 208 bytes
    mpeg2.mpegBits = 2;
    mpeg2.bitrateIndex = 8;
    std::vector<uint8_t> tag = {'T', 'A', 'G'};
    tag.resize(128, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t frames;
        uint32_t firstPosition;
        size_t monoFrames;
        bool otherStreamAt;  // the index ends where another stream begins
        size_t damages = 0;  // places before or between frames that hold no frame and no tag
        uint32_t damageAt = 0, damageBytes = 0;  // the first
        bool cut = false;    // the data ends inside a frame of the stream after the last one
    } cases[] = {
        {"a_lone_header_in_other_data_is_no_stream",
         joined({zeros(100), ruxtest::frameBytes(layer1, 416), zeros(3000)}), 0, 0, 0, false},
        {"two_linked_headers_in_other_data_are_no_stream",
         joined({zeros(100), ruxtest::frameRun(layer1, 416, 2), zeros(3000)}), 0, 0, 0, false},
        {"three_frames", ruxtest::frameRun(stereo, kLength, 3), 3, 0, 0, false},
        {"two_frames_up_to_the_end", ruxtest::frameRun(stereo, kLength, 2), 2, 0, 0, false},
        {"frames_then_a_tag", joined({ruxtest::frameRun(stereo, kLength, 5), tag}), 5, 0, 0, false},
        // The data of a stream begins with a frame: bytes before it stand for lost frames.
        {"bytes_before_the_chain", joined({zeros(37), {0xFF, 0xFB, 0x90}, ruxtest::frameRun(stereo, kLength, 4)}), 4,
         40, 0, false, 1, 0, 40},
        {"mono_frames_then_stereo_frames",
         joined({ruxtest::frameRun(mono, kLength, 3), ruxtest::frameRun(stereo, kLength, 4)}), 7, 0, 3, false},
        {"another_stream_follows",
         joined({ruxtest::frameRun(stereo, kLength, 4), ruxtest::frameRun(mpeg2, 208, 4)}), 4, 0, 0, true},
        {"two_frames_of_another_stream_up_to_the_end",
         joined({ruxtest::frameRun(stereo, kLength, 4), ruxtest::frameRun(mpeg2, 208, 2)}), 4, 0, 0, true},
        // Headers of another stream that no chain of its frames follows are damage, not the
        // stream's end: the frames after them are the stream's.
        {"two_frames_of_another_stream_between_frames",
         joined({ruxtest::frameRun(stereo, kLength, 4), ruxtest::frameRun(mpeg2, 208, 2),
                 ruxtest::frameRun(stereo, kLength, 3)}),
         7, 0, 0, false, 1, 4 * kLength, 2 * 208},
        {"the_data_ends_inside_a_frame",
         joined({ruxtest::frameRun(stereo, kLength, 4), ruxtest::frameBytes(stereo, 100)}), 4, 0, 0, false, 0, 0, 0,
         true},
        // The frame before the damage is not followed by a header: it goes with the damage.
        {"damaged_bytes_between_frames",
         joined({ruxtest::frameRun(stereo, kLength, 3), zeros(50), ruxtest::frameRun(stereo, kLength, 3)}), 5, 0, 0,
         false, 1, 2 * kLength, kLength + 50},
        {"a_tag_between_frames",
         joined({ruxtest::frameRun(stereo, kLength, 3), {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10}, zeros(10),
                 ruxtest::frameRun(stereo, kLength, 3)}),
         6, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorahost::MpegFrameIndex index = vorahost::MpegFrameIndex::build(c.data.data(), c.data.size());
        ASSERT_EQ(index.frameCount(), c.frames);
        EXPECT_EQ(index.streamEnd().early, c.otherStreamAt);
        EXPECT_EQ(index.damageCount(), c.damages);
        if (c.damages != 0) {
            EXPECT_EQ(index.damages()[0].position, c.damageAt);
            EXPECT_EQ(index.damages()[0].bytes, c.damageBytes);
            EXPECT_EQ(index.damages()[0].framesBefore, c.damageAt / kLength);
        }
        EXPECT_EQ(index.streamEnd().cut, c.cut);
        if (c.otherStreamAt || c.cut) {
            EXPECT_EQ(index.streamEnd().position, 4 * kLength);
        }
        if (c.frames == 0) continue;
        EXPECT_EQ(index.frame(0).position, c.firstPosition);
        EXPECT_EQ(index.monoFrames(), c.monoFrames);
        EXPECT_EQ(index.channelsChange(), c.monoFrames != 0);
        if (c.damages == 0 && c.name != std::string("a_tag_between_frames")) {
            for (size_t i = 1; i < index.frameCount(); ++i) {
                ASSERT_EQ(index.frame(i).position, index.frame(i - 1).position + index.frame(i - 1).length) << i;
            }
        }
    }
}

TEST(MpegFrameIndexTest, AWalkThroughAStreamInPiecesFindsWhatTheBytesHold) {
    // Frames across many pieces of the walk's reader, read in short reads.
    HeaderFields padded;
    padded.padding = 1;  // 418 bytes
    std::vector<uint8_t> data = joined({zeros(5), ruxtest::frameRun(padded, 418, 3000), ruxtest::frameRun({}, kLength, 2000)});
    vorahost::MpegFrameIndex inMemory = vorahost::MpegFrameIndex::build(data.data(), data.size());
    ASSERT_EQ(inMemory.frameCount(), 5000u);
    Ref<vorahost::ShapedMemoryStream> stream = ruxtest::openMemoryStream(data);
    stream->setMaxRead(1000);
    vorahost::MpegFrameIndex scanned;
    ASSERT_EQ(vorahost::MpegFrameIndex::scan(stream.get(), &scanned), 0);
    ASSERT_EQ(scanned.frameCount(), inMemory.frameCount());
    for (size_t i = 0; i < scanned.frameCount(); ++i) {
        ASSERT_EQ(scanned.frame(i).position, inMemory.frame(i).position) << i;
        ASSERT_EQ(scanned.frame(i).length, inMemory.frame(i).length) << i;
    }

    // 300 MB of frames made up on the fly: the whole run, nothing of it held.
    const uint32_t size = 300u * 1000 * 1000 / kLength * kLength;
    Ref<ruxtest::GeneratedFrameStream> generated =
        vorahost::makeHostObject<ruxtest::GeneratedFrameStream>(ruxtest::headerBytes({}), kLength, size);
    ASSERT_EQ(generated->openRaw(0, 0), 0);
    vorahost::MpegFrameIndex long_;
    ASSERT_EQ(vorahost::MpegFrameIndex::scan(generated.get(), &long_), 0);
    EXPECT_EQ(long_.frameCount(), size / kLength);
    EXPECT_EQ(long_.frame(long_.frameCount() - 1).position, size - kLength);
}

// A stream over bytes in memory that counts the bytes it delivers.
class CountingStream final : public vorahost::ByteStream {
public:
    explicit CountingStream(std::vector<uint8_t> bytes) : ByteStream("counting stream"), bytes_(std::move(bytes)) {}
    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        if (position_ >= bytes_.size()) return kVoraStatus_EndOfData;
        *got = static_cast<uint32_t>(std::min<uint64_t>(count, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, *got);
        position_ += *got;
        delivered_ += *got;
        return kVoraStatus_Ok;
    }
    Status seekRaw(uint64_t position) override {
        position_ = position;
        return kVoraStatus_Ok;
    }
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override {
        *end = bytes_.size();
        return kVoraStatus_Ok;
    }
    uint64_t delivered() const { return delivered_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
    uint64_t delivered_ = 0;
};

TEST(MpegFrameIndexTest, AWalkThroughAStreamReadsEachByteOnce) {
    // Frames of two lengths over some ten of the walk's pieces: where a piece ends, the frame
    // the walk is at and the header after it come from one read.
    HeaderFields padded;
    padded.padding = 1;
    std::vector<uint8_t> data;
    for (int i = 0; i < 6000; ++i) ruxtest::append(data, i % 3 == 0 ? ruxtest::frameBytes(padded, 418)
                                                                      : ruxtest::frameBytes({}, kLength));
    const uint64_t size = data.size();
    Ref<CountingStream> stream = vorahost::makeHostObject<CountingStream>(std::move(data));
    ASSERT_EQ(stream->openRaw(0, 0), 0);
    vorahost::MpegFrameIndex scanned;
    ASSERT_EQ(vorahost::MpegFrameIndex::scan(stream.get(), &scanned), 0);
    ASSERT_EQ(scanned.frameCount(), 6000u);
    EXPECT_GE(stream->delivered(), size);
    EXPECT_LE(stream->delivered(), size + size / 16);
}


// A walk of a prefix of the data takes the same frames up to a position as the whole walk did
// wherever the whole walk says so; where bytes that are no frame are followed by a header only
// far on, a prefix that ends before that header takes the frame before them, and the whole walk
// says so.
TEST(MpegFrameIndexTest, AWalkOfAPrefixTakesTheSameFramesWhereTheWholeWalkSaysItDoes) {
    HeaderFields stereo;
    std::vector<uint8_t> tag = {'T', 'A', 'G'};
    tag.resize(128, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool prefixesDiffer;  // some prefix that ends kSameFramesMargin or more past a frame takes other frames
    } cases[] = {
        {"frames", ruxtest::frameRun(stereo, kLength, 200), false},
        {"frames_then_a_tag", joined({ruxtest::frameRun(stereo, kLength, 100), tag}), false},
        {"a_little_damage", joined({ruxtest::frameRun(stereo, kLength, 60), zeros(50), ruxtest::frameRun(stereo, kLength, 60)}),
         false},
        {"damage_longer_than_the_margin",
         joined({ruxtest::frameRun(stereo, kLength, 60), zeros(30000), ruxtest::frameRun(stereo, kLength, 60)}), true},
        {"trailing_bytes", joined({ruxtest::frameRun(stereo, kLength, 60), zeros(40000)}), false},
    };
    const uint64_t margin = vorahost::MpegFrameIndex::kSameFramesMargin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vorahost::MpegFrameIndex whole = vorahost::MpegFrameIndex::build(c.data.data(), c.data.size());
        ASSERT_GT(whole.frameCount(), 0u);
        bool someDiffer = false;
        for (uint64_t position = 0; position < c.data.size(); position += 97) {
            for (const uint64_t end : {position + margin - 1, position + margin, position + 24576, position + 50000}) {
                if (end >= c.data.size()) continue;
                const vorahost::MpegFrameIndex prefix = vorahost::MpegFrameIndex::build(c.data.data(), end);
                // The frames up to `position`, in both walks.
                size_t count = 0;
                while (count < whole.frameCount() && whole.frame(count).position <= position) ++count;
                bool same = prefix.frameCount() >= count &&
                            (prefix.frameCount() == count || prefix.frame(count).position > position);
                for (size_t i = 0; same && i < count; ++i)
                    same = prefix.frame(i).position == whole.frame(i).position &&
                           prefix.frame(i).length == whole.frame(i).length;
                if (end >= position + margin) someDiffer |= !same;
                if (whole.takesTheSameFramesWithin(end, position)) {
                    EXPECT_TRUE(same) << "position " << position << ", end " << end;
                }
            }
        }
        EXPECT_EQ(someDiffer, c.prefixesDiffer);
        // Every position of the clean streams is served by the whole walk.
        if (!c.prefixesDiffer) {
            EXPECT_TRUE(whole.takesTheSameFramesWithin(whole.frame(0).position + margin, whole.frame(0).position));
        }
    }
}

// A walk that keeps no frame hands each to its visitor as the whole index has it, keeps the same
// facts, and a walk taken up again from any of its checkpoints hands on the frames the whole walk
// took from there: over streams with damage, tags, mono frames, free format, another stream at
// the end; a visitor that says stop ends the walk at that frame.
TEST(MpegFrameIndexTest, AWalkThatKeepsNoFrameHandsOnTheFramesOfTheWholeIndexFromAnyCheckpoint) {
    HeaderFields stereo, mono, freeFormat, mpeg2;
    mono.mode = 3;
    freeFormat.bitrateIndex = 0;
    mpeg2.mpegBits = 2;
    mpeg2.bitrateIndex = 8;
    const std::vector<uint8_t> id3 = joined({{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10}, zeros(10)});
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"plain", ruxtest::frameRun(stereo, kLength, 40)},
        {"damage_before_between_and_a_tag",
         joined({zeros(37), ruxtest::frameRun(stereo, kLength, 9), zeros(50), ruxtest::frameRun(mono, kLength, 11), id3,
                 ruxtest::frameRun(stereo, kLength, 8), {0xFF, 0xFB, 0x90, 0x00}, ruxtest::frameRun(stereo, kLength, 12)})},
        {"free_format", ruxtest::frameRun(freeFormat, 500, 25)},
        {"another_stream_follows", joined({ruxtest::frameRun(stereo, kLength, 20), ruxtest::frameRun(mpeg2, 208, 6)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vorahost::MpegFrameIndex whole = vorahost::MpegFrameIndex::build(c.data.data(), c.data.size());
        ASSERT_GT(whole.frameCount(), 10u);
        Ref<vorahost::ShapedMemoryStream> stream = ruxtest::openMemoryStream(c.data);
        std::vector<vorahost::MpegFrameEntry> seen;
        vorahost::MpegFrameIndex facts;
        const auto keep = [&](size_t i, const vorahost::MpegFrameEntry& frame) {
            EXPECT_EQ(i, seen.size());
            seen.push_back(frame);
            return true;
        };
        ASSERT_EQ(vorahost::MpegFrameIndex::walk(stream.get(), &facts, keep, 3), 0);
        EXPECT_FALSE(facts.keepsFrames());
        ASSERT_EQ(facts.frameCount(), whole.frameCount());
        EXPECT_EQ(facts.damageCount(), whole.damageCount());
        EXPECT_EQ(facts.monoFrames(), whole.monoFrames());
        EXPECT_EQ(facts.streamEnd().early, whole.streamEnd().early);
        EXPECT_EQ(facts.freeFormat(), whole.freeFormat());
        EXPECT_EQ(facts.dataSize(), whole.dataSize());
        EXPECT_EQ(facts.meanFrameLength(), whole.meanFrameLength());
        for (size_t k = 0; k < whole.frameCount(); ++k) EXPECT_EQ(facts.restartFrame(k), whole.restartFrame(k)) << k;
        const auto same = [](const vorahost::MpegFrameEntry& a, const vorahost::MpegFrameEntry& b) {
            return a.position == b.position && a.length == b.length && a.header == b.header && a.mainOffset == b.mainOffset &&
                   a.mainDataBegin == b.mainDataBegin;
        };
        ASSERT_EQ(seen.size(), whole.frameCount());
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_TRUE(same(seen[i], whole.frame(i))) << "frame " << i;
        // Taken up again at every frame's position (the checkpoint before it: every third frame),
        // and at a position inside a frame.
        for (size_t k = 0; k < whole.frameCount(); ++k) {
            SCOPED_TRACE("from frame " + std::to_string(k));
            const uint64_t position = whole.frame(k).position + (k % 2);
            size_t first = SIZE_MAX, next = 0;
            ASSERT_EQ(facts.walkFrom(stream.get(), position,
                                     [&](size_t i, const vorahost::MpegFrameEntry& frame) {
                                         if (first == SIZE_MAX) first = next = i;
                                         EXPECT_EQ(i, next++);
                                         EXPECT_TRUE(i < whole.frameCount() && same(frame, whole.frame(i))) << "frame " << i;
                                         return true;
                                     }),
                      0);
            EXPECT_EQ(first, k / 3 * 3);
            EXPECT_EQ(next, whole.frameCount());
        }
        // A visitor that stops the walk at frame 4.
        size_t visited = 0;
        ASSERT_EQ(vorahost::MpegFrameIndex::walk(stream.get(), &facts, [&](size_t i, const vorahost::MpegFrameEntry&) {
            ++visited;
            return i < 4;
        }), 0);
        EXPECT_EQ(visited, 5u);
        EXPECT_EQ(facts.frameCount(), 5u);
    }
}

}  // namespace
