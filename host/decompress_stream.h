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
// - Position 0 is the first sample of the exported sound: the decoded samples before it (the
//   encoder's and decoder's delay, by layer and LAME tag, and a leading Info frame; see
//   host/mpeg/sound_extent.h) are dropped. For the host's own exports (LAME, no tag) that is
//   kRuxCodecDelaySamples (1105).
// - The samples are the frames' own: their sampling rate, and their channel count, or two
//   channels where the channel mode changes within the stream (one decoder decodes the whole
//   stream in two channels, mono frames doubled, so that every frame is the one a full decode
//   gives, its state carried across the change). The target record says so, whatever the source
//   record claimed.
// - The frames are indexed before the stream is made, reading the data in bounded pieces and
//   keeping only the index (host/mpeg/frame_index.h).
// - The decoder is handed the indexed frames alone (DecoderPriming::frames): bytes between them
//   that only look like a header start no false frame.
// - The stream ends after the header's frameCount sample frames (its end = frameCount x bytes per
//   frame). Past the last indexed frame the rest reads as silence, so that the length the record
//   states holds (a host judges beforehand whether that is more than an encoder's padding: see
//   host/mpeg/data_judgement.h). A decoder that ends before the last indexed frame (the data
//   shrank while it was read) fails the read with kHostStatus_FramesRanOut: never silence.
// - Reading on from where the last read ended just decodes on. A SetPosition elsewhere is done at
//   the next Read: a short way forward by decoding and dropping, otherwise by the plug-in's Seek
//   to a frame some way before the wanted one (its pre-roll), then decoding and dropping up to the
//   exact sample. How far back, and the priming frame that makes the restart exact, are in
//   host/mpeg/frame_index.h. The output after any SetPosition is bit-identical to a full decode
//   from the start. Should the plug-in's Seek land elsewhere than the host's own frame index
//   says (data the two walk differently), the decode restarts from the start instead.
//
// Positions are 64-bit: the stream holds every frame a RUX header can count (2^31 - 1 frames, up to
// 8 GiB of decoded output). Decoded offsets handed to the plug-in's Seek are unsigned 32-bit (the
// platform's), so the plug-in restarts the decoder within the first 4 GiB; past them the host's
// frame index restarts it itself, as the Seek does (the source at the frame's header, the
// decoder stopped and started through the plug-in), primed and as exact as any restart.
// The interface's GetEnd of a stream longer than 4 GiB answers kHostStatus_PastFourGiB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/guid.h"
#include "platform/host_objects.h"
#include "platform/vora_unknown.h"
#include "platform/records.h"
#include "host/mpeg/frame_index.h"
#include "host/mpeg/salvage_plan.h"
#include "host/mpeg/sound_extent.h"

namespace vorahost {

class Host;

Status newDecompressStream(Host& host, const Guid* compressorId, const SoundFormatRecord* source,
                           IVoraByteStream* sourceStream, SoundFormatRecord* target, IVoraByteStream** stream);

// How a decompressing stream got where it is.
struct DecompressStreamStats {
    uint32_t restarts = 0;       // restarts through the plug-in's Seek
    uint32_t indexRestarts = 0;  // restarts by the host's frame index alone (past 4 GiB)
    uint32_t fromStart = 0;      // restarts from the start (including the first Open)
    uint32_t seekMismatches = 0; // plug-in Seeks that did not land where the host's index said
    uint32_t lastRestartFrame = 0;
    uint32_t lastPrerollFrames = 0;  // frames decoded and dropped before the wanted frame
    uint64_t silentBytes = 0;    // bytes read as silence because the MPEG data ended early
    uint32_t framesRanOut = 0;   // reads failed because the decoder ended before the index did
};

// The channel count a decompressing stream delivers for these frames: the frames' own, or two
// where they change.
int32_t deliveredChannels(const MpegFrameIndex& index);

// What the MPEG data of a decompressing stream holds, known before anything is decoded.
struct DecompressStreamFacts {
    const MpegFrameIndex* index = nullptr;  // lives as long as the stream
    MpegSoundExtent extent;
    int32_t channels = 0;                   // delivered
    std::vector<SalvageStretch> salvage;    // the stream's salvage plan (empty without salvage)
};
// The host's own interface of a decompressing stream, which QueryInterface on the stream answers:
// the plug-in reads the stream as any IVoraByteStream and never asks for it, while the host (its
// command line, its tests) learns through it what the data holds, without casting the plug-in's
// stream. Both operations copy into `*out` and return 0; they may be called in any state of the
// stream, and from its maker's thread only.
struct IVoraHostDecompressStream : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{7C2E5A10-9B3D-4F61-A8C4-2D6E0F9B1A37}");
    virtual Status GetFacts(DecompressStreamFacts* out) noexcept = 0;
    virtual Status GetStats(DecompressStreamStats* out) noexcept = 0;
};

// Through IVoraHostDecompressStream: false for a stream that newDecompressStream did not make.
bool decompressStreamFacts(IVoraByteStream* stream, DecompressStreamFacts* facts);
bool decompressStreamStats(IVoraByteStream* stream, DecompressStreamStats* stats);

}  // namespace vorahost
