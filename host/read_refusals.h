// What a host of the plug-in says when a RUX file cannot be read as asked, in the words that every
// host here uses (ruxtool, the GStreamer element), so that a refusal reads the same wherever it
// shows. Each sentence names what failed and where; the caller puts the file's name before it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/records.h"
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

// Empty, or why the format record the reader gave (`compressed`: of MPEG data, whose samples the
// decoder sizes) describes no sound a host can play: "the header describes no playable sound
// (frame rate 0, 2 channels, 2 bytes per sample)".
std::string unplayableFormat(const SoundFormatRecord& format, bool compressed);

// A read through the reader's decompressed delivery that handed over no stream.
inline constexpr const char* kNoSoundStreamDelivered = "the reader delivered no sound stream";

// Empty, or why a read of frames [from, to) that was asked for `asked` bytes came short: "the
// reader delivered D bytes of the A asked for, frames F to T".
std::string deliveryShortfall(uint64_t delivered, uint64_t asked, uint64_t from, uint64_t to);

}  // namespace vorahost
