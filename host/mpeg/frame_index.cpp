// The MPEG frame index (the rules of the walk are in frame_index.h). Map:
//   sameStream            the header bits that stay the same within one stream
//   PieceReader           the data, a piece at a time (memory, or a stream read through once)
//   FrameWalk             the walk: a chain of frames, damaged places between them, the Info/LAME
//                         tag of the first, the end at another stream
//   MpegFrameIndex        scan and build, then what the decoder's restarts ask of the index:
//                         frameEndingAfter, restartFrame, reservoirRanges, primingFrame
//   decoderPrimingOf      the context the decompressing stream hands the decoder
#include "host/mpeg/frame_index.h"

#include <algorithm>
#include <cstring>

#include "host/byte_streams.h"
#include "host/host_status.h"
#include "host/mpeg/info_tag.h"
#include "host/mpeg/mpeg_header.h"

namespace vorahost {
namespace {

constexpr int kPhaseFrames = 8;  // 8 frames make a multiple of 16 synthesis calls at every layer

// The bits that stay the same in every frame of one stream: sync, version, layer, protection,
// bit rate index 0 or not... For free format the whole bit rate field (0) and the protection bit
// too, since the next frame is found by them.
bool sameStream(const MpegHeader& a, const MpegHeader& b) {
    return a.mpeg1 == b.mpeg1 && a.mpeg25 == b.mpeg25 && a.layer == b.layer && a.rateHz == b.rateHz &&
           a.freeFormat == b.freeFormat;
}

}  // namespace

// The data of a walk, held one piece at a time: bytes in memory, or a stream read through in
// pieces of kPiece bytes (a piece is read again only when the walk looks back into it).
class PieceReader {
public:
    static constexpr uint32_t kPiece = 256 * 1024;
    static constexpr uint32_t kLookAhead = 8192;  // the most a walk asks for at one position
    // A new piece begins this far before the position asked for: the walk asks for the frame it
    // is at after looking at the header that follows it, and the next piece holds both, so that
    // no byte is read twice at a piece's boundary.
    static constexpr uint32_t kLookBack = 8192;

    PieceReader(const uint8_t* data, size_t size)
        : memory_(data), end_(std::min<uint64_t>(size, UINT32_MAX)), base_(0), filled_(end_) {}
    PieceReader(IVoraByteStream* stream, uint64_t end) : stream_(stream), end_(end) {}

    uint64_t end() const { return end_; }
    Status status() const { return status_; }

    // The `count` bytes at `position`, or null when they pass the end of the data.
    const uint8_t* at(uint64_t position, uint32_t count) {
        if (position + count > end_) return nullptr;
        if (position < base_ || position + count > base_ + filled_) load(position);
        if (position + count > base_ + filled_) return nullptr;
        return window() + (position - base_);
    }

    // The first position from `position` on that holds the byte 0xFF (every header's first), or
    // the end of the data.
    uint64_t nextSyncByte(uint64_t position) {
        while (position < end_) {
            if (at(position, 1) == nullptr) return end_;
            const uint8_t* from = window() + (position - base_);
            const size_t left = static_cast<size_t>(base_ + filled_ - position);
            if (const void* found = std::memchr(from, 0xFF, left))
                return position + static_cast<size_t>(static_cast<const uint8_t*>(found) - from);
            position = base_ + filled_;
        }
        return end_;
    }

private:
    const uint8_t* window() const { return memory_ != nullptr ? memory_ : buffer_.get(); }

    void load(uint64_t position) {
        if (memory_ != nullptr) return;
        // No larger than the data, and not zero-filled: only the bytes read are ever looked at,
        // and a page of the buffer is touched only when a read fills it.
        if (!buffer_) {
            bufferSize_ = static_cast<uint32_t>(std::min<uint64_t>(kPiece + kLookAhead, end_));
            buffer_.reset(new uint8_t[bufferSize_]);
        }
        base_ = position - std::min<uint64_t>(position, kLookBack);
        filled_ = 0;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(bufferSize_, end_ - base_));
        ByteStream* own = ByteStream::from(stream_);
        Status status = own ? own->seekRaw(base_) : stream_->SetPosition(static_cast<uint32_t>(base_));
        while (status == kVoraStatus_Ok && filled_ < want) {
            uint32_t got = 0;
            status = own ? own->readRaw(buffer_.get() + filled_, want - filled_, &got)
                         : stream_->Read(buffer_.get() + filled_, want - filled_, &got);
            if (status == kVoraStatus_EndOfData || (status == kVoraStatus_Ok && got == 0)) {
                status = kVoraStatus_Ok;
                break;
            }
            filled_ += got;
        }
        if (status != kVoraStatus_Ok) status_ = status;
        if (filled_ < want) end_ = base_ + filled_;  // the stream ended before its stated end
    }

    const uint8_t* memory_ = nullptr;
    IVoraByteStream* stream_ = nullptr;
    uint64_t end_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bufferSize_ = 0;
    uint64_t base_ = 0;
    uint64_t filled_ = 0;
    Status status_ = kVoraStatus_Ok;
};

// The walk that builds an index (the rules are in the header).
class FrameWalk {
public:
    FrameWalk(PieceReader& data, MpegFrameIndex& index) : data_(data), index_(index) {}

    // From `at` on; after a frame of the index when it is not empty (walkFrom()), with `first`
    // the stream's first frame.
    void run(uint64_t at = 0) {
        if (!index_.empty()) first_ = readMpegHeader(index_.firstFrame_.header);
        while ((at = data_.nextSyncByte(at)) < data_.end()) {
            deciding_ = at;
            MpegHeader h;
            uint32_t length = 0;
            if (!(nextAt_ == at ? fromFollowing(at, &h, &length) : frameAt(at, &h, &length))) {
                ++at;
                continue;
            }
            if (index_.empty() ? !chainFrom(at, h, length) : !followedAt(at + length)) {
                ++at;
                continue;
            }
            if (!index_.empty() && !sameStream(h, first_)) {
                if (!chainFrom(at, h, length)) {
                    ++at;
                    continue;
                }
                index_.end_ = {true, static_cast<uint32_t>(at), header(at)};
                break;  // the decoder ends here too
            }
            if (!add(at, h, length)) {
                index_.dataSize_ = data_.end();
                return;
            }
            at += length;
        }
        index_.dataSize_ = data_.end();
        if (!index_.end_.early) noteCutFrame();
    }

private:
    uint32_t header(uint64_t at) {
        const uint8_t* p = data_.at(at, 4);
        return p != nullptr ? mpegHeaderAt(p) : 0;
    }

    // What frameAt(at) gives for the header that followedAt has just decoded at `at`.
    bool fromFollowing(uint64_t at, MpegHeader* h, uint32_t* length) {
        *h = next_;
        *length = next_.length;
        return at + next_.length <= data_.end();
    }

    // A header at `at` and the length of its frame; free format takes the distance to the next
    // header of the same stream (within the largest free-format frame a decoder takes).
    bool frameAt(uint64_t at, MpegHeader* h, uint32_t* length) {
        const uint8_t* p = data_.at(at, 4);
        if (p == nullptr) return false;
        *h = readMpegHeader(mpegHeaderAt(p));
        if (h->valid) {
            *length = h->length;
            return at + h->length <= data_.end();
        }
        if (!h->freeFormat) return false;
        const uint32_t fixedBits = mpegHeaderAt(p) & kFreeFormatBits;
        const uint32_t minimum = 4 + (h->crc ? 2 : 0) + h->sideInfo;
        for (uint64_t next = at + minimum; next + 4 <= data_.end(); ++next) {
            next = data_.nextSyncByte(next);
            const uint8_t* q = next - at <= kMaxFreeFormatLength ? data_.at(next, 4) : nullptr;
            if (q == nullptr) break;
            if ((mpegHeaderAt(q) & kFreeFormatBits) == fixedBits) {
                *length = static_cast<uint32_t>(next - at);
                return true;
            }
        }
        // The last frame of a free-format stream runs to the end of the data.
        if (!index_.empty() && index_.freeFormat_ && data_.end() - at <= kMaxFreeFormatLength) {
            *length = static_cast<uint32_t>(data_.end() - at);
            return *length >= minimum;
        }
        return false;
    }

    // Whether the frames from `at` on link up: kChainFrames headers of one stream, each where the
    // one before ends, or fewer up to the exact end of the data.
    bool chainFrom(uint64_t at, const MpegHeader& h, uint32_t length) {
        uint64_t next = at + length;
        for (int linked = 1; linked < kChainFrames; ++linked) {
            if (next == data_.end()) return true;
            MpegHeader following;
            uint32_t followingLength = 0;
            if (!frameAt(next, &following, &followingLength) || !sameStream(following, h)) return false;
            next += followingLength;
        }
        return true;
    }

    // Whether a frame ending at `next` is followed as a stream's frame is: by a header (of this
    // stream, or of the next one, where the walk then ends), by a tag, by the end of the data, or
    // by trailing bytes where no header follows at all.
    bool followedAt(uint64_t next) {
        if (next == data_.end()) return true;
        const uint8_t* p = data_.at(next, 4);
        if (p != nullptr) {
            MpegHeader following = readMpegHeader(mpegHeaderAt(p));
            if (following.valid) {
                nextAt_ = next;
                next_ = following;
            }
            if (following.valid || following.freeFormat) return true;
        }
        return tagAt(next) || !headerFrom(next);
    }

    // Whether any header lies from `from` to the end of the data (remembering the last answer, so
    // that a run of tries over the same trailing bytes looks at them once).
    bool headerFrom(uint64_t from) {
        if (probeFrom_ <= from && from <= probeHit_) return noteFarLook(probeHit_ < data_.end());
        uint64_t at = from;
        while ((at = data_.nextSyncByte(at)) + 4 <= data_.end()) {
            const uint8_t* p = data_.at(at, 4);
            if (p == nullptr) {
                at = data_.end();
                break;
            }
            if (readMpegHeader(mpegHeaderAt(p)).valid) break;
            ++at;
        }
        probeFrom_ = from;
        probeHit_ = std::min(at, data_.end());
        return noteFarLook(probeHit_ < data_.end());
    }

    // `found`, after noting a header found far past the frame being decided on (at probeHit_).
    // A look that reaches no further than an earlier one tells nothing more (an earlier frame's
    // look already fails every end it would fail), so the list holds at most one look for each
    // stretch of bytes that hold no header; it is short.
    bool noteFarLook(bool found) {
        const uint64_t headerEnd = probeHit_ + 4;
        std::vector<std::pair<uint64_t, uint64_t>>& looks = index_.farLooks_;
        if (found && headerEnd > deciding_ + MpegFrameIndex::kSameFramesMargin &&
            (looks.empty() || headerEnd > looks.back().second))
            looks.emplace_back(deciding_, headerEnd);
        return found;
    }

    // False when the walk ends at this frame (its visitor said so).
    bool add(uint64_t at, const MpegHeader& h, uint32_t length) {
        // Bytes before the first frame are damage too (the data of a stream begins with a frame
        // or a tag): a first frame whose header lost a bit is no frame, and its sound is missing.
        const uint64_t end = index_.empty() ? 0 : static_cast<uint64_t>(index_.lastFrame_.position) + index_.lastFrame_.length;
        if (at > end && !tagAt(end))
            index_.damages_.push_back({static_cast<uint32_t>(end), static_cast<uint32_t>(at - end), index_.frameCount()});
        MpegFrameEntry entry{};
        entry.position = static_cast<uint32_t>(at);
        entry.length = length;
        entry.header = header(at);
        const int channels = h.mode == 3 ? 1 : 2;
        if (index_.empty()) {
            first_ = h;
            index_.layer_ = h.layer;
            index_.mpeg1_ = h.mpeg1;
            index_.freeFormat_ = h.freeFormat;
            index_.sampleRate_ = h.rateHz;
            index_.channels_ = channels;
            index_.samplesPerFrame_ = h.samples;
        }
        if (channels == 1) ++index_.monoFrames_;
        if (h.layer == 3) {
            entry.mainOffset = static_cast<uint16_t>(4 + (h.crc ? 2 : 0) + h.sideInfo);
            const uint8_t* side = data_.at(at + 4 + (h.crc ? 2 : 0), 2);
            if (side != nullptr)
                entry.mainDataBegin = static_cast<uint16_t>(h.mpeg1 ? (side[0] << 1) | (side[1] >> 7) : side[0]);
            if (index_.empty()) readInfoTag(at, length);
        }
        return index_.push(entry);
    }

    // Whether the bytes after the last frame begin a frame of the stream that the end of the data
    // cuts short.
    void noteCutFrame() {
        if (index_.empty()) return;
        const uint64_t end = static_cast<uint64_t>(index_.lastFrame_.position) + index_.lastFrame_.length;
        const uint8_t* p = data_.at(end, 4);
        if (p == nullptr) return;
        const MpegHeader h = readMpegHeader(mpegHeaderAt(p));
        if (h.valid && sameStream(h, first_) && end + h.length > data_.end())
            index_.end_ = {false, static_cast<uint32_t>(end), mpegHeaderAt(p), true};
    }

    // Whether the bytes at `at` begin a tag that players skip between frames.
    bool tagAt(uint64_t at) {
        const uint8_t* p = data_.at(at, 8);
        if (p == nullptr) p = data_.at(at, 3);
        if (p == nullptr) return false;
        return std::memcmp(p, "ID3", 3) == 0 || std::memcmp(p, "TAG", 3) == 0 ||
               (data_.at(at, 8) != nullptr && std::memcmp(data_.at(at, 8), "APETAGEX", 8) == 0);
    }

    // The Xing/Info tag of the first frame, and the encoder delay and padding it states.
    void readInfoTag(uint64_t at, uint32_t length) {
        const uint8_t* frame = data_.at(at, length);
        if (frame == nullptr) return;
        const MpegInfoTag tag = readMpegInfoTag(frame, length);
        index_.infoFrame_ = tag.present;
        index_.tag_ = tag.encoder;
    }

    static constexpr int kChainFrames = 3;
    // Sync, version, layer, protection, bit rate (0), sampling frequency and channel mode.
    static constexpr uint32_t kFreeFormatBits = 0xFFFFFCC0;
    static constexpr uint32_t kMaxFreeFormatLength = 4096;

    PieceReader& data_;
    MpegFrameIndex& index_;
    MpegHeader first_;
    // The frame header that followedAt found valid last, and where: the walk's next position
    // when the frame before it is taken, so that the header is decoded once.
    uint64_t nextAt_ = UINT64_MAX;
    MpegHeader next_;
    uint64_t probeFrom_ = UINT64_MAX;
    uint64_t probeHit_ = 0;
    uint64_t deciding_ = 0;  // the position of the frame the walk is deciding on
};

bool MpegFrameIndex::push(const MpegFrameEntry& entry) {
    frameBytes_ += entry.length;
    if (count_ == 0) firstFrame_ = entry;
    lastFrame_ = entry;
    if (keepsFrames_) {
        // Every entry is written before it is read: the block is not zero-filled first.
        if (count_ % kBlockFrames == 0) blocks_.push_back(std::unique_ptr<MpegFrameEntry[]>(new MpegFrameEntry[kBlockFrames]));
        blocks_.back()[count_ % kBlockFrames] = entry;
    } else if (count_ % checkpointEvery_ == 0) {
        checkpoints_.emplace_back(count_, entry);
    }
    ++count_;
    return visit_ == nullptr || (*visit_)(count_ - 1, entry);
}

Status MpegFrameIndex::scan(IVoraByteStream* data, MpegFrameIndex* index) {
    *index = MpegFrameIndex();
    return scanInto(data, index);
}

Status MpegFrameIndex::walk(IVoraByteStream* data, MpegFrameIndex* facts, const FrameVisitor& visit,
                            size_t checkpointEvery) {
    *facts = MpegFrameIndex();
    facts->keepsFrames_ = false;
    facts->checkpointEvery_ = std::max<size_t>(1, checkpointEvery);
    facts->visit_ = &visit;
    const Status status = scanInto(data, facts);
    facts->visit_ = nullptr;
    return status;
}

Status MpegFrameIndex::walkFrom(IVoraByteStream* data, uint64_t position, const FrameVisitor& visit) const {
    // The checkpoint: the last at or before `position`; the walk takes up the frame after it.
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), position,
                                  [](uint64_t at, const std::pair<size_t, MpegFrameEntry>& c) { return at < c.second.position; });
    MpegFrameIndex again;
    again.keepsFrames_ = false;
    again.checkpointEvery_ = SIZE_MAX;
    again.visit_ = &visit;
    uint64_t from = 0;
    if (after != checkpoints_.begin()) {
        const auto& [index, entry] = *(after - 1);
        if (!visit(index, entry)) return kVoraStatus_Ok;
        // What the walk knew when it left that frame: the stream's facts and the frame itself.
        again.count_ = index + 1;
        again.firstFrame_ = firstFrame_;
        again.lastFrame_ = entry;
        again.layer_ = layer_;
        again.mpeg1_ = mpeg1_;
        again.freeFormat_ = freeFormat_;
        again.sampleRate_ = sampleRate_;
        again.channels_ = channels_;
        again.samplesPerFrame_ = samplesPerFrame_;
        from = static_cast<uint64_t>(entry.position) + entry.length;
    }
    return scanInto(data, &again, from);
}

Status MpegFrameIndex::scanInto(IVoraByteStream* data, MpegFrameIndex* index, uint64_t from) {
    ByteStream* own = ByteStream::from(data);
    uint64_t end = 0;
    uint32_t interfaceEnd = 0;
    Status status = own ? own->endRaw(&end) : data->GetEnd(&interfaceEnd);
    if (status != kVoraStatus_Ok) return status;
    if (!own) end = interfaceEnd;
    // The entries hold 32-bit positions, as a RUX file's sound data has them.
    if (end > UINT32_MAX) return kHostStatus_PastFourGiB;
    PieceReader reader(data, end);
    FrameWalk(reader, *index).run(from);
    return reader.status();
}

MpegFrameIndex MpegFrameIndex::build(const uint8_t* data, size_t size) {
    MpegFrameIndex index;
    PieceReader reader(data, size);
    FrameWalk(reader, index).run();
    return index;
}

bool MpegFrameIndex::takesTheSameFramesWithin(uint64_t end, uint64_t position) const {
    if (end >= dataSize_) return true;  // the same bytes
    if (end < position + kSameFramesMargin) return false;
    for (const auto& [deciding, headerEnd] : farLooks_) {
        if (deciding > position) break;
        if (headerEnd > end) return false;
    }
    return true;
}

size_t MpegFrameIndex::frameEndingAfter(uint64_t position) const {
    size_t low = 0, high = count_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const MpegFrameEntry& f = frame(middle);
        if (static_cast<uint64_t>(f.position) + f.length <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

size_t MpegFrameIndex::restartFrame(size_t k) const {
    const size_t back = (layer_ == 1 || (layer_ == 3 && !mpeg1_)) ? 2 : 1;
    if (k <= back) return 0;
    size_t r = k - back;
    // A primed restart decodes one extra frame; a full decode loses the synthesis calls of frame
    // 0 when that frame cannot be decoded (its data would lie before the stream).
    size_t lostAtStart = (layer_ == 3 && firstFrame_.mainDataBegin > 0) ? 1 : 0;
    size_t wanted = layer_ == 3 ? (1 + lostAtStart) % kPhaseFrames : 0;
    while (r > 0 && r % kPhaseFrames != wanted) --r;
    return r;
}

std::vector<std::pair<uint32_t, uint32_t>> MpegFrameIndex::reservoirRanges(size_t r) const {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (layer_ != 3 || r == 0 || r >= count_) return ranges;
    uint32_t needed = frame(r).mainDataBegin;
    for (size_t j = r; needed > 0 && j-- > 0;) {
        const MpegFrameEntry& f = frame(j);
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
    uint32_t bits = frame(r).header;
    bits |= 1u << 16;
    bits = (bits & ~(0xFu << 12)) | (14u << 12);
    bits &= ~(1u << 9);
    MpegHeader h = readMpegHeader(bits);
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

const DecoderPriming* decoderPrimingOf(const void* context) {
    if (context == nullptr) return nullptr;
    const auto* priming = static_cast<const DecoderPriming*>(context);
    return priming->magic == DecoderPriming::kMagic ? priming : nullptr;
}

}  // namespace vorahost
