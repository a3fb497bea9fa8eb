// A lossless export of MPEG audio: the sound reader hands the writer the input's audio frames as
// they are, with a record that states them truthfully, and the host's conversion to the RUX
// sample type passes them through (convert_stream.h). Nothing is decoded or encoded.
//
// The record of copied frames: compressorId the MPEG audio compressor, sampleType RUX's, the
// frames' rate and channels (stereo where the channel mode changes: the decoder delivers the
// header's count then), bitsPerSample 0, bytesPerSample 2 (the decoded size), dataLength the
// frames' bytes, frameCount the sound's exact length (mpeg_file_frames.h), byteRate the bit
// rate of constant-bit-rate frames, the mean over the sound for variable ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/codecs/sound_file_reader.h"
#include "host/mpeg/mpeg_file_frames.h"
#include "platform/records.h"

namespace vorahost {

struct MpegFrameCopy {
    std::string path;
    MpegFileFrames frames;
    std::vector<SoundFileCue> cues;  // the ID3v2 chapters, at the frames' rate
};

// Walks the file's frames and reads its chapters. The status of the walk; what the frames allow
// is copyObstacle(copy->frames).
Status prepareMpegFrameCopy(const std::string& path, MpegFrameCopy* copy);

// Whether a record describes copied MPEG frames, which a conversion to RUX passes through.
bool isCopiedMpegFrames(const SoundFormatRecord& record);

SoundFormatRecord copiedFramesRecord(const MpegFileFrames& frames);

// NewConvertStream's answer for copied frames (isCopiedMpegFrames) and the RUX sample type: the
// source stream itself, described by the source record. Options that ask for another rate,
// channel count or bit rate cannot be met without encoding: kVoraStatus_Unsupported.
Status passCopiedFrames(const SoundFormatRecord& source, IVoraByteStream* sourceStream, IVoraKeyedDictionary* options,
                        SoundFormatRecord* target, IVoraByteStream** stream);

// The frames' bytes in order as one stream, read from the file as they are read, open for
// reading; `progress` sees the bytes delivered and the whole.
Ref<ByteStream> openCopiedFrames(const MpegFrameCopy& copy, std::function<void(uint64_t, uint64_t)> progress);

}  // namespace vorahost
