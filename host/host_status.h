// Status codes of the reference host's own, beside the platform's, and the one function that
// describes any status for messages: "kVoraStatus_BadHeader (RUX header rejected)".
#pragma once

#include <string>

#include "host/test_instrument.h"
#include "platform/status.h"

namespace vorahost {

inline constexpr Status kHostStatus_KeyNotFound = statusCode(0x8004FA01u);
inline constexpr Status kHostStatus_TypeMismatch = statusCode(0x8004FA02u);
inline constexpr Status kHostStatus_CannotOpen = statusCode(0x8004FA03u);
inline constexpr Status kHostStatus_IoError = statusCode(0x8004FA04u);
inline constexpr Status kHostStatus_CodecError = statusCode(0x8004FA05u);
inline constexpr Status kHostStatus_BadArgument = statusCode(0x8004FA06u);
inline constexpr Status kHostStatus_Refused = statusCode(0x8004FA08u);
// A decompressing stream's decoder ended before the frames that its index holds were decoded:
// the data changed (shrank) while it was read, or the decoder gave up on a frame.
inline constexpr Status kHostStatus_FramesRanOut = statusCode(0x8004FA09u);
// A stream's position or end lies past 4 GiB, which the interface's 32-bit GetPosition, GetEnd and
// SetPosition cannot state (the host's own raw methods can).
inline constexpr Status kHostStatus_PastFourGiB = statusCode(0x8004FA0Au);
// A sound file's samples ended before the length the file stated when it was opened: the file is
// cut short, or was cut while it was read.
inline constexpr Status kHostStatus_SoundEndedEarly = statusCode(0x8004FA0Bu);

// The name of a platform or host status, or its value in hexadecimal.
std::string statusNameOf(Status status);
// "name (explanation)", or the hexadecimal value for an unknown code.
std::string describeStatus(Status status);

}  // namespace vorahost
