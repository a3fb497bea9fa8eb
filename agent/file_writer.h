// The file writer: one complete RUX file from a host sound. It has the host convert the sound to
// the RUX sample type as the writer's preferences ask, writes the header field by field from the
// converted format, the anchors in the dictionary's order, and copies the converted data through
// one relocatable block of host memory, turning 16-bit samples big-endian on the way.
#pragma once

#include <cstdint>

#include "platform/agent_interfaces.h"
#include "platform/host_objects.h"

namespace rux {

// The notice written into every header (at most 255 bytes and its terminator).
inline constexpr char kRuxNotice[] = "RUX streaming sound, written by the ruxplugin module";

// The largest copy buffer asked of the host; smaller requests follow by halving.
inline constexpr int32_t kRuxLargestCopyBuffer = 1048576;
// The byte-order turn goes through a fixed buffer of this many 16-bit samples.
inline constexpr uint32_t kRuxSwapSamples = 1024;

// Writes the RUX file of `sound` (described by the format object `format`, with the anchors of
// `anchors`, which may be null) into `output`, open for writing. `writer` gives the preferences
// (its own GetPreferences); `callback` makes the host's services. Everything written stays in
// `output`, also on failure.
//
// Statuses beyond those of the host calls, which end the call unchanged:
//   kVoraStatus_Unsupported   anchors with a converted or source frame rate of 0 (nothing
//                             written), or an anchor entry that is not an object
//   kVoraStatus_OutOfMemory   no copy buffer of any size, or a Lock that gives no address
//                             (header and anchors written)
//   kVoraStatus_EndOfData     compressed data that ends before its length (what came, written)
Status writeRuxFile(IVoraHostCallback* callback, IVoraWriter* writer, IVoraByteStream* sound,
                    IVoraKeyedDictionary* format, IVoraKeyedDictionary* anchors, IVoraByteStream* output) noexcept;

}  // namespace rux
