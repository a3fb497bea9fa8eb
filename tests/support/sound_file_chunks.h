// The chunks of a RIFF WAVE, RF64 or AIFF file read straight from its bytes, for checking what a
// writer made where libsndfile cannot show it (libsndfile reads no more than 2500 cue points and
// no RF64 cue chunk). Independent of the host's own chunk code.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/export_sound_files.h"

namespace ruxtest {

struct ChunkWalk {
    std::string container;  // "RIFF", "RF64", "AIFF", "" when the file is none of them
    bool sizesAgree = false;  // the container's size is the file's, and its chunks tile it exactly
    std::vector<std::string> chunkIds;
    std::vector<TestCue> cues;  // RIFF cue points with their labl texts, or AIFF markers
};

namespace detail {
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint64_t le64(const std::vector<uint8_t>& b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
inline uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
}  // namespace detail

inline ChunkWalk walkChunks(const std::string& path) {
    using namespace detail;
    ChunkWalk walk;
    const std::vector<uint8_t> b = readBytes(path);
    if (b.size() < 12) return walk;
    const std::string magic(b.begin(), b.begin() + 4), form(b.begin() + 8, b.begin() + 12);
    const bool riff = (magic == "RIFF" || magic == "RF64") && form == "WAVE";
    const bool aiff = magic == "FORM" && (form == "AIFF" || form == "AIFC");
    if (!riff && !aiff) return walk;
    walk.container = aiff ? "AIFF" : magic;
    uint64_t size = aiff ? be32(b, 4) : le32(b, 4);
    if (magic == "RF64") size = b.size() >= 28 ? le64(b, 20) : 0;
    uint64_t dataSize64 = magic == "RF64" && b.size() >= 36 ? le64(b, 28) : 0;

    std::vector<std::pair<uint32_t, uint32_t>> riffPoints;  // id, sample offset
    std::map<uint32_t, std::string> labels;
    size_t at = 12;
    bool tiled = true;
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        uint64_t length = aiff ? be32(b, at + 4) : le32(b, at + 4);
        if (magic == "RF64" && id == "data" && length == 0xFFFFFFFF) length = dataSize64;
        const size_t body = at + 8;
        if (body + length > b.size()) {
            tiled = false;
            break;
        }
        walk.chunkIds.push_back(id);
        if (id == "cue ") {
            const uint32_t count = le32(b, body);
            for (uint32_t i = 0; i < count && body + 4 + 24 * (i + 1) <= body + length; ++i)
                riffPoints.emplace_back(le32(b, body + 4 + 24 * i), le32(b, body + 4 + 24 * i + 20));
        } else if (id == "LIST" && length >= 4 && std::memcmp(&b[body], "adtl", 4) == 0) {
            for (size_t sub = body + 4; sub + 8 <= body + length;) {
                const uint32_t subLength = le32(b, sub + 4);
                if (sub + 8 + subLength > body + length) break;
                if (std::memcmp(&b[sub], "labl", 4) == 0 && subLength >= 4) {
                    const char* text = reinterpret_cast<const char*>(&b[sub + 12]);
                    labels[le32(b, sub + 8)] = std::string(text, strnlen(text, subLength - 4));
                }
                sub += 8 + subLength + (subLength % 2);
            }
        } else if (id == "MARK") {
            const uint16_t count = be16(b, body);
            size_t marker = body + 2;
            for (uint16_t i = 0; i < count && marker + 7 <= body + length; ++i) {
                const uint8_t textLength = b[marker + 6];
                if (marker + 7 + textLength > body + length) break;
                walk.cues.push_back({be32(b, marker + 2), std::string(b.begin() + marker + 7, b.begin() + marker + 7 + textLength)});
                marker += 6 + ((1 + textLength + 1) & ~size_t{1});
            }
        }
        at = body + length + (length % 2);
    }
    walk.sizesAgree = tiled && at == b.size() && 8 + size == b.size();
    for (const auto& [id, frame] : riffPoints) walk.cues.push_back({frame, labels[id]});
    return walk;
}

}  // namespace ruxtest
