// Conversion of a sound to a target sample type, made by NewConvertStream, and the compressors
// the host can make (CheckCompressor).
//
// The source is uncompressed host samples: interleaved, signed two's complement, little-endian,
// 8, 16, 24 or 32 bits per sample (compressorId null, any sample type but RUX's). The options
// dictionary (for an export: the writer's preferences) says what to make:
//   "PrefFrameRate"      frames per second of the result; absent or 0: the source's rate.
//                        Another rate is reached with libsoxr (high quality).
//   "PrefBitsSample"     bits per sample of uncompressed output (8, 16, 24, 32); absent: 16.
//   "NumCompressors", "PrefCompressor"
//                        a compressor is wanted when NumCompressors is not 0 and PrefCompressor
//                        is not the null id. The one compressor: {7204A888-AFD0-11CF-A222-
//                        00A02453444C}, MPEG audio Layer III through libmp3lame, for the RUX
//                        sample type only, at 8000, 11025, 12000, 16000, 22050, 24000, 32000,
//                        44100 or 48000 frames per second, one or two channels (after "HostChannelCount").
//   "HostMpegBitRate"    (the host's own key) kbit/s of constant-bit-rate encoding; absent:
//                        defaultMpegBitRate(frame rate). Must be a bit rate of the MPEG version
//                        that the frame rate selects.
//   "HostMpegVbrQuality" (the host's own key) 0 (best) to 9: variable bit rate at that quality
//                        instead of the constant one.
//   "HostChannelCount"   (the host's own key) channels of the result, 1 to 64; absent or 0: the
//                        source's. Fewer channels are mixed down as sox does (output channel j
//                        is the mean of the input channels i with i mod the count = j), more
//                        repeat the input channels in turn.
// The MPEG stream has no Xing/Info frame (every frame carries audio) and LAME's usual encoder
// delay of 576 frames before the sound's first frame (kLameEncoderDelaySamples,
// host/mpeg/sound_extent.h, where the host's delay rules are).
//
// Copied MPEG audio frames (host/codecs/mpeg_frame_copy.h) converted to the RUX sample type
// pass through as they are: the answer is the source stream and the source record.
//
// The conversion runs to its end inside NewConvertStream, into a temporary file, so that the
// converted record tells the exact length before anyone reads: dataLength (bytes the stream
// delivers), frameCount (frames after resampling), byteRate, compressorId (null for samples),
// bitsPerSample (0 for MPEG data), bytesPerSample (2 for MPEG data: the decoded size),
// channelCount, the marked range scaled to the result. Memory stays bounded whatever the length.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/records.h"

namespace vorahost {

class Host;

inline constexpr char kOptionKey_MpegBitRate[] = "HostMpegBitRate";
inline constexpr char kOptionKey_MpegVbrQuality[] = "HostMpegVbrQuality";
inline constexpr char kOptionKey_ChannelCount[] = "HostChannelCount";

// The most bytes and sample frames a converted sound may have: a record's lengths are signed
// 32-bit, and a RUX header holds the frame count in 32 bits.
inline constexpr int64_t kMaxConvertedLength = INT32_MAX;

// kbit/s when the options name none: 128 at the MPEG-1 rates (32000 and more), 64 at the MPEG-2
// rates (16000 to 24000), 32 at the MPEG-2.5 rates.
int32_t defaultMpegBitRate(int32_t frameRate);

// Whether MPEG audio Layer III has the frame rate, and whether libmp3lame encodes the bit rate
// at that frame rate (8 to 64 kbit/s at the MPEG-2.5 rates, where a frame header could say 160).
bool isMpegFrameRate(int32_t frameRate);
bool isMpegBitRate(int32_t frameRate, int32_t kbps);
// The MPEG frame rate nearest to `frameRate` (of two as near, the higher: it keeps more of the
// sound), for a sound that MPEG audio cannot carry at its own rate.
int32_t nearestMpegFrameRate(int32_t frameRate);
// The bit rate of the MPEG version that `frameRate` selects nearest to `kbps` (of two as near,
// the lower, as LAME chooses); 0 at a rate MPEG audio lacks.
int32_t nearestMpegBitRate(int32_t frameRate, int32_t kbps);

// 0 when the host makes `compressorId` data of `sampleType`; kVoraStatus_Unsupported otherwise.
Status checkCompressor(const Guid* compressorId, const Guid* sampleType);

// Failures: kHostStatus_BadArgument for a missing record or stream, kVoraStatus_Unsupported for
// a source or target the host cannot convert, kHostStatus_CodecError when a codec fails,
// kHostStatus_IoError when the temporary file fails, or the source stream's own failure.
Status newConvertStream(Host& host, const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                        const Guid* targetSampleType, IVoraKeyedDictionary* options, SoundFormatRecord* target,
                        IVoraByteStream** stream);

}  // namespace vorahost
