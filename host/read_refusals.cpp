#include "host/read_refusals.h"

#include "host/host_status.h"

namespace vorahost {

std::string describeReadFailure(Status status) {
    if (status == kVoraStatus_BadHeader) return "not a RUX file, or a damaged one: " + describeStatus(status);
    if (status == kVoraStatus_EndOfData) return "the file ends inside its RUX header: " + describeStatus(status);
    return "cannot be read as RUX: " + describeStatus(status);
}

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

}  // namespace vorahost
