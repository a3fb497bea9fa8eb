// Seek against a literal reading of its algorithm: a bit reader and frame scan written one bit at
// a time, with none of the module's shortcuts (no word reads, no walk over the bytes held, no
// length table). Over a few hundred generated streams (runs of frames of every MPEG version and
// layer, junk, runs of 0xFF, rejected headers, frames whose successor is missing, short reads and
// streams that never report their end) both must make the same stream calls, in the same order
// with the same arguments, and give the same status, remainder and found frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "host/mpeg/mpeg_header.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::FakeAudioDecoder;
using ruxtest::HeaderFields;

// Slot bits by layer (4: the reserved layer code).
constexpr int kSlot[5] = {0, 32, 8, 8, 0};

// The row of the tables the module reads: the ID bit's, so that MPEG 2.5 with the ID bit set
// reads MPEG-1's. The values are the host's table (tests/host/mpeg_header_test.cpp checks that
// it agrees with the module's).
vorahost::MpegVersion tableRow(int mpegId) { return mpegId != 0 ? vorahost::MpegVersion::kMpeg1 : vorahost::MpegVersion::kMpeg2; }

uint32_t samplesOf(int mpegId, int layer) { return vorahost::mpegSamplesPerFrame(tableRow(mpegId), layer); }

// The frame length in bytes by the formula, computed at run time; 0 for a rejected header.
uint32_t literalFrameLength(int isMpeg25, int mpegId, int layer, int bitrateIndex, int sampleRateIndex, int padding) {
    const double frequency = vorahost::mpegSampleRate(tableRow(mpegId), sampleRateIndex) / 1000.0 / (isMpeg25 + 1);
    const int slotBits = kSlot[layer];
    if (static_cast<int>(frequency) == 0 || slotBits == 0) return 0;
    const auto slots =
        static_cast<int64_t>((static_cast<double>(vorahost::mpegBitrateKbps(tableRow(mpegId), layer, bitrateIndex)) / slotBits) *
                             (static_cast<double>(samplesOf(mpegId, layer)) / frequency));
    if (slots == 0) return 0;
    return static_cast<uint32_t>((slots + padding) * slotBits / 8);
}

uint32_t literalFrameLength(const HeaderFields& f) {
    return literalFrameLength((f.mpegBits >> 1 & 1) ^ 1, f.mpegBits & 1, 4 - f.layerCode, f.bitrateIndex,
                              f.sampleRateIndex, f.padding);
}

// The reader, the scan and Seek's loop, one bit at a time.
class LiteralSeek {
public:
    explicit LiteralSeek(IVoraByteStream* stream) : stream_(stream) {}

    // The status; on success the remainder and the found frame's first byte.
    Status seek(uint32_t outputOffset, uint32_t* remainder, uint32_t* frameByte) {
        Status status = stream_->SetPosition(0);
        if (status != kVoraStatus_Ok) return status;
        uint32_t remaining = outputOffset, size = 0;
        do {
            remaining -= size;
            if (!scan()) return kVoraStatus_EndOfData;
            size = mode_ == 3 ? samples_ * 2 : samples_ * 4;
            seekBit(nextFrameBitPos_);
        } while (remaining >= size);
        status = stream_->SetPosition(static_cast<uint32_t>(headerBitPos_ / 8));
        if (status != kVoraStatus_Ok) return status;
        *remainder = remaining;
        *frameByte = static_cast<uint32_t>(headerBitPos_ / 8);
        return kVoraStatus_Ok;
    }

private:
    void nextByte() {
        if (bytesAfter_ > 4 || (streamEnded_ && bytesAfter_ > 0)) ++current_;  // kept bytes are delivered
        else refill();
        bitsLeft_ = 8;
        if (bytesAfter_ >= 0) --bytesAfter_;
    }
    void refill() {
        if (!streamEnded_) {
            const int32_t kept = bytesAfter_ > 0 ? bytesAfter_ : 0;
            std::memmove(buffer_, buffer_ + current_ + 1, static_cast<size_t>(kept));
            current_ = 0;
            uint32_t count = 0;
            if (stream_->Read(buffer_ + kept, static_cast<uint32_t>(4096 - kept), &count) == 0 && count != 0) {
                bytesHeld_ = bytesAfter_ = kept + static_cast<int32_t>(count);
                return;
            }
            streamEnded_ = true;
            if (kept > 0) {
                bytesHeld_ = bytesAfter_ = kept;
                return;
            }
        }
        exhausted_ = true;
        current_ = 0;
        buffer_[0] = 0;
        bytesHeld_ = 0;
        bytesAfter_ = -1;
    }
    uint32_t readBits(int n) {
        bitPos_ += n;
        uint32_t result = 0;
        while (n > 0) {
            if (bitsLeft_ == 0) nextByte();
            const int take = n < bitsLeft_ ? n : bitsLeft_;
            const uint32_t piece = static_cast<uint32_t>(buffer_[current_] & ((1u << bitsLeft_) - 1)) >> (bitsLeft_ - take);
            bitsLeft_ -= take;
            n -= take;
            result |= piece << n;
        }
        return result;
    }
    void align() {
        if (bitPos_ % 8 != 0) readBits(static_cast<int>(8 - bitPos_ % 8));
    }
    bool findSync() {
        align();
        uint32_t window = readBits(11);
        while ((window & 0xFFF) != 0x7FF && !exhausted_) window = (window << 8) | readBits(8);
        return !exhausted_;
    }
    bool checkSync() {
        align();
        return (readBits(11) & 0xFFF) == 0x7FF && !exhausted_;
    }
    bool seekBit(int64_t target) {
        const int64_t offset = 8 * static_cast<int64_t>(bytesHeld_ - bytesAfter_) - bitsLeft_ + (target - bitPos_);
        if (bytesAfter_ >= 0 && offset >= 0 && offset < 8 * static_cast<int64_t>(bytesHeld_)) {
            current_ = static_cast<int32_t>(offset / 8);
            bitsLeft_ = 8 - static_cast<int32_t>(target % 8);
            bytesAfter_ = bytesHeld_ - 1 - current_;
            bitPos_ = target;
            return true;
        }
        if (target < 0 || target / 8 > int64_t{UINT32_MAX}) return false;
        if (stream_->SetPosition(static_cast<uint32_t>(target / 8)) != kVoraStatus_Ok) return false;
        bytesHeld_ = 0;
        current_ = 0;
        bytesAfter_ = -1;
        bitsLeft_ = 0;
        bitPos_ = target;
        return true;
    }
    bool scan() {
        const int64_t entry = bitPos_;
        bool found = findSync();
        while (found) {
            headerBitPos_ = bitPos_ - 11;
            const int isMpeg25 = static_cast<int>(readBits(1)) ^ 1;
            const int mpegId = static_cast<int>(readBits(1));
            const int layer = 4 - static_cast<int>(readBits(2));
            readBits(1);  // protection
            const int bitrateIndex = static_cast<int>(readBits(4));
            const int sampleRateIndex = static_cast<int>(readBits(2));
            const int padding = static_cast<int>(readBits(1));
            readBits(1);  // private
            mode_ = static_cast<int>(readBits(2));
            readBits(2 + 1 + 1 + 2);  // mode extension, copyright, original, emphasis
            const int64_t after = bitPos_;
            samples_ = samplesOf(mpegId, layer);
            const uint32_t length = literalFrameLength(isMpeg25, mpegId, layer, bitrateIndex, sampleRateIndex, padding);
            if (length != 0) {
                nextFrameBitPos_ = headerBitPos_ + 8 * static_cast<int64_t>(length);
                if (!seekBit(nextFrameBitPos_)) break;
                if (checkSync()) {
                    if (seekBit(after)) return true;
                    break;
                }
            }
            found = findSync();
        }
        seekBit(entry);
        return false;
    }

    IVoraByteStream* stream_;
    uint8_t buffer_[4096] = {};
    int32_t current_ = 0, bytesAfter_ = -1, bytesHeld_ = 0, bitsLeft_ = 0;
    int64_t bitPos_ = 0;
    bool streamEnded_ = false, exhausted_ = false;
    int64_t headerBitPos_ = 0, nextFrameBitPos_ = 0;
    int mode_ = 0;
    uint32_t samples_ = 0;
};

// A stream of pieces: runs of frames of one kind (padding and mode varying frame by frame), junk,
// runs of 0xFF, rejected headers and frames one byte short of their length.
std::vector<uint8_t> generatedStream(std::mt19937& random) {
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int mpegBits[] = {3, 3, 3, 2, 0, 1};
    std::vector<uint8_t> bytes;
    const int pieces = 1 + pick(12);
    for (int piece = 0; piece < pieces; ++piece) {
        switch (pick(6)) {
        case 0: {  // junk
            const int count = pick(700);
            for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(random()));
            break;
        }
        case 1:  // a run of 0xFF
            bytes.insert(bytes.end(), static_cast<size_t>(1 + pick(40)), 0xFF);
            break;
        case 2: {  // a header with a rejected field, or a frame one byte short
            HeaderFields f{mpegBits[pick(6)], 1 + pick(3), pick(2), 1 + pick(14), pick(3), 0, pick(4)};
            switch (pick(4)) {
            case 0: f.bitrateIndex = 0; break;
            case 1: f.bitrateIndex = 15; break;
            case 2: f.sampleRateIndex = 3; break;
            default: f.layerCode = 0; break;
            }
            ruxtest::append(bytes, ruxtest::headerBytes(f));
            HeaderFields g{3, 1, 1, 9, 0, 0, 0};
            ruxtest::append(bytes, ruxtest::frameBytes(g, literalFrameLength(g) - 1));
            break;
        }
        default: {  // frames
            HeaderFields f{mpegBits[pick(6)], 1 + pick(3), pick(2), 1 + pick(14), pick(3), 0, 0};
            const int count = 1 + pick(40);
            const bool noisy = pick(2) == 0;  // bodies of random bytes, which hold false syncs
            for (int i = 0; i < count; ++i) {
                f.padding = pick(2);
                f.mode = pick(4);
                std::vector<uint8_t> frame = ruxtest::frameBytes(f, literalFrameLength(f));
                if (noisy)
                    for (size_t at = 4; at < frame.size(); ++at) frame[at] = static_cast<uint8_t>(random());
                ruxtest::append(bytes, frame);
            }
            break;
        }
        }
    }
    return bytes;
}

class SeekAgainstLiteralScanTest : public ruxtest::HostTest {};

std::vector<std::string> streamCalls(const vorahost::Instrument& instrument) {
    std::vector<std::string> calls;
    for (const vorahost::CallRecord& call : instrument.calls())
        if (call.operation.rfind("IVoraByteStream::", 0) == 0) calls.push_back(call.operation + " " + call.detail);
    return calls;
}

TEST_F(SeekAgainstLiteralScanTest, MakesTheSameStreamCallsAndGivesTheSameResults) {
    ruxtest::useFakeDecoder(*host);
    Ref<IVoraUnknown> instance = newInstance(kClassId_CRUXdcmp);
    Ref<IVoraSoundDecompress> decompress = query<IVoraSoundDecompress>(instance.get());
    std::mt19937 random(20261231);
    int found = 0;
    for (int streamIndex = 0; streamIndex < 400; ++streamIndex) {
        auto stream = ruxtest::openMemoryStream(generatedStream(random));
        const uint32_t size = static_cast<uint32_t>(stream->bytes().size());
        if (random() % 4 == 0) stream->setMaxRead(1 + random() % 5000);
        if (random() % 8 == 0) stream->setSilentEnd(true);
        ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
        // Offsets from 0 to past the decoded size of the whole stream (at most 4608 per 24 bytes).
        const uint32_t offsets[] = {0, static_cast<uint32_t>(random() % (size / 24 * 4608 + 1)),
                                    static_cast<uint32_t>(random() % (size / 200 * 4608 + 1)), UINT32_MAX};
        for (uint32_t offset : offsets) {
            SCOPED_TRACE("stream " + std::to_string(streamIndex) + " of " + std::to_string(size) + " bytes, offset " +
                         std::to_string(offset));
            instrument().clearLog();
            instrument().setLogging(true);
            uint32_t remainder = 0xDEADBEEF;
            const Status status = decompress->Seek(offset, stream.get(), nullptr, &remainder);
            instrument().setLogging(false);
            const std::vector<std::string> calls = streamCalls(instrument());

            instrument().clearLog();
            instrument().setLogging(true);
            uint32_t literalRemainder = 0xDEADBEEF, literalFrame = 0;
            const Status literalStatus = LiteralSeek(stream.get()).seek(offset, &literalRemainder, &literalFrame);
            instrument().setLogging(false);

            ASSERT_EQ(status, literalStatus);
            ASSERT_EQ(remainder, literalRemainder);
            if (status == kVoraStatus_Ok) {
                ASSERT_EQ(FakeAudioDecoder::startPositions().back(), literalFrame);
                ++found;
            }
            ASSERT_EQ(calls, streamCalls(instrument()));
        }
        ASSERT_EQ(decompress->Stop(stream.get(), nullptr), 0);
    }
    // The generated streams are no use unless many seeks find their frame.
    EXPECT_GT(found, 400);
    instrument().clearLog();
}

}  // namespace
