// Cue points as WAV and AIFF chunks, written and read (see cue_chunks.h). Map:
//   riffCueChunks, aiffMarkChunk              the chunks built (chunk_bytes.h)
//   ChunkAppender, tailAt, appendRiffCues, appendAiffMarkers, mendAiffFrameCount
//                                              the chunks appended to a written file
//   readRiffCues, readAiffMarkers              the cue points read back from a file's chunks
#include "host/codecs/cue_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/codecs/chunk_bytes.h"
#include "host/codecs/id3_chapters.h"

namespace vorahost {
namespace {

uint32_t le32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64At(const uint8_t* p) { return uint64_t(le32At(p)) | uint64_t(le32At(p + 4)) << 32; }
uint32_t be32At(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A closed file opened for appending chunks; every step says why it failed.
class ChunkAppender {
public:
    explicit ChunkAppender(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~ChunkAppender() {
        if (fd_ >= 0) ::close(fd_);
    }
    ChunkAppender(const ChunkAppender&) = delete;
    ChunkAppender& operator=(const ChunkAppender&) = delete;

    bool readAt(off_t at, void* buffer, size_t size, std::string* why) {
        if (!opened(why)) return false;
        if (::pread(fd_, buffer, size, at) != static_cast<ssize_t>(size)) return fail("cannot read its header", why);
        return true;
    }
    bool writeAt(off_t at, const void* buffer, size_t size, std::string* why) {
        if (!opened(why)) return false;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        while (size > 0) {
            ssize_t n = ::pwrite(fd_, bytes, size, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(std::string("cannot add the cue points: ") + std::strerror(n < 0 ? errno : ENOSPC), why);
            bytes += n;
            at += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    // Moves the file's bytes `by` bytes further in, from its end back, leaving the first `by`
    // bytes for what goes before them.
    bool shiftUp(uint64_t by, std::string* why) {
        struct stat info {};
        if (!opened(why)) return false;
        if (::fstat(fd_, &info) != 0) return fail(std::strerror(errno), why);
        std::vector<uint8_t> block(1 << 20);
        for (auto end = static_cast<uint64_t>(info.st_size); end > 0;) {
            const size_t size = static_cast<size_t>(std::min<uint64_t>(end, block.size()));
            end -= size;
            if (::pread(fd_, block.data(), size, static_cast<off_t>(end)) != static_cast<ssize_t>(size))
                return fail("cannot read the file back", why);
            if (!writeAt(static_cast<off_t>(end + by), block.data(), size, why)) return false;
        }
        return true;
    }
    // The file's length, which must be where its container says it ends.
    bool endsAt(uint64_t containerEnd, std::string* why) {
        struct stat info {};
        if (!opened(why)) return false;
        if (::fstat(fd_, &info) != 0) return fail(std::strerror(errno), why);
        if (static_cast<uint64_t>(info.st_size) != containerEnd)
            return fail("its last chunk does not end the file, no cue points can follow it", why);
        return true;
    }
    bool close(std::string* why) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(std::string("cannot add the cue points: ") + std::strerror(errno), why);
        return true;
    }

private:
    bool opened(std::string* why) {
        if (fd_ < 0) return fail(std::strerror(errno), why);
        return true;
    }
    static bool fail(const std::string& reason, std::string* why) {
        *why = reason;
        return false;
    }
    int fd_;
};

// What follows the file's last byte at `end`: a pad byte when the length is odd (RIFF and AIFF
// chunks start on even offsets), then the chunks.
std::vector<uint8_t> tailAt(uint64_t end, const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> bytes;
    if (end % 2 != 0) bytes.push_back(0);
    bytes.insert(bytes.end(), chunks.begin(), chunks.end());
    return bytes;
}

}  // namespace

std::vector<uint8_t> riffCueChunks(const std::vector<SoundFileCue>& cues) {
    std::vector<uint8_t> bytes;
    ChunkBytes out{bytes};
    out.tag("cue ");
    out.le(static_cast<uint32_t>(4 + 24 * cues.size()), 4);
    out.le(static_cast<uint32_t>(cues.size()), 4);
    for (size_t i = 0; i < cues.size(); ++i) {
        out.le(static_cast<uint32_t>(i + 1), 4);
        out.le(cues[i].frame, 4);
        out.tag("data");
        out.le(0, 4);
        out.le(0, 4);
        out.le(cues[i].frame, 4);
    }
    const size_t listAt = bytes.size();
    out.tag("LIST");
    out.le(0, 4);  // its size, set below
    out.tag("adtl");
    for (size_t i = 0; i < cues.size(); ++i) {
        const std::string& label = cues[i].label;
        out.tag("labl");
        out.le(static_cast<uint32_t>(4 + label.size() + 1), 4);
        out.le(static_cast<uint32_t>(i + 1), 4);
        out.text(label, label.size());
        bytes.push_back(0);
        out.padToEven();
    }
    const uint32_t listSize = static_cast<uint32_t>(bytes.size() - listAt - 8);
    for (int i = 0; i < 4; ++i) bytes[listAt + 4 + i] = static_cast<uint8_t>(listSize >> (8 * i));
    return bytes;
}

std::vector<uint8_t> aiffMarkChunk(const std::vector<SoundFileCue>& cues) {
    const size_t count = std::min(cues.size(), kAiffMaxMarkers);
    std::vector<uint8_t> bytes;
    ChunkBytes out{bytes};
    out.tag("MARK");
    out.be(0, 4);  // its size, set below
    out.be(static_cast<uint16_t>(count), 2);
    for (size_t i = 0; i < count; ++i) {
        const size_t length = std::min<size_t>(cues[i].label.size(), 255);
        out.be(static_cast<uint16_t>(i + 1), 2);
        out.be(cues[i].frame, 4);
        bytes.push_back(static_cast<uint8_t>(length));
        out.text(cues[i].label, length);
        out.padToEven();
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
    return bytes;
}

uint64_t riffCueChunksSize(const std::vector<SoundFileCue>& cues) {
    if (cues.empty()) return 0;
    uint64_t size = 8 + 4 + 24 * static_cast<uint64_t>(cues.size()) + 12;
    for (const SoundFileCue& cue : cues) size += 8 + ((4 + cue.label.size() + 1 + 1) & ~size_t{1});
    return size;
}

bool appendRiffCues(const std::string& path, const std::vector<SoundFileCue>& cues, std::string* why) {
    // RIFF: "RIFF" size "WAVE"; RF64: "RF64" 0xFFFFFFFF "WAVE" "ds64" size, then the 64-bit RIFF
    // size at offset 20.
    ChunkAppender file(path);
    uint8_t head[28];
    if (!file.readAt(0, head, 12, why)) return false;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        *why = "not a RIFF WAVE file";
        return false;
    }
    uint64_t riffSize = le32At(head + 4);
    if (rf64) {
        if (!file.readAt(0, head, sizeof head, why)) return false;
        if (std::memcmp(head + 12, "ds64", 4) != 0) {
            *why = "an RF64 file without its ds64 chunk first";
            return false;
        }
        riffSize = le64At(head + 20);
    }
    if (!file.endsAt(8 + riffSize, why)) return false;
    const std::vector<uint8_t> tail = tailAt(8 + riffSize, riffCueChunks(cues));
    const uint64_t end = 8 + riffSize;
    riffSize += tail.size();
    if (!rf64 && riffSize > UINT32_MAX) {
        *why = "the cue points would pass what a WAV file's sizes can describe";
        return false;
    }
    uint8_t size[8];
    for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(riffSize >> (8 * i));
    if (!file.writeAt(static_cast<off_t>(end), tail.data(), tail.size(), why) ||
        !file.writeAt(rf64 ? 20 : 4, size, rf64 ? 8 : 4, why))
        return false;
    return file.close(why);
}

bool appendAiffMarkers(const std::string& path, const std::vector<SoundFileCue>& cues, std::string* why) {
    ChunkAppender file(path);
    uint8_t head[12];
    if (!file.readAt(0, head, sizeof head, why)) return false;
    if (std::memcmp(head, "FORM", 4) != 0 || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)) {
        *why = "not an AIFF file";
        return false;
    }
    uint64_t formSize = be32At(head + 4);
    if (!file.endsAt(8 + formSize, why)) return false;
    const std::vector<uint8_t> tail = tailAt(8 + formSize, aiffMarkChunk(cues));
    const uint64_t end = 8 + formSize;
    formSize += tail.size();
    if (formSize > UINT32_MAX) {
        *why = "the markers would pass what an AIFF file's sizes can describe";
        return false;
    }
    const uint8_t size[4] = {uint8_t(formSize >> 24), uint8_t(formSize >> 16), uint8_t(formSize >> 8), uint8_t(formSize)};
    if (!file.writeAt(static_cast<off_t>(end), tail.data(), tail.size(), why) || !file.writeAt(4, size, sizeof size, why))
        return false;
    return file.close(why);
}

bool prependId3Chapters(const std::string& path, const std::vector<SoundFileCue>& cues, int32_t rate, uint64_t frames,
                        std::string* why) {
    std::vector<ChapterMark> marks;
    for (const SoundFileCue& cue : cues) marks.push_back({cue.frame, cue.label});
    const std::vector<uint8_t> tag = renderId3Tag(chaptersOf(marks, rate, frames), "");
    ChunkAppender file(path);
    if (!file.shiftUp(tag.size(), why) || !file.writeAt(0, tag.data(), tag.size(), why)) return false;
    return file.close(why);
}

bool mendAiffFrameCount(const std::string& path, uint64_t frames, uint64_t bytesPerFrame, std::string* why) {
    const uint64_t soundBytes = frames * bytesPerFrame;
    if (soundBytes % 2 == 0) return true;
    ChunkAppender file(path);
    uint8_t head[12];
    if (!file.readAt(0, head, sizeof head, why)) return false;
    if (std::memcmp(head, "FORM", 4) != 0 || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)) {
        *why = "not an AIFF file";
        return false;
    }
    const uint64_t end = 8 + uint64_t{be32At(head + 4)};
    // COMM: channels (2), frames (4), ...; SSND: offset (4), block size (4), the samples.
    bool mendedCount = false, mendedSize = false;
    for (uint64_t at = 12; at + 8 <= end;) {
        uint8_t chunk[8];
        if (!file.readAt(static_cast<off_t>(at), chunk, sizeof chunk, why)) return false;
        const uint32_t size = be32At(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0 && size >= 6 && frames <= UINT32_MAX) {
            const uint8_t count[4] = {uint8_t(frames >> 24), uint8_t(frames >> 16), uint8_t(frames >> 8), uint8_t(frames)};
            if (!file.writeAt(static_cast<off_t>(at + 8 + 2), count, sizeof count, why)) return false;
            mendedCount = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0 && size >= 8 && 8 + soundBytes <= UINT32_MAX) {
            const uint64_t ssnd = 8 + soundBytes;
            const uint8_t bytes[4] = {uint8_t(ssnd >> 24), uint8_t(ssnd >> 16), uint8_t(ssnd >> 8), uint8_t(ssnd)};
            if (!file.writeAt(static_cast<off_t>(at + 4), bytes, sizeof bytes, why)) return false;
            mendedSize = true;
        }
        at += 8 + uint64_t{size} + (size % 2);
    }
    if (!mendedCount || !mendedSize) {
        *why = "its COMM or SSND chunk is missing";
        return false;
    }
    return file.close(why);
}

std::optional<std::vector<SoundFileCue>> readRiffCues(const ReadAt& readAt, uint64_t length) {
    uint8_t head[36];
    if (length < 12 || !readAt(0, head, 12)) return std::nullopt;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;
    // RF64 keeps the data chunk's 64-bit size in ds64; the data chunk itself says 0xFFFFFFFF.
    uint64_t dataSize64 = 0;
    if (rf64 && readAt(0, head, sizeof head) && std::memcmp(head + 12, "ds64", 4) == 0) dataSize64 = le64At(head + 28);

    std::vector<std::pair<uint32_t, uint32_t>> points;  // id, sample offset
    std::vector<std::pair<uint64_t, uint64_t>> lists;   // where each LIST chunk's body is, and its size
    // Every chunk from offset 12 on: an id, a 32-bit size, the body, a pad byte to an even size.
    uint64_t at = 12;
    bool cuesSeen = false;
    uint8_t chunk[12];
    while (at + 8 <= length && readAt(at, chunk, 8)) {
        uint64_t size = le32At(chunk + 4);
        if (rf64 && size == 0xFFFFFFFFu && std::memcmp(chunk, "data", 4) == 0) size = dataSize64;
        const uint64_t body = at + 8;
        const uint64_t inFile = std::min(size, length - body);
        if (!cuesSeen && std::memcmp(chunk, "cue ", 4) == 0 && inFile >= 4 && readAt(body, chunk + 8, 4)) {
            cuesSeen = true;
            // A count beyond the chunk's bytes is cut to the points that are there.
            const uint64_t count = std::min<uint64_t>(le32At(chunk + 8), (inFile - 4) / 24);
            std::vector<uint8_t> bytes;
            for (uint64_t done = 0; done < count;) {
                const uint64_t step = std::min<uint64_t>(count - done, 4096);
                bytes.resize(static_cast<size_t>(step) * 24);
                if (!readAt(body + 4 + done * 24, bytes.data(), bytes.size())) break;
                for (size_t i = 0; i < step; ++i) points.emplace_back(le32At(&bytes[24 * i]), le32At(&bytes[24 * i + 20]));
                done += step;
            }
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && inFile >= 4) {
            lists.emplace_back(body, inFile);
        }
        // A chunk that runs to the end or past it is the last (an RF64 data size near 2^64 would
        // otherwise wrap the offset back into the file).
        if (size >= length - body) break;
        at = body + size + (size & 1);
    }

    // The labels: "labl" chunks (a cue id, then the text) inside LIST chunks of type "adtl". The
    // first label of an id holds.
    std::vector<std::pair<uint32_t, std::string>> labels;
    for (const auto& [body, size] : lists) {
        if (!readAt(body, chunk, 4) || std::memcmp(chunk, "adtl", 4) != 0) continue;
        for (uint64_t sub = body + 4; sub + 12 <= body + size && readAt(sub, chunk, 12);) {
            const uint64_t subSize = le32At(chunk + 4);
            if (std::memcmp(chunk, "labl", 4) == 0 && subSize >= 4) {
                std::string text(static_cast<size_t>(std::min<uint64_t>({subSize - 4, body + size - sub - 12,
                                                                         kMaxCueLabelBytes})), '\0');
                if (readAt(sub + 12, &text[0], text.size())) {
                    text.resize(strnlen(text.c_str(), text.size()));
                    labels.emplace_back(le32At(chunk + 8), std::move(text));
                }
            }
            sub += 8 + subSize + (subSize & 1);
        }
    }
    std::stable_sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<SoundFileCue> cues;
    cues.reserve(points.size());
    for (const auto& [id, frame] : points) {
        auto label = std::lower_bound(labels.begin(), labels.end(), id,
                                      [](const auto& entry, uint32_t wanted) { return entry.first < wanted; });
        cues.push_back({frame, label != labels.end() && label->first == id ? label->second : std::string()});
    }
    return cues;
}

std::optional<std::vector<SoundFileCue>> readAiffMarkers(const ReadAt& readAt, uint64_t length) {
    uint8_t head[12];
    if (length < 12 || !readAt(0, head, 12)) return std::nullopt;
    if (std::memcmp(head, "FORM", 4) != 0 || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return std::nullopt;
    std::vector<SoundFileCue> cues;
    // Every chunk from offset 12 on: an id, a 32-bit big-endian size, the body padded to even.
    for (uint64_t at = 12; at + 8 <= length && readAt(at, head, 8);) {
        const uint64_t size = be32At(head + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(head, "MARK", 4) == 0 && size >= 2) {
            // A 16-bit count, then per marker a 16-bit id, a 32-bit position and a Pascal string
            // (a length byte and the text, padded to an even size). The bytes in the file bound
            // it, not the sizes it states: a chunk cut before its count holds no marker, and a
            // marker cut inside its text keeps the text that is there.
            const uint64_t inFile = std::min(size, length - body);
            if (inFile < 2) return cues;
            std::vector<uint8_t> bytes(static_cast<size_t>(inFile));
            if (!readAt(body, bytes.data(), bytes.size())) return cues;
            const size_t count = static_cast<size_t>(bytes[0]) << 8 | bytes[1];
            for (size_t i = 0, p = 2; i < count && p + 7 <= bytes.size(); ++i) {
                const uint8_t* marker = bytes.data() + p;
                const char* text = reinterpret_cast<const char*>(marker + 7);
                const size_t textLength = std::min<size_t>(marker[6], bytes.size() - (p + 7));
                cues.push_back({be32At(marker + 2), std::string(text, strnlen(text, textLength))});
                p += 7 + marker[6] + ((marker[6] + 1) % 2);
            }
            return cues;
        }
        at = body + size + (size & 1);
    }
    return cues;
}

}  // namespace vorahost
