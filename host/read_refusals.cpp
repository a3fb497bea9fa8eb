/*
 * Builds the sentences that tell a user why a file cannot be read or played. describeReadFailure
 * words a status it is given, while the other functions compare numbers themselves and return an
 * empty string when there is nothing to refuse, so a caller tests the result for emptiness.
 */
#include "host/read_refusals.h"

#include "host/host_status.h"

namespace vorahost {

std::string describeReadFailure(Status status) {
    if (status == kVoraStatus_BadHeader) return "not a RUX file, or a damaged one: " + describeStatus(status);
    if (status == kVoraStatus_EndOfData) return "the file ends inside its RUX header: " + describeStatus(status);
    return "cannot be read as RUX: " + describeStatus(status);
}

// A file of exactly the header's length passes: with a shortestHeader of 36, size 36 gives an
// empty string and 35 gives the refusal.
std::string tooShortForRux(uint64_t size, uint32_t shortestHeader) {
    if (size >= shortestHeader) return "";
    return (size == 0 ? std::string("empty") : std::to_string(size) + " bytes") +
           ", too short to be a RUX file (its header alone is " + std::to_string(shortestHeader) + " bytes)";
}

std::string uncompressedShortfall(uint64_t dataBytes, uint64_t neededBytes) {
    if (dataBytes >= neededBytes) return "";
    return "the sound data ends before the header's frame count (" + std::to_string(dataBytes) + " of " +
           std::to_string(neededBytes) + " bytes): the file is truncated";
}

std::string unplayableFormat(const SoundFormatRecord& format, bool compressed) {
    // A frame count of 0 passes. The bytes per sample matter only for uncompressed data, where 1
    // to 4 are accepted.
    if (format.frameRate > 0 && format.channelCount > 0 && format.frameCount >= 0 &&
        (compressed || (format.bytesPerSample >= 1 && format.bytesPerSample <= 4)))
        return "";
    return "the header describes no playable sound (frame rate " + std::to_string(format.frameRate) + ", " +
           std::to_string(format.channelCount) + " channels, " + std::to_string(format.bytesPerSample) +
           " bytes per sample)";
}

// The frame numbers serve the message alone; only the two byte counts are compared.
std::string deliveryShortfall(uint64_t delivered, uint64_t asked, uint64_t from, uint64_t to) {
    if (delivered == asked) return "";
    return "the reader delivered " + std::to_string(delivered) + " bytes of the " + std::to_string(asked) +
           " asked for, frames " + std::to_string(from) + " to " + std::to_string(to);
}

}  // namespace vorahost
