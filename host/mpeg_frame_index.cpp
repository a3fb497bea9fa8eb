#include "host/mpeg_frame_index.h"

#include <algorithm>
#include <cstring>

namespace vorahost {
namespace {

// kbit/s by [MPEG-1][layer - 1][index] (ISO/IEC 11172-3 and 13818-3).
constexpr int32_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr int32_t kRatesHz[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
constexpr int kPhaseFrames = 8;  // 8 frames make a multiple of 16 synthesis calls at every layer

struct Header {
    bool valid = false;
    bool mpeg1 = false, mpeg25 = false, crc = false;
    int layer = 0, bitrateIndex = 0, rateIndex = 0, padding = 0, mode = 0;
    int32_t rateHz = 0;
    uint32_t samples = 0, length = 0, sideInfo = 0;
};

Header decode(uint32_t bits) {
    Header h;
    if ((bits >> 21) != 0x7FF) return h;
    h.mpeg25 = ((bits >> 20) & 1) == 0;
    h.mpeg1 = ((bits >> 19) & 1) != 0;
    h.layer = 4 - static_cast<int>((bits >> 17) & 3);
    h.crc = ((bits >> 16) & 1) == 0;
    h.bitrateIndex = static_cast<int>((bits >> 12) & 15);
    h.rateIndex = static_cast<int>((bits >> 10) & 3);
    h.padding = static_cast<int>((bits >> 9) & 1);
    h.mode = static_cast<int>((bits >> 6) & 3);
    if (h.layer == 4 || h.rateIndex == 3 || h.bitrateIndex == 0 || h.bitrateIndex == 15) return h;
    if (h.mpeg25 && h.mpeg1) return h;  // not a real stream; the decoder would refuse it
    h.rateHz = kRatesHz[h.mpeg1][h.rateIndex] / (h.mpeg25 ? 2 : 1);
    h.samples = h.layer == 1 ? 384 : (h.layer == 2 || h.mpeg1) ? 1152 : 576;
    // The same length as the plug-in's scanner (and the standard): bitrate x samples / 8 / rate.
    uint64_t bitrate = static_cast<uint64_t>(kBitrates[h.mpeg1][h.layer - 1][h.bitrateIndex]) * 1000;
    uint32_t slotBytes = h.layer == 1 ? 4 : 1;
    uint64_t slots = bitrate * h.samples / 8 / slotBytes / static_cast<uint64_t>(h.rateHz);
    h.length = static_cast<uint32_t>((slots + static_cast<uint64_t>(h.padding)) * slotBytes);
    if (h.layer == 3) h.sideInfo = h.mpeg1 ? (h.mode == 3 ? 17 : 32) : (h.mode == 3 ? 9 : 17);
    h.valid = h.length >= 4 + (h.crc ? 2u : 0u) + h.sideInfo;
    return h;
}

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool syncAt(const uint8_t* data, size_t size, size_t at) {
    return at + 4 <= size && decode(be32(data + at)).valid;
}

}  // namespace

MpegHeaderInfo describeMpegHeader(uint32_t bits) {
    const Header h = decode(bits);
    MpegHeaderInfo info;
    if (!h.valid) return info;
    info.valid = true;
    info.version = h.mpeg1 ? "MPEG-1" : h.mpeg25 ? "MPEG-2.5" : "MPEG-2";
    info.layer = h.layer;
    info.bitrateKbps = kBitrates[h.mpeg1][h.layer - 1][h.bitrateIndex];
    info.sampleRate = h.rateHz;
    info.channels = h.mode == 3 ? 1 : 2;
    info.samplesPerFrame = h.samples;
    info.length = h.length;
    info.crc = h.crc;
    return info;
}

MpegFrameIndex MpegFrameIndex::build(const uint8_t* data, size_t size) {
    MpegFrameIndex index;
    size_t at = 0;
    const size_t limit = std::min<size_t>(size, UINT32_MAX);
    while (at + 4 <= limit) {
        Header h = decode(be32(data + at));
        size_t next = at + h.length;
        bool fits = h.valid && next <= limit;
        bool followed = fits && (next == limit || syncAt(data, limit, next));
        if (fits && !followed) {
            // The last frame before trailing bytes (a tag): accepted when no header follows at all.
            size_t probe = next;
            while (probe + 4 <= limit && !syncAt(data, limit, probe)) ++probe;
            followed = probe + 4 > limit;
        }
        if (!followed) {
            ++at;
            continue;
        }
        if (index.frames_.empty()) {
            index.layer_ = h.layer;
            index.mpeg1_ = h.mpeg1;
            index.sampleRate_ = h.rateHz;
            index.channels_ = h.mode == 3 ? 1 : 2;
            index.samplesPerFrame_ = h.samples;
        } else if (h.layer != index.layer_ || h.mpeg1 != index.mpeg1_ || h.rateHz != index.sampleRate_ ||
                   (h.mode == 3 ? 1 : 2) != index.channels_) {
            break;  // the decoder ends here too
        }
        MpegFrameEntry entry{};
        entry.position = static_cast<uint32_t>(at);
        entry.length = h.length;
        entry.header = be32(data + at);
        if (h.layer == 3) {
            entry.mainOffset = static_cast<uint16_t>(4 + (h.crc ? 2 : 0) + h.sideInfo);
            const uint8_t* side = data + at + 4 + (h.crc ? 2 : 0);
            entry.mainDataBegin = static_cast<uint16_t>(h.mpeg1 ? (side[0] << 1) | (side[1] >> 7) : side[0]);
            if (index.frames_.empty()) {
                // LAME puts the tag after the side info, not counting a CRC; look at both places.
                for (uint32_t offset : {4 + h.sideInfo, static_cast<uint32_t>(entry.mainOffset)}) {
                    const uint8_t* tag = data + at + offset;
                    if (h.length >= offset + 4 && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
                        index.infoFrame_ = true;
                }
            }
        }
        index.frames_.push_back(entry);
        at = next;
    }
    return index;
}

size_t MpegFrameIndex::restartFrame(size_t k) const {
    const size_t back = (layer_ == 1 || (layer_ == 3 && !mpeg1_)) ? 2 : 1;
    if (k <= back) return 0;
    size_t r = k - back;
    // A primed restart decodes one extra frame; a full decode loses the synthesis calls of frame
    // 0 when that frame cannot be decoded (its data would lie before the stream).
    size_t lostAtStart = (layer_ == 3 && frames_[0].mainDataBegin > 0) ? 1 : 0;
    size_t wanted = layer_ == 3 ? (1 + lostAtStart) % kPhaseFrames : 0;
    while (r > 0 && r % kPhaseFrames != wanted) --r;
    return r;
}

std::vector<std::pair<uint32_t, uint32_t>> MpegFrameIndex::reservoirRanges(size_t r) const {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (layer_ != 3 || r == 0 || r >= frames_.size()) return ranges;
    uint32_t needed = frames_[r].mainDataBegin;
    for (size_t j = r; needed > 0 && j-- > 0;) {
        const MpegFrameEntry& f = frames_[j];
        uint32_t mainSize = f.length - f.mainOffset;
        uint32_t take = std::min(needed, mainSize);
        ranges.emplace_back(f.position + f.length - take, take);
        needed -= take;
    }
    std::reverse(ranges.begin(), ranges.end());
    return ranges;
}

std::vector<uint8_t> MpegFrameIndex::primingFrame(size_t r, const std::vector<uint8_t>& reservoir) const {
    // Frame r's header with the protection bit set (no CRC), bitrate index 14 and no padding.
    uint32_t bits = frames_[r].header;
    bits |= 1u << 16;
    bits = (bits & ~(0xFu << 12)) | (14u << 12);
    bits &= ~(1u << 9);
    Header h = decode(bits);
    std::vector<uint8_t> frame(h.length, 0);
    frame[0] = static_cast<uint8_t>(bits >> 24);
    frame[1] = static_cast<uint8_t>(bits >> 16);
    frame[2] = static_cast<uint8_t>(bits >> 8);
    frame[3] = static_cast<uint8_t>(bits);
    // The side info stays zero: main_data_begin 0, every part2_3_length 0 (silence). The main
    // data ends with the reservoir; at the highest bitrate it always has room for the largest.
    size_t room = h.length - 4 - h.sideInfo;
    size_t count = std::min(room, reservoir.size());
    if (count > 0) std::memcpy(frame.data() + frame.size() - count, reservoir.data() + reservoir.size() - count, count);
    return frame;
}

const std::vector<uint8_t>* primingBytesOf(const void* context) {
    if (context == nullptr) return nullptr;
    const auto* priming = static_cast<const DecoderPriming*>(context);
    return priming->magic == DecoderPriming::kMagic ? &priming->bytes : nullptr;
}

}  // namespace vorahost
