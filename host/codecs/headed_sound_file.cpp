#include "host/codecs/headed_sound_file.h"

#include <cmath>
#include <cstring>

#include "host/codecs/chunk_bytes.h"
#include "host/codecs/cue_chunks.h"
#include "host/codecs/sound_file_writer.h"

namespace vorahost {
namespace {

// The most channels libsndfile writes.
constexpr int32_t kMaxChannels = 1024;

// W64's chunk ids: the RIFF names followed by the GUID suffix the W64 format gives each.
constexpr uint8_t kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64Wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint8_t kW64Fmt[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint8_t kW64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// WAVE_FORMAT_EXTENSIBLE's sub-format for integer samples.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The speakers an RF64 file without a layout names for its channels, as libsndfile chooses them:
// mono is centre, stereo left and right; more than eight name none.
uint32_t channelMask(int32_t channels) {
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    default: return 0;
    }
}

struct Shape {
    uint32_t rate, channels, bytes, blockAlign, bits;
    uint64_t frames, data;
};

// The 16 bytes of a WAVE format record for integer samples, WAV's and W64's.
void waveFormat(ChunkBytes& b, const Shape& s, uint16_t tag) {
    b.le(tag, 2);
    b.le(s.channels, 2);
    b.le(s.rate, 4);
    b.le(uint64_t{s.rate} * s.blockAlign, 4);
    b.le(s.blockAlign, 2);
    b.le(s.bits, 2);
}

void wavHead(ChunkBytes& b, const Shape& s, uint64_t riffSize) {
    b.tag("RIFF");
    b.le(riffSize, 4);
    b.tag("WAVE");
    b.tag("fmt ");
    b.le(16, 4);
    waveFormat(b, s, 1);
    b.tag("data");
    b.le(s.data, 4);
}

void rf64Head(ChunkBytes& b, const Shape& s, uint64_t riffSize) {
    b.tag("RF64");
    b.le(0xFFFFFFFF, 4);
    b.tag("WAVE");
    b.tag("ds64");
    b.le(28, 4);
    b.le(riffSize, 8);
    b.le(s.data, 8);
    b.le(s.frames, 8);
    b.le(0, 4);
    b.tag("fmt ");
    b.le(40, 4);
    waveFormat(b, s, 0xFFFE);
    b.le(22, 2);
    b.le(s.bits, 2);
    b.le(channelMask(static_cast<int32_t>(s.channels)), 4);
    b.raw(kPcmSubFormat, sizeof kPcmSubFormat);
    b.tag("data");
    b.le(0xFFFFFFFF, 4);
}

void w64Head(ChunkBytes& b, const Shape& s) {
    constexpr uint64_t kChunkHead = 24, kFormatBytes = 16;
    b.raw(kW64Riff, 16);
    b.le(16 + 8 + 16 + kChunkHead + kFormatBytes + kChunkHead + s.data, 8);
    b.raw(kW64Wave, 16);
    b.raw(kW64Fmt, 16);
    b.le(kChunkHead + kFormatBytes, 8);
    waveFormat(b, s, 1);
    b.raw(kW64Data, 16);
    b.le(kChunkHead + s.data, 8);
}

void aiffHead(ChunkBytes& b, const Shape& s, uint64_t formSize) {
    b.tag("FORM");
    b.be(formSize, 4);
    b.tag("AIFF");
    b.tag("COMM");
    b.be(18, 4);
    b.be(s.channels, 2);
    b.be(s.frames, 4);
    b.be(s.bits, 2);
    b.extended(s.rate);
    b.tag("SSND");
    // libsndfile counts the pad after an odd number of sample bytes in SSND's size; the host
    // mended that (and the frame count that it also bumped) for 8-bit samples alone.
    b.be(8 + s.data + (s.bytes != 1 ? s.data % 2 : 0), 4);
    b.be(0, 4);
    b.be(0, 4);
}

void auHead(ChunkBytes& b, const Shape& s) {
    b.tag(".snd");
    b.be(24, 4);
    b.be(s.data, 4);
    b.be(s.bytes + 1, 4);  // 2 to 5: linear 8, 16, 24 and 32 bits
    b.be(s.rate, 4);
    b.be(s.channels, 4);
}

bool isWavFamily(int major) { return major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64; }

}  // namespace

bool isHeadedType(const SoundFileType& type) {
    const int major = type.majorFormat;
    return type.codec == 0 && (isWavFamily(major) || major == SF_FORMAT_AIFF || major == SF_FORMAT_AU);
}

bool headedTypeHolds(const SoundFileType& type, const SoundFileShape& shape) {
    // 3 to 8 channels get a layout in the types that state one (WAV as the extensible format,
    // RF64, AIFF): libsndfile writes those.
    const int major = type.majorFormat;
    const bool statesLayout = major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF;
    if (statesLayout && shape.channelCount >= 3 && shape.channelCount <= 8) return false;
    return isHeadedType(type) && shape.frameRate > 0 && shape.channelCount >= 1 && shape.channelCount <= kMaxChannels &&
           shape.samples.bytes >= 1 && shape.samples.bytes <= 4;
}

HeadedLayout headedLayout(const SoundFileType& type, const SoundFileShape& shape, uint64_t frames,
                          const std::vector<SoundFileCue>& cues) {
    HeadedLayout layout;
    const int major = type.majorFormat;
    layout.storedBytes = shape.samples.bytes;
    layout.bigEndian = !isWavFamily(major);
    layout.unsignedBytes = isWavFamily(major) && shape.samples.bytes == 1;
    const Shape s{static_cast<uint32_t>(shape.frameRate),
                  static_cast<uint32_t>(shape.channelCount),
                  static_cast<uint32_t>(shape.samples.bytes),
                  static_cast<uint32_t>(shape.channelCount * shape.samples.bytes),
                  static_cast<uint32_t>(8 * shape.samples.bytes),
                  frames,
                  frames * static_cast<uint64_t>(shape.channelCount) * static_cast<uint64_t>(shape.samples.bytes)};
    layout.sampleBytes = s.data;

    ChunkBytes tail{layout.tail};
    if (major != SF_FORMAT_W64 && major != SF_FORMAT_AU && s.data % 2 != 0) tail.out.push_back(0);
    if (!cues.empty() && type.cues == CueKeeping::RiffChunks) {
        const std::vector<uint8_t> chunks = riffCueChunks(cues);
        tail.raw(chunks.data(), chunks.size());
    } else if (!cues.empty() && type.cues == CueKeeping::AiffMarkers) {
        const std::vector<uint8_t> chunk = aiffMarkChunk(cues);
        tail.raw(chunk.data(), chunk.size());
    }

    ChunkBytes head{layout.head};
    // What follows the size field of RIFF and FORM: the rest of the head, the samples, the tail.
    const uint64_t headBytes = major == SF_FORMAT_RF64 ? 104 : major == SF_FORMAT_AIFF ? 54 : 44;
    const uint64_t containerSize = headBytes - 8 + s.data + layout.tail.size();
    switch (major) {
    case SF_FORMAT_WAV: wavHead(head, s, containerSize); break;
    case SF_FORMAT_RF64: rf64Head(head, s, containerSize); break;
    case SF_FORMAT_W64: w64Head(head, s); break;
    case SF_FORMAT_AIFF: aiffHead(head, s, containerSize); break;
    default: auHead(head, s); break;
    }
    return layout;
}

bool HeadedLayout::storesAsDelivered(const SampleLayout& samples) const {
    if (samples.bytes != storedBytes || unsignedBytes) return false;
    // Samples of 3 and 4 bytes are delivered little-endian (see SampleLayout::sampleAt).
    const bool deliveredBigEndian = samples.bytes == 2 && samples.bigEndian;
    return samples.bytes == 1 || deliveredBigEndian == bigEndian;
}

void HeadedLayout::store(const SampleLayout& samples, const uint8_t* from, size_t count, uint8_t* to) const {
    const size_t size = static_cast<size_t>(storedBytes);
    if (storesAsDelivered(samples)) {
        std::memcpy(to, from, count * size);
        return;
    }
    if (size == 2 && samples.bytes == 2) {  // the common case: a byte swap
        for (size_t i = 0; i < count; ++i) {
            to[2 * i] = from[2 * i + 1];
            to[2 * i + 1] = from[2 * i];
        }
        return;
    }
    const size_t step = static_cast<size_t>(samples.bytes);
    for (size_t i = 0; i < count; ++i, from += step, to += size) {
        const uint32_t value = static_cast<uint32_t>(samples.sampleAt(from));
        for (size_t b = 0; b < size; ++b) {
            const size_t shift = 8 * (bigEndian ? 3 - b : 4 - size + b);
            to[b] = static_cast<uint8_t>(value >> shift);
        }
        if (unsignedBytes) to[0] ^= 0x80;
    }
}

}  // namespace vorahost
