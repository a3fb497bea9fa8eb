// Cue points as sound file containers keep them, written into a finished file and read from one:
//
//   RIFF WAVE and RF64  a "cue " chunk (per point: id, position, "data", chunk start 0, block
//                       start 0, sample offset), then a "LIST" chunk of type "adtl" holding one
//                       "labl" chunk per point (its id, then the zero-terminated text);
//   AIFF                a "MARK" chunk (a 16-bit count, then per marker a positive 16-bit id,
//                       its 32-bit position and its name as a Pascal string padded to even size);
//   MP3                 an ID3v2 tag before the frames, of chapters (host/codecs/id3_chapters.h).
//
// libsndfile builds its header in a fixed buffer that wraps past about 2700 cue points (the file
// then has no findable data chunk) and writes no labl texts, so the host appends these chunks
// itself after libsndfile has closed the file, and mends the container's size: the RIFF size, the
// 64-bit RIFF size of RF64's ds64 chunk, or the FORM size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/codecs/sound_file_reader.h"

namespace vorahost {

// The most markers an AIFF file holds: marker ids are positive 16-bit numbers.
inline constexpr size_t kAiffMaxMarkers = 32767;

// The chunks that keep `cues` in a RIFF WAVE or RF64 file: a "cue " chunk, then a LIST/adtl
// chunk of their labels (riffCueChunksSize() bytes).
std::vector<uint8_t> riffCueChunks(const std::vector<SoundFileCue>& cues);
// The MARK chunk that keeps the first kAiffMaxMarkers of `cues` in an AIFF file.
std::vector<uint8_t> aiffMarkChunk(const std::vector<SoundFileCue>& cues);

// Bytes that appendRiffCues() adds for these cues (nothing for none).
uint64_t riffCueChunksSize(const std::vector<SoundFileCue>& cues);

// Appends the cue and label chunks to a closed RIFF WAVE or RF64 file whose last chunk ends the
// file; false with the reason otherwise, or when a write fails.
bool appendRiffCues(const std::string& path, const std::vector<SoundFileCue>& cues, std::string* why);

// Appends a MARK chunk of at most kAiffMaxMarkers markers to a closed AIFF or AIFF-C file whose
// last chunk ends the file; labels longer than 255 bytes are cut there.
bool appendAiffMarkers(const std::string& path, const std::vector<SoundFileCue>& cues, std::string* why);

// Puts an ID3v2 tag before the frames of a closed MP3 file, with `cues` as chapters (by time,
// each to the next one's start, the last to the sound's end at `frames`; frames at `rate`, to
// the nearest millisecond), as ffmpeg and players read them; the file's bytes move up behind it.
bool prependId3Chapters(const std::string& path, const std::vector<SoundFileCue>& cues, int32_t rate, uint64_t frames,
                        std::string* why);

// Reads `size` bytes at `offset` into `buffer`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

// The most bytes of one label that readRiffCues() keeps.
inline constexpr size_t kMaxCueLabelBytes = 65536;

// The cue points of a RIFF WAVE or RF64 file of `length` bytes, read from its chunks: the first
// "cue " chunk's points in its order (the frame of each is its sample offset), each with the
// text of the "labl" chunk of its id in a LIST/adtl chunk (its first kMaxCueLabelBytes), or an
// empty label. libsndfile reads no cue points at all from a file with more than 2500 and drops
// long labels; this reads every one. nullopt when the bytes are not a WAVE file.
std::optional<std::vector<SoundFileCue>> readRiffCues(const ReadAt& readAt, uint64_t length);

// Beside the cue points, one mend of libsndfile's AIFF writer: it counts the pad byte after an
// odd number of 8-bit samples as one more frame (in COMM's frame count and in SSND's size). Sets
// both to the `frames` of `bytesPerFrame` bytes written, leaving the pad byte as the pad it is;
// nothing to do for an even count.
bool mendAiffFrameCount(const std::string& path, uint64_t frames, uint64_t bytesPerFrame, std::string* why);

// The markers of an AIFF or AIFF-C file of `length` bytes, read from its MARK chunk in its order
// (libsndfile, too, reads none from a file with more than 2500). nullopt when the bytes are not
// an AIFF file.
std::optional<std::vector<SoundFileCue>> readAiffMarkers(const ReadAt& readAt, uint64_t length);

}  // namespace vorahost
