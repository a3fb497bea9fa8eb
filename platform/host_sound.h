// The host's sound services and the objects that go with them. The module asks the host callback
// for each of these (CreateInstance or QueryInterface) and releases every reference on every way
// out of the operation that asked.
//
// A host "sound format object" is an IVoraKeyedDictionary: it holds the sample type under
// "SoundFormat_SampleType", and the sound services turn it into a SoundFormatRecord and back.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/records.h"

// Made afresh (class kClassId_HostSoundServices) by each operation that needs it.
struct IVoraSoundServices : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{900F9F80-B199-11D0-A183-444553540000}");

    // A new, empty dictionary.
    virtual Status NewDictionary(IVoraKeyedDictionary** dictionary /*out*/) noexcept = 0;
    // A new sound format object describing `record`.
    virtual Status NewFormatFromRecord(const SoundFormatRecord* record /*in*/,
                                       IVoraKeyedDictionary** format /*out*/) noexcept = 0;
    // Rewrites the format object at *format so that it describes `record`.
    virtual Status SetFormatRecord(const SoundFormatRecord* record /*in*/,
                                   IVoraKeyedDictionary** format /*in, out*/) noexcept = 0;
    // Fills the whole record from a format object.
    virtual Status GetFormatRecord(IVoraKeyedDictionary* format /*in*/, SoundFormatRecord* record /*out*/) noexcept = 0;
    virtual Status Reserved0() noexcept = 0;
    virtual Status Reserved1() noexcept = 0;
    virtual Status Reserved2() noexcept = 0;
    // Status 0 when the host can make `compressorId` data of `sampleType`. The module passes 0, 0
    // for the two middle values and never reads *value.
    virtual Status CheckCompressor(const Guid* compressorId /*in*/, const Guid* sampleType /*in*/, int32_t zero1 /*in*/,
                                   int32_t zero2 /*in*/, int32_t* value /*out*/) noexcept = 0;
    // Lets the host complete a record that a reader filled from a file; the module passes 0, 3,
    // the record and the address of the record's compressorId, and uses only the status.
    virtual Status CompleteFormatRecord(int32_t zero /*in*/, int32_t three /*in*/, SoundFormatRecord* record /*in, out*/,
                                        Guid* compressorId /*in, out*/) noexcept = 0;
    // A stream of the decompressed sound of `sourceStream` (of format `source`, compressed with
    // `compressorId`); the module passes one record as both source and target.
    virtual Status NewDecompressStream(const Guid* compressorId /*in*/, const SoundFormatRecord* source /*in*/,
                                       IVoraByteStream* sourceStream /*in*/, int32_t zero /*in*/,
                                       SoundFormatRecord* target /*in, out*/, IVoraByteStream** stream /*out*/) noexcept = 0;
    virtual Status Reserved3() noexcept = 0;
    virtual Status Reserved4() noexcept = 0;
    virtual Status Reserved5() noexcept = 0;
    // A stream of the sound of `sourceStream` converted to `targetSampleType` as `options` ask;
    // `target` receives the converted format (the module passes the source record again).
    virtual Status NewConvertStream(const SoundFormatRecord* source /*in*/, IVoraByteStream* sourceStream /*in*/,
                                    const Guid* targetSampleType /*in*/, IVoraKeyedDictionary* options /*in*/,
                                    SoundFormatRecord* target /*out*/, IVoraByteStream** stream /*out*/) noexcept = 0;
    // A sound stream over the bytes of `byteStream` that `record` names (from dataOffset,
    // dataLength bytes). The module passes 1, 0 for the two values.
    virtual Status NewSoundStream(const SoundFormatRecord* record /*in*/, IVoraByteStream* byteStream /*in*/,
                                  int32_t one /*in*/, int32_t zero /*in*/, IVoraByteStream** stream /*out*/) noexcept = 0;
};

// The values that the module passes for the fixed arguments of the sound services (zero1, zero2,
// zero, three, one above). They never vary; what they select is the host's.
inline constexpr int32_t kCheckCompressorFixedArg = 0;  // both middle values of CheckCompressor
inline constexpr int32_t kCompleteFormatRecordFirstArg = 0;
inline constexpr int32_t kCompleteFormatRecordSecondArg = 3;
inline constexpr int32_t kNewDecompressStreamFixedArg = 0;
inline constexpr int32_t kNewSoundStreamFirstArg = 1;
inline constexpr int32_t kNewSoundStreamSecondArg = 0;

// Host class kClassId_HostStreamServices, seen through this interface.
struct IVoraStreamServices : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{2253DDA6-CA88-11CF-AD29-080007160DC3}");

    virtual Status Reserved0() noexcept = 0;
    virtual Status Reserved1() noexcept = 0;
    virtual Status Reserved2() noexcept = 0;
    virtual Status Reserved3() noexcept = 0;
    virtual Status Reserved4() noexcept = 0;
    virtual Status Reserved5() noexcept = 0;
    // An unopened byte stream over the data of a host source object, in the format the
    // descriptor names.
    virtual Status NewSourceStream(IVoraUnknown* source /*in*/, const FormatDescriptor* format /*in*/,
                                   IVoraByteStream** stream /*out*/) noexcept = 0;
    // An unopened byte stream that writes to a host target object.
    virtual Status NewTargetStream(IVoraUnknown* target /*in*/, IVoraByteStream** stream /*out*/) noexcept = 0;
};

// Host class kClassId_HostStreamServices, seen through this interface.
struct IVoraDataFormats : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{0DC991D2-CA88-11CF-AD29-080007160DC3}");

    // Fills the descriptor's format code for a zero-terminated format name.
    virtual Status GetFormatCode(const char* formatName /*in*/, FormatDescriptor* format /*in, out*/) noexcept = 0;
};

// Size of the file-name buffers that the module passes to the locator.
inline constexpr uint32_t kClassFileNameSize = 260;

// From QueryInterface on the host callback.
struct IVoraClassFileLocator : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{6387C855-739C-11D2-B823-00A0C99B5B55}");

    // Writes the name of the file that implements classId into the 260-byte buffer, always
    // terminated. Status 0 when the file was found.
    virtual Status LocateClassFile(const Guid* classId /*in*/, char* fileName /*out, 260 bytes*/) noexcept = 0;
};

// The companion decoder (class kClassId_AudioDecoder): decodes the MPEG audio frames of a stream
// from the stream's current position.
struct IVoraAudioDecoder : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{ACB3CCAC-0005-2954-0000-080007377A34}");

    // Makes the decoder ready to decode from the stream's current position. `inputId` points to
    // kDecoderInputId; `context` is the sound engine's and is passed on unchanged.
    virtual Status Start(IVoraByteStream* stream /*in*/, const Guid* inputId /*in*/, void* context /*in*/) noexcept = 0;
    // Decodes. The two arguments are the host's; the module passes them through unchanged (a host
    // may read them, for example, as an output buffer and, in *bytes, its capacity on entry and
    // the number of bytes produced on return).
    virtual Status Process(void* buffer /*in, out*/, uint32_t* bytes /*in, out*/) noexcept = 0;
    virtual Status Stop(IVoraByteStream* stream /*in*/, void* context /*in*/) noexcept = 0;
    virtual Status Idle() noexcept = 0;
};
