// CRUXdcmp_IVoraSoundDecompress over synthetic frames and the fake decoder: Seek at 0, at a
// frame's size and one byte less, in the last frame and beyond, mono and stereo sizes, frames that
// change one length or size field, the state rules, CheckFormat, Start and Stop, and the failure
// paths through the host's fault plan.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/dictionary.h"
#include "host/host_status.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::FakeAudioDecoder;
using ruxtest::HeaderFields;

class SoundDecompressTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ruxtest::useFakeDecoder(*host);
        instance = newInstance(kClassId_CRUXdcmp);
        decompress = query<IVoraSoundDecompress>(instance.get());
    }
    void TearDown() override {
        decompress.reset();
        instance.reset();
        HostTest::TearDown();
    }
    Ref<vorahost::MemoryStream> frames(const HeaderFields& f, uint32_t length, int count) {
        return ruxtest::openMemoryStream(ruxtest::frameRun(f, length, count));
    }

    Ref<IVoraUnknown> instance;
    Ref<IVoraSoundDecompress> decompress;
};

const HeaderFields kStereo{3, 1, 1, 9, 1, 0, 0};  // MPEG-1 Layer III 128k 48 kHz: 384 bytes, 4608 out
const HeaderFields kMono{3, 1, 1, 9, 1, 0, 3};

TEST_F(SoundDecompressTest, SeekAtZeroFindsTheFirstFrameAndRestartsTheDecoder) {
    auto stream = frames(kStereo, 384, 5);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
    stream->seekRaw(1000);
    instrument().setLogging(true);
    uint32_t remainder = 99;
    ASSERT_EQ(decompress->Seek(0, stream.get(), nullptr, &remainder), 0);
    EXPECT_EQ(remainder, 0u);
    auto calls = instrument().callsMatching("IVoraByteStream::SetPosition");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().detail, "memory stream 0");  // the scan starts at the first byte
    EXPECT_EQ(calls.back().detail, "memory stream 0");   // the found frame's header
    std::vector<std::string> decoderCalls = loggedOperations("IVoraAudioDecoder");
    EXPECT_EQ(decoderCalls, (std::vector<std::string>{"IVoraAudioDecoder::Stop", "IVoraAudioDecoder::Start"}));
    EXPECT_EQ(FakeAudioDecoder::startPositions().back(), 0u);
}

// The stream calls of a scan over 30 frames of 384 bytes, more than the reader's 4096-byte buffer
// holds: at each buffer boundary the check of the next frame goes to the stream, the way back
// behind the header and the skip to that frame follow. The scan's fast paths inside the buffer
// must not change this sequence; it is the one the reader made before it had them.
TEST_F(SoundDecompressTest, SeekMakesTheSameStreamCallsAcrossBufferBoundaries) {
    auto stream = frames(kStereo, 384, 30);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
    instrument().setLogging(true);
    uint32_t remainder = 0;
    ASSERT_EQ(decompress->Seek(27 * 4608 + 100, stream.get(), nullptr, &remainder), 0);
    EXPECT_EQ(remainder, 100u);
    std::vector<std::string> calls;
    for (const vorahost::CallRecord& call : instrument().calls())
        if (call.operation.rfind("IVoraByteStream::", 0) == 0) calls.push_back(call.operation.substr(17) + " " + call.detail);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "SetPosition memory stream 0", "Read memory stream 4096", "SetPosition memory stream 4224",
                         "Read memory stream 4096", "SetPosition memory stream 3844", "SetPosition memory stream 4224",
                         "Read memory stream 4096", "SetPosition memory stream 8448", "Read memory stream 4096",
                         "SetPosition memory stream 8068", "SetPosition memory stream 8448", "Read memory stream 4096",
                         "SetPosition memory stream 10368"}));
}

// The seeks of the first buffer boundary above, failing one at a time. The check's seek to the
// next frame and the seek back behind the header end the scan: the reader goes back to the
// frame's header (through the stream, where the check has read past the bytes held) and Seek
// answers EndOfData. Seek's own skip to the next frame is not checked: the scan goes on from
// where the stream stands, and finds the same frame.
TEST_F(SoundDecompressTest, AFailedSeekAtABufferBoundaryEndsTheScanAsTheScanEndsIt) {
    auto stream = frames(kStereo, 384, 30);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
    struct Case {
        int failingSetPosition;
        Status status;
        std::vector<std::string> calls;  // all of them, or those up to the found frame's header
    } cases[] = {
        {2, kVoraStatus_EndOfData, {"SetPosition memory stream 0", "Read memory stream 4096", "SetPosition memory stream 4224"}},
        {3, kVoraStatus_EndOfData,
         {"SetPosition memory stream 0", "Read memory stream 4096", "SetPosition memory stream 4224",
          "Read memory stream 4096", "SetPosition memory stream 3844", "SetPosition memory stream 3840"}},
        {4, kVoraStatus_Ok,
         {"SetPosition memory stream 0", "Read memory stream 4096", "SetPosition memory stream 4224",
          "Read memory stream 4096", "SetPosition memory stream 3844", "SetPosition memory stream 4224",
          "Read memory stream 4096"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingSetPosition);
        instrument().clearLog();
        instrument().setLogging(true);
        instrument().failCall("IVoraByteStream::SetPosition", c.failingSetPosition, vorahost::kHostStatus_InjectedFault);
        uint32_t remainder = 7;
        EXPECT_EQ(decompress->Seek(27 * 4608 + 100, stream.get(), nullptr, &remainder), c.status);
        instrument().clearFaults();
        instrument().setLogging(false);
        std::vector<std::string> calls;
        for (const vorahost::CallRecord& call : instrument().calls())
            if (call.operation.rfind("IVoraByteStream::", 0) == 0) calls.push_back(call.operation.substr(17) + " " + call.detail);
        if (c.status == kVoraStatus_Ok) {
            EXPECT_EQ(remainder, 100u);
            EXPECT_EQ(FakeAudioDecoder::startPositions().back(), 27u * 384u);
            calls.resize(std::min(calls.size(), c.calls.size()));
        } else {
            EXPECT_EQ(remainder, 7u);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(SoundDecompressTest, SeekCountsEachFrameWithItsOwnSize) {
    struct Case {
        const char* name;
        HeaderFields fields;
        uint32_t length, outputSize;
    } cases[] = {
        {"mpeg1_l3_stereo", kStereo, 384, 1152 * 4},
        {"mpeg1_l3_mono", kMono, 384, 1152 * 2},
        {"mpeg2_l3_stereo", {2, 1, 1, 3, 1, 0, 0}, 72, 576 * 4},  // 24k, 24 kHz
        {"mpeg2_l3_mono", {2, 1, 1, 3, 1, 0, 3}, 72, 576 * 2},
        {"mpeg1_l1_stereo", {3, 3, 1, 1, 2, 0, 1}, 48, 384 * 4},
        {"mpeg1_l2_dual_channel", {3, 2, 1, 10, 1, 0, 2}, 576, 1152 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = frames(c.fields, c.length, 4);
        ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
        struct Probe {
            uint32_t offset, frame, remainder;
        } probes[] = {
            {0, 0, 0},
            {c.outputSize - 1, 0, c.outputSize - 1},
            {c.outputSize, 1, 0},
            {2 * c.outputSize + 5, 2, 5},
        };
        for (const Probe& p : probes) {
            uint32_t remainder = 12345;
            ASSERT_EQ(decompress->Seek(p.offset, stream.get(), nullptr, &remainder), 0) << p.offset;
            EXPECT_EQ(remainder, p.remainder) << p.offset;
            EXPECT_EQ(FakeAudioDecoder::startPositions().back(), p.frame * c.length) << p.offset;
        }
        // In the last frame (never accepted: no sync follows it) and beyond: EndOfData.
        for (uint32_t offset : {3 * c.outputSize, 3 * c.outputSize + 1, 10 * c.outputSize, UINT32_MAX}) {
            instrument().setLogging(true);
            instrument().clearLog();
            uint32_t remainder = 777;
            EXPECT_EQ(decompress->Seek(offset, stream.get(), nullptr, &remainder), kVoraStatus_EndOfData) << offset;
            EXPECT_EQ(remainder, 777u);
            EXPECT_TRUE(loggedOperations("IVoraAudioDecoder").empty());
            instrument().setLogging(false);
        }
        ASSERT_EQ(decompress->Stop(stream.get(), nullptr), 0);
    }
}

// Frames of one kind, then frames that differ from them in one field their length or decoded size
// depends on. Inside the later frames, wherever a frame of the first kind would end, stands a copy
// of the first kind's header: a scan that kept the earlier length (or size) would take it for the
// next frame, and find the wrong frames from there on.
TEST_F(SoundDecompressTest, EachFrameIsMeasuredByItsOwnHeaderWhereOneFieldChanges) {
    struct Kind {
        HeaderFields fields;
        uint32_t length, outputSize;
    };
    struct Case {
        const char* name;
        Kind first, then;
    } cases[] = {
        {"bitrate", {kStereo, 384, 4608}, {{3, 1, 1, 10, 1, 0, 0}, 480, 4608}},
        {"sampling_frequency", {kStereo, 384, 4608}, {{3, 1, 1, 9, 2, 0, 0}, 576, 4608}},
        {"id_bit", {{2, 1, 1, 9, 1, 0, 0}, 240, 2304}, {kStereo, 384, 4608}},
        {"mpeg25_bit", {{2, 1, 1, 9, 1, 0, 0}, 240, 2304}, {{0, 1, 1, 9, 1, 0, 0}, 480, 2304}},
        {"layer", {kStereo, 384, 4608}, {{3, 2, 1, 9, 1, 0, 0}, 480, 4608}},
        {"channel_mode", {kStereo, 384, 4608}, {kMono, 384, 2304}},
        {"padding", {{3, 3, 1, 14, 0, 1, 0}, 488, 1536}, {{3, 3, 1, 14, 0, 0, 0}, 484, 1536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kind kinds[] = {c.first, c.first, c.then, c.then, c.then, c.then};
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> starts, sizes;
        for (const Kind& kind : kinds) {
            starts.push_back(static_cast<uint32_t>(bytes.size()));
            sizes.push_back(kind.outputSize);
            ruxtest::append(bytes, ruxtest::frameBytes(kind.fields, kind.length));
        }
        const std::vector<uint8_t> firstHeader = ruxtest::headerBytes(c.first.fields);
        for (size_t k = 2; k < starts.size(); ++k) {
            const uint32_t decoy = starts[k] + c.first.length;
            const bool clear = decoy + 4 <= bytes.size() &&
                               std::none_of(starts.begin(), starts.end(), [decoy](uint32_t s) { return decoy < s + 4 && s < decoy + 4; });
            if (clear) std::copy(firstHeader.begin(), firstHeader.end(), bytes.begin() + decoy);
        }
        auto stream = ruxtest::openMemoryStream(bytes);
        ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
        // Every frame but the last has a successor, and so can be found.
        uint32_t before = 0;
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            for (uint32_t into : {0u, sizes[k] - 1}) {
                uint32_t remainder = 12345;
                ASSERT_EQ(decompress->Seek(before + into, stream.get(), nullptr, &remainder), 0) << k;
                EXPECT_EQ(remainder, into) << k;
                EXPECT_EQ(FakeAudioDecoder::startPositions().back(), starts[k]) << k;
            }
            before += sizes[k];
        }
        ASSERT_EQ(decompress->Stop(stream.get(), nullptr), 0);
    }
}

TEST_F(SoundDecompressTest, FramesAfterJunkAndSkippedHeadersCountNothingForTheJunk) {
    std::vector<uint8_t> bytes = {0x00, 0x12, 0xFF, 0xFB, 0x9C, 0x00};  // junk, then a header with rate index 3
    ruxtest::append(bytes, ruxtest::frameRun(kStereo, 384, 3));
    auto stream = ruxtest::openMemoryStream(bytes);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
    uint32_t remainder = 0;
    ASSERT_EQ(decompress->Seek(4608 + 10, stream.get(), nullptr, &remainder), 0);
    EXPECT_EQ(remainder, 10u);
    EXPECT_EQ(FakeAudioDecoder::startPositions().back(), 6u + 384u);
}

TEST_F(SoundDecompressTest, WithoutADecoderEveryOperationButCheckFormatIsNotOpen) {
    auto stream = frames(kStereo, 384, 3);
    instrument().setLogging(true);
    uint32_t remainder = 5, bytes = 100;
    uint8_t buffer[100];
    EXPECT_EQ(decompress->Seek(0, stream.get(), nullptr, &remainder), kVoraStatus_NotOpen);
    EXPECT_EQ(remainder, 5u);
    EXPECT_EQ(decompress->Process(buffer, &bytes), kVoraStatus_NotOpen);
    EXPECT_EQ(decompress->Stop(stream.get(), nullptr), kVoraStatus_NotOpen);
    EXPECT_EQ(decompress->Idle(), kVoraStatus_NotOpen);
    EXPECT_TRUE(loggedOperations("IVoraAudioDecoder").empty());
    EXPECT_TRUE(loggedOperations("IVoraByteStream::Read").empty());
    EXPECT_TRUE(loggedOperations("IVoraByteStream::SetPosition").empty());
    EXPECT_TRUE(loggedOperations("CreateInstance").empty());
}

TEST_F(SoundDecompressTest, StartTwiceCreatesTheDecoderOnceAndStartsItTwice) {
    auto stream = frames(kStereo, 384, 3);
    instrument().setLogging(true);
    void* context = reinterpret_cast<void*>(0x1234);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, context), 0);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, context), 0);
    EXPECT_EQ(loggedOperations("CreateInstance").size(), 1u);
    EXPECT_EQ(loggedOperations("IVoraAudioDecoder::Start").size(), 2u);
    EXPECT_EQ(loggedOperations("IVoraAudioDecoder::Stop").size(), 0u);
    uint32_t bytes = 0;
    EXPECT_EQ(decompress->Process(nullptr, &bytes), kVoraStatus_EndOfData);  // the fake's answer, passed on
    EXPECT_EQ(decompress->Idle(), 0);
    EXPECT_EQ(decompress->Stop(stream.get(), nullptr), 0);
    EXPECT_EQ(decompress->Stop(stream.get(), nullptr), kVoraStatus_NotOpen);  // back to no decoder
}

TEST_F(SoundDecompressTest, FailuresOfTheHostAreReturnedUnchanged) {
    auto stream = frames(kStereo, 384, 4);
    const Status fault = vorahost::kHostStatus_InjectedFault;
    // Start: the decoder cannot be made.
    instrument().failCall("IVoraHostCallback::CreateInstance", 1, fault);
    EXPECT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), fault);
    instrument().clearFaults();
    // Start: the decoder's Start fails; the decoder is there all the same.
    instrument().failCall("IVoraAudioDecoder::Start", 1, fault);
    EXPECT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), fault);
    instrument().clearFaults();
    EXPECT_EQ(decompress->Idle(), 0);

    uint32_t remainder = 42;
    // Seek: the rewind, a read (a failed read is the end of the data), the final SetPosition, the
    // decoder's Stop and Start.
    instrument().failCall("IVoraByteStream::SetPosition", 1, fault);
    EXPECT_EQ(decompress->Seek(4608, stream.get(), nullptr, &remainder), fault);
    instrument().clearFaults();
    instrument().failCall("IVoraByteStream::Read", 1, fault);
    EXPECT_EQ(decompress->Seek(4608, stream.get(), nullptr, &remainder), kVoraStatus_EndOfData);
    instrument().clearFaults();
    instrument().setLogging(true);
    instrument().failCall("IVoraAudioDecoder::Stop", 1, fault);
    EXPECT_EQ(decompress->Seek(4608, stream.get(), nullptr, &remainder), fault);
    EXPECT_EQ(stream->positionRaw(), 384u);  // the stream already stands at the found frame
    EXPECT_EQ(loggedOperations("IVoraAudioDecoder::Start").size(), 0u);
    instrument().clearFaults();
    instrument().failCall("IVoraAudioDecoder::Start", 1, fault);
    EXPECT_EQ(decompress->Seek(4608, stream.get(), nullptr, &remainder), fault);
    instrument().clearFaults();
    EXPECT_EQ(remainder, 42u);
    EXPECT_EQ(decompress->Idle(), 0);  // stopped, but still there

    // Stop: a failing decoder Stop keeps the decoder; Stop may be called again.
    instrument().failCall("IVoraAudioDecoder::Stop", 1, fault);
    EXPECT_EQ(decompress->Stop(stream.get(), nullptr), fault);
    instrument().clearFaults();
    EXPECT_EQ(decompress->Idle(), 0);
    EXPECT_EQ(decompress->Stop(stream.get(), nullptr), 0);
    EXPECT_EQ(decompress->Idle(), kVoraStatus_NotOpen);
}

TEST_F(SoundDecompressTest, DestroyingTheObjectWithADecoderReleasesIt) {
    auto stream = frames(kStereo, 384, 3);
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
    instrument().setLogging(true);
    decompress.reset();
    instance.reset();
    EXPECT_TRUE(loggedOperations("IVoraAudioDecoder::Stop").empty());  // released without Stop
    // TearDown checks that the fake decoder is gone.
}

TEST_F(SoundDecompressTest, CheckFormatTakesOnlyRuxSound) {
    Ref<vorahost::KeyedDictionary> format = vorahost::makeHostObject<vorahost::KeyedDictionary>();
    EXPECT_EQ(decompress->CheckFormat(format.get()), vorahost::kHostStatus_KeyNotFound);  // the dictionary's status
    format->putGuid(kFormatKey_SampleType, kSampleType_RUX);
    EXPECT_EQ(decompress->CheckFormat(format.get()), 0);
    for (const Guid& other : {kClassId_CRUXdcmp, kNullGuid, Guid::parse("{4A3C7E60-40D3-11D0-A183-444553540001}")}) {
        format->putGuid(kFormatKey_SampleType, other);
        EXPECT_EQ(decompress->CheckFormat(format.get()), kVoraStatus_WrongSampleType) << other.toString();
    }
    instrument().failCall("IVoraKeyedDictionary::Get", 1, vorahost::kHostStatus_InjectedFault);
    EXPECT_EQ(decompress->CheckFormat(format.get()), vorahost::kHostStatus_InjectedFault);
}

}  // namespace
