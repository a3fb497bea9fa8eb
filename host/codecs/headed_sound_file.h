// The sound file types whose every byte besides the samples follows from the sound's shape and
// its length, known before the first sample: WAV, RF64, W64, AIFF and AU. The host writes them
// itself, byte for byte as libsndfile writes them (its header as rewritten at the close, with the
// host's cue chunks after the samples, see cue_chunks.h), so that
//
//   - an output of one of these types is the same file whether it goes to a file or, as it is
//     decoded, into a pipe: the head first, then the samples, then the tail;
//   - writing one loads no codec library (libsndfile links FLAC, Vorbis, Opus, Ogg and LAME).
//
// The layouts, as they lie in the file (sizes in bytes; "data" the samples, "pad" one zero byte
// after an odd number of sample bytes):
//
//   WAV   "RIFF" size "WAVE" "fmt " 16 {1, channels, rate, byte rate, block align, bits}
//         "data" size data [pad] [cue and LIST chunks]
//   RF64  "RF64" FFFFFFFF "WAVE" "ds64" 28 {RIFF size, data size, frames (64-bit), 0}
//         "fmt " 40 {FFFE, ..., 22, bits, channel mask, PCM's GUID} "data" FFFFFFFF data [pad] [cues]
//   W64   GUID-tagged chunks with 64-bit sizes that count their 24-byte headers: riff, wave,
//         fmt (the 16 bytes of WAV's), data; no pad
//   AIFF  "FORM" size "AIFF" "COMM" 18 {channels, frames, bits, rate as an 80-bit float}
//         "SSND" size {0, 0} data [pad] [MARK chunk] (its size counts the pad, but for 8 bits)
//   AU    ".snd" 24 data-size encoding rate channels data
//
// WAV, RF64 and W64 hold little-endian samples, 8-bit ones unsigned; AIFF and AU big-endian, all
// signed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/codecs/sound_file_reader.h"
#include "host/sample_layout.h"

namespace vorahost {

struct SoundFileType;
struct SoundFileShape;

struct HeadedLayout {
    std::vector<uint8_t> head;  // every byte before the samples
    std::vector<uint8_t> tail;  // every byte after them
    uint64_t sampleBytes = 0;
    int storedBytes = 2;         // per sample, as the file stores it (the delivered size)
    bool bigEndian = false;      // the file's samples
    bool unsignedBytes = false;  // 8-bit samples offset by 128

    // Whether delivered samples of `samples` are stored as they are.
    bool storesAsDelivered(const SampleLayout& samples) const;
    // Writes `count` delivered samples of `samples` at `from` into `to` as the file stores them
    // (`count` x storedBytes bytes).
    void store(const SampleLayout& samples, const uint8_t* from, size_t count, uint8_t* to) const;
};

// Whether the host writes files of `type` itself (one of the five above), for some shapes.
bool isHeadedType(const SoundFileType& type);
// Whether the host writes `shape` into a file of `type` itself: 1 to 1024 channels at a positive
// rate, of samples of 1 to 4 bytes, as libsndfile takes them; but not 3 to 8 channels in the types
// that state their layout (WAV, RF64, AIFF), which libsndfile writes. (The length is checked
// against the type's own limit elsewhere.)
bool headedTypeHolds(const SoundFileType& type, const SoundFileShape& shape);
// The file of `type` (a headed one) that holds `frames` frames of `shape` and keeps `cues` (those
// the type keeps: all in WAV and RF64, the first kAiffMaxMarkers in AIFF, none elsewhere).
HeadedLayout headedLayout(const SoundFileType& type, const SoundFileShape& shape, uint64_t frames,
                          const std::vector<SoundFileCue>& cues);

}  // namespace vorahost
