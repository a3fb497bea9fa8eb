// Interfaces of a sound compressor class: the decompressor that the sound engine drives,
// compression info for its size and duration arithmetic, and the support-file enumerator.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/records.h"

struct IVoraSoundFilter : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{94729F10-80FF-11D0-80EB-00A0C9086956}");

    // 0 when the format (a host format object) is one the filter takes.
    virtual Status CheckFormat(IVoraKeyedDictionary* format /*in*/) noexcept = 0;
    // Starts on `stream`. `sourceFormat` and `targetFormat` may be null: the RUX decompressor
    // ignores them. `context` is the engine's and is handed on unchanged.
    virtual Status Start(IVoraKeyedDictionary* sourceFormat /*in, optional*/, IVoraByteStream* stream /*in*/,
                         IVoraKeyedDictionary* targetFormat /*in, optional*/, void* context /*in*/) noexcept = 0;
};

struct IVoraSoundDecompress : IVoraSoundFilter {
    static constexpr Guid iid = Guid::parse("{94729F20-80FF-11D0-80EB-00A0C9086956}");

    // Positions stream and decoder at the frame holding `outputOffset`, a byte offset in the
    // decoded output (2 bytes per sample and channel). *remainder receives the bytes of that
    // frame's output that lie before the offset; it is written only on success.
    virtual Status Seek(uint32_t outputOffset /*in*/, IVoraByteStream* stream /*in*/, void* context /*in*/,
                        uint32_t* remainder /*out*/) noexcept = 0;
    // Passed through to IVoraAudioDecoder::Process.
    virtual Status Process(void* buffer /*in, out*/, uint32_t* bytes /*in, out*/) noexcept = 0;
    virtual Status Stop(IVoraByteStream* stream /*in*/, void* context /*in*/) noexcept = 0;
    virtual Status Idle() noexcept = 0;
};

// Rewrites a RUX format object as its compressed or its decompressed form.
struct IVoraCompressionInfo : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{DFD3D340-18B7-11D1-B872-00A0C9086956}");

    virtual Status GetCompressedFormat(IVoraKeyedDictionary* format /*in, out*/) noexcept = 0;
    virtual Status GetDecompressedFormat(IVoraKeyedDictionary* format /*in, out*/) noexcept = 0;
    // Not implemented by the RUX class: kVoraStatus_NotImplemented.
    virtual Status GetFormatDetails(void* first, void* second, void* third, void* fourth) noexcept = 0;
};

// Names the support files that content playing this class's sound must ship with.
struct IVoraTkSupportFileEnumerator : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{2C15ABEC-F86A-11D0-8B1F-00059A80E82F}");

    virtual Status GetSupportFileCount(int32_t* count /*out*/) noexcept = 0;
    // Writes the file name of support file `index` into the caller's 260-byte buffer.
    virtual Status GetSupportFile(int32_t index /*in*/, char* fileName /*out, 260 bytes*/) noexcept = 0;
};

inline constexpr char kFormatKey_SampleType[] = "SoundFormat_SampleType";
