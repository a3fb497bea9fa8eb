// Where the sound lies in what the companion decoder makes of an MPEG audio stream: how many
// decoded samples come before its first sample, and how many of the sound's samples the frames
// hold after that. The one place of the host's delay and gapless rules.
//
// The delay before the sound is the encoder's plus the decoder's:
// - Layer III: libmpg123 delays by 529 samples. The encoder's delay is what a LAME Info/Xing tag
//   states (lame and ffmpeg write one; host/mpeg/info_tag.h reads it); without a tag it is LAME's
//   own 576, which is what the host's exports write (LAME, no tag), so that they stay
//   sample-exact.
// - Layers I and II: the polyphase filter bank of encoder and decoder together delays by 481
//   samples (twolame and ffmpeg's mp2 encoder add nothing: measured with an impulse).
// - A leading Info/Xing frame decodes as one frame of silence (the decoder is told to treat it as
//   a frame), so its samples come first.
// The sound's own samples end where the tag's padding begins; without a tag the frames are taken
// to hold sound up to their end.
#pragma once

#include <cstdint>

#include "host/mpeg/frame_index.h"

namespace vorahost {

inline constexpr uint32_t kLayer3DecoderDelaySamples = 529;
inline constexpr uint32_t kLameEncoderDelaySamples = 576;
inline constexpr uint32_t kPolyphaseDelaySamples = 481;
// The delay of the host's own exports (LAME, no tag): 1105 samples.
inline constexpr uint32_t kRuxCodecDelaySamples = kLameEncoderDelaySamples + kLayer3DecoderDelaySamples;
// LAME ends a stream on whole frames with at least this many samples of padding past the sound
// (one granule), which flush its filter bank: what an untagged Layer III stream is taken to hold.
inline constexpr uint32_t kLameLeastPaddingSamples = 576;
// The least delay of any layer: Layer III adds more than the filter bank of Layers I and II.
inline constexpr uint32_t kShortestCodecDelaySamples = kPolyphaseDelaySamples;

struct MpegSoundExtent {
    uint32_t delaySamples = 0;    // decoded samples (per channel) before the sound's first
    uint32_t encoderDelay = 0;    // the encoder's share of it
    bool delayFromTag = false;    // stated by a LAME tag, not assumed
    uint64_t soundSamples = 0;    // samples of the sound the decoded frames hold after the delay
};

MpegSoundExtent mpegSoundExtent(const MpegFrameIndex& index);

// The frames (an Info frame counted) that hold `soundFrames` samples of sound after the index's
// delay: with a LAME tag, the frames its delay, that sound and its padding fill (the tag counts
// neither the decoder's delay nor an Info frame); Layer III without one, as LAME pads it (the
// encoder's delay, the sound and at least kLameLeastPaddingSamples, in whole frames: the host's
// own exports, and frames copied from LAME's or ffmpeg's files); other layers, as few frames as
// hold the delay and the sound. What a salvage plan reckons the header's length to take.
uint64_t mpegFramesHolding(const MpegFrameIndex& index, uint64_t soundFrames);

}  // namespace vorahost
