// ruxtool export --copy: the input's MPEG audio frames into the RUX file as they are, lossless
// (host/codecs/mpeg_frame_copy.h does the host's side). What is copied, what the header states
// and why a file is refused are decided here; export_command.cpp runs the writer as for any
// export.
#pragma once

#include <memory>
#include <string>

#include "host/codecs/mpeg_frame_copy.h"
#include "tools/ruxtool/global_options.h"
#include "tools/ruxtool/input_file.h"
#include "tools/ruxtool/messages.h"

namespace ruxtool {

struct FrameCopyPlan {
    std::shared_ptr<vorahost::MpegFrameCopy> copy;
    std::string encoding;  // "MPEG-1 Layer III at 192 kbit/s, its frames copied"
};

// Walks the frames of the prepared input. kExitOk; kExitUsage after a message saying why the
// input cannot be copied (not MPEG audio, Layer I, free format, a stream that changes, a LAME
// tag's delay the import would not keep); kExitFailure after a message when it cannot be read
// or is too long for a RUX file.
ExitStatus planFrameCopy(const InputFile& input, FrameCopyPlan* plan);

// What an export that re-encodes MPEG audio says, "MPEG-1 Layer III at 192 kbit/s, re-encoded
// as <outputEncoding> (--copy keeps its frames as they are)", which the export's warning opens
// with the input's name; empty for an input that is no MPEG audio.
std::string reencodingNotice(const InputFile& input, const std::string& outputEncoding);

// Why an MPEG audio input cannot be re-encoded whole: libsndfile, which decodes it, estimates the
// length of a file without an Xing or Info frame from its first frames, and stops decoding there,
// short of the sound its frames hold. Empty when the estimate reaches the frames' sound (or the
// input is no MPEG audio).
std::string reencodingShortfall(const InputFile& input, int64_t decodedFrames);

}  // namespace ruxtool
