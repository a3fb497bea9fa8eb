/*
 * Maps the platform's status codes to their names and short explanations. One constant table holds
 * the data: statusName() and statusText() look a code up through find(), while statusTable() hands
 * out the table itself for walking. Nothing is allocated or changed at run time, so returned
 * pointers stay valid for the whole run and must not be freed.
 */
#include "platform/status.h"

namespace {

// One row per code constant of the header; a code added there without a row here gets nullptr from
// both lookups.
const StatusInfo kStatusTable[] = {
    {kVoraStatus_Ok, "kVoraStatus_Ok", "success"},
    {kVoraStatus_Unsupported, "kVoraStatus_Unsupported", "operation, index or argument not supported"},
    {kVoraStatus_OutOfMemory, "kVoraStatus_OutOfMemory", "an allocation or the writer's copy buffer failed"},
    {kVoraStatus_InUse, "kVoraStatus_InUse", "interface objects of the module are still alive"},
    {kVoraStatus_NoInterface, "kVoraStatus_NoInterface", "no such interface for that class or object"},
    {kVoraStatus_NoClass, "kVoraStatus_NoClass", "no such class"},
    {kVoraStatus_NotOpen, "kVoraStatus_NotOpen", "the decompressor has no decoder"},
    {kVoraStatus_AlreadyOpen, "kVoraStatus_AlreadyOpen", "the stream is already open"},
    {kVoraStatus_EndOfData, "kVoraStatus_EndOfData", "end of the stream's data; no further MPEG frame"},
    {kVoraStatus_WrongSampleType, "kVoraStatus_WrongSampleType", "the sound format is not RUX"},
    {kVoraStatus_BadHeader, "kVoraStatus_BadHeader", "RUX header rejected"},
    {kVoraStatus_NoSoundStreamReceptor, "kVoraStatus_NoSoundStreamReceptor",
     "the sound reader cannot fill a sound-stream receptor"},
    {kVoraStatus_ReceptorNotUnderstood, "kVoraStatus_ReceptorNotUnderstood",
     "a receptor id that the stream reader does not take"},
    {kVoraStatus_ReceptorAlreadySet, "kVoraStatus_ReceptorAlreadySet", "a receptor of that kind is already connected"},
    {kVoraStatus_IndexOutOfRange, "kVoraStatus_IndexOutOfRange", "receptor index not below the count"},
    {kVoraStatus_NoAnchorDictionary, "kVoraStatus_NoAnchorDictionary", "an anchor before the anchor dictionary exists"},
    {kVoraStatus_NotImplemented, "kVoraStatus_NotImplemented", "operation not implemented (the platform's E_NOTIMPL)"},
    {kVoraStatus_ReaderFixedAnswer, "kVoraStatus_ReaderFixedAnswer", "fixed informational answer of the reader"},
};

// Compares the whole 32-bit value, not just the failure class: 0x800412C3 and 0x000412C3 differ
// only in the top bit and have separate rows. The first match wins.
const StatusInfo* find(Status status) {
    for (const StatusInfo& info : kStatusTable)
        if (info.code == status) return &info;
    return nullptr;
}

}  // namespace

// `count` is written without a test, so it must not be null.
const StatusInfo* statusTable(int* count) {
    *count = static_cast<int>(sizeof(kStatusTable) / sizeof(kStatusTable[0]));
    return kStatusTable;
}

// An unknown code gives nullptr, which a caller must test before printing the result as a string.
const char* statusName(Status status) {
    const StatusInfo* info = find(status);
    return info ? info->name : nullptr;
}

const char* statusText(Status status) {
    const StatusInfo* info = find(status);
    return info ? info->text : nullptr;
}
