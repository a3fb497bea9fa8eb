/*
 * Turns a status code into text for messages. Both public functions ask the platform's statusName
 * first, then search the host table here, and fall back to the number in hexadecimal, so an
 * unknown code still gives readable text.
 */
#include "host/host_status.h"

#include <cstdio>

namespace vorahost {
namespace {

// Rows are found by code, not by position, so their order is free. A host code without a row here
// would be shown as a bare number.
const StatusInfo kHostStatusTable[] = {
    {kHostStatus_KeyNotFound, "kHostStatus_KeyNotFound", "no value under that key"},
    {kHostStatus_TypeMismatch, "kHostStatus_TypeMismatch", "the value under that key has another type or size"},
    {kHostStatus_CannotOpen, "kHostStatus_CannotOpen", "the file could not be opened"},
    {kHostStatus_IoError, "kHostStatus_IoError", "reading or writing the file failed"},
    {kHostStatus_CodecError, "kHostStatus_CodecError", "the audio codec failed"},
    {kHostStatus_BadArgument, "kHostStatus_BadArgument", "an argument the host cannot use"},
    {kHostStatus_Refused, "kHostStatus_Refused", "the host refused what was delivered"},
    {kHostStatus_FramesRanOut, "kHostStatus_FramesRanOut",
     "the MPEG frames ran out before the last indexed frame was decoded: the file changed while it was read, or the decoder stopped"},
    {kHostStatus_PastFourGiB, "kHostStatus_PastFourGiB",
     "a stream position or length past 4 GiB, which a 32-bit stream operation cannot state"},
    {kHostStatus_SoundEndedEarly, "kHostStatus_SoundEndedEarly",
     "the sound ended before the length its file states: the file is cut short, or was cut while it was read"},
    {kHostStatus_InjectedFault, "kHostStatus_InjectedFault", "failure injected by the fault plan"},
};

// The result points into the static table, so it stays valid after the call; null means the code
// is not a host status.
const StatusInfo* findHost(Status status) {
    for (const StatusInfo& info : kHostStatusTable)
        if (info.code == status) return &info;
    return nullptr;
}

// "0x", eight digits and the terminator take 11 of the 16 bytes. A code of 0x8004FA07, which has
// no row in the table, comes out as "0x8004FA07" unless the platform names it.
std::string hex(Status status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace

std::string statusNameOf(Status status) {
    if (const char* name = statusName(status)) return name;
    if (const StatusInfo* info = findHost(status)) return info->name;
    return hex(status);
}

std::string describeStatus(Status status) {
    if (const char* name = statusName(status)) return std::string(name) + " (" + statusText(status) + ")";
    if (const StatusInfo* info = findHost(status)) return std::string(info->name) + " (" + info->text + ")";
    return hex(status);
}

}  // namespace vorahost
