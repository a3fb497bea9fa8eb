// The host's decompressing stream: the decoded sound of compressed RUX data, made by
// NewDecompressStream. It is built on the plug-in's own decompressor: the class whose registry
// entry has "CompressorFormat" equal to the compressor id (CRUXdcmp for RUX data), made from the
// plug-in that registered it, driven through its IVoraSoundDecompress (CheckFormat, Start, Seek,
// Process, Stop), which in turn drives the companion decoder (host/codecs/audio_decoder.h). The
// target record describes the decoded sound: the plug-in's IVoraCompressionInfo decompressed form,
// with the channel count, sampling rate and 16-bit samples of the MPEG data itself.
//
// The stream is read-only (Open mode 0). Its bytes are 16-bit signed samples, channels
// interleaved, and it is sample-exact:
// - Position 0 is the first sample of the exported sound. The host's encoder (LAME, at its
//   default) delays the sound by 576 samples and the decoder by 529 more, so the first
//   kRuxCodecDelaySamples (1105) decoded samples at the stream's rate are always dropped for RUX
//   data; so are the samples of a leading Xing/Info frame, which the lame tool writes and the
//   host's exports do not.
// - The stream ends after the header's frameCount sample frames (GetEnd = frameCount x bytes per
//   frame). Should the MPEG data end earlier, the rest reads as silence, so that the length the
//   record states holds.
// - Reading on from where the last read ended just decodes on. A SetPosition elsewhere is done at
//   the next Read: a short way forward by decoding and dropping, otherwise by the plug-in's Seek
//   to a frame some way before the wanted one (its pre-roll), then decoding and dropping up to the
//   exact sample. How far back, and the priming frame that makes the restart exact, are in
//   host/mpeg_frame_index.h. The output after any SetPosition is bit-identical to a full decode
//   from the start. Should the plug-in's Seek land elsewhere than the host's own frame index
//   says (data the two walk differently), the decode restarts from the start instead.
//
// Decoded offsets handed to the plug-in's Seek are unsigned 32-bit (the platform's), so restarts
// lie within the first 4 GiB of decoded output; beyond that the decode restarts from the start.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/records.h"

namespace vorahost {

class Host;

// LAME's encoder delay (576) plus the Layer III decoder's delay (529), in samples.
inline constexpr uint32_t kRuxCodecDelaySamples = 576 + 529;

Status newDecompressStream(Host& host, const Guid* compressorId, const SoundFormatRecord* source,
                           IVoraByteStream* sourceStream, SoundFormatRecord* target, IVoraByteStream** stream);

// For tests and the command line: how a decompressing stream got where it is.
struct DecompressStreamStats {
    uint32_t restarts = 0;       // restarts through the plug-in's Seek
    uint32_t fromStart = 0;      // restarts from the start (including the first Open)
    uint32_t seekMismatches = 0; // plug-in Seeks that did not land where the host's index said
    uint32_t lastRestartFrame = 0;
    uint32_t lastPrerollFrames = 0;  // frames decoded and dropped before the wanted frame
    uint64_t silentBytes = 0;    // bytes read as silence because the MPEG data ended early
};
// The stats of a stream that newDecompressStream made, or null for another stream.
const DecompressStreamStats* decompressStreamStats(IVoraByteStream* stream);

}  // namespace vorahost
