// What a host of the plug-in says when a RUX file cannot be read as asked, in the words that every
// host here uses (ruxtool, the GStreamer element), so that a refusal reads the same wherever it
// shows. Each sentence names what failed and where; the caller puts the file's name before it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace vorahost {

// Why the plug-in's reader refused the file, from its status: "not a RUX file, or a damaged one:
// kVoraStatus_BadHeader (RUX header rejected)", "the file ends inside its RUX header: ...", or
// "cannot be read as RUX: ...".
std::string describeReadFailure(Status status);

// Empty, or why a file of `size` bytes, shorter than the shortest RUX header (`shortestHeader`
// bytes, which the layout layer knows), cannot be a RUX file, whatever the reader would find
// missing in it first: "empty, too short to be a RUX file (its header alone is 36 bytes)".
std::string tooShortForRux(uint64_t size, uint32_t shortestHeader);

// Empty, or why uncompressed sound data of `dataBytes` bytes cannot give the `neededBytes` that
// the sound up to the frame asked for takes: "the sound data ends before the header's frame
// count (X of Y bytes): the file is truncated".
std::string uncompressedShortfall(uint64_t dataBytes, uint64_t neededBytes);

}  // namespace vorahost
