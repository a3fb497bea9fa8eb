// The host class {B98022C0-F88D-11D0-B858-00A0C9086956}: the sound services. Each operation is
// instrumented here and done by the piece of the host that owns the work:
//   dictionaries and format objects       dictionary.h, format_object.h
//   sound streams over byte ranges        byte_streams.h (WindowStream)
//   completing a record read from a file  format_completion.h
//   decompressing streams                 decompress_stream.h
//   conversion and compressors            codecs/convert_stream.h (with the codecs only)
#pragma once

#include "frame/host_sound.h"
#include "host/host_object.h"

namespace vorahost {

class Host;

class SoundServices final : public HostObject<SoundServices, IVoraSoundServices> {
public:
    explicit SoundServices(Host& host) : HostObject("sound services"), host_(host) {}

    Status NewDictionary(IVoraKeyedDictionary** dictionary) noexcept override;
    Status NewFormatFromRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept override;
    Status SetFormatRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept override;
    Status GetFormatRecord(IVoraKeyedDictionary* format, SoundFormatRecord* record) noexcept override;
    Status Reserved0() noexcept override { return E_NOTIMPL; }
    Status Reserved1() noexcept override { return E_NOTIMPL; }
    Status Reserved2() noexcept override { return E_NOTIMPL; }
    Status CheckCompressor(const Guid* compressorId, const Guid* sampleType, int32_t zero1, int32_t zero2,
                           int32_t* value) noexcept override;
    Status CompleteFormatRecord(int32_t zero, int32_t three, SoundFormatRecord* record, Guid* compressorId) noexcept override;
    Status NewDecompressStream(const Guid* compressorId, const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                               int32_t zero, SoundFormatRecord* target, IVoraByteStream** stream) noexcept override;
    Status Reserved3() noexcept override { return E_NOTIMPL; }
    Status Reserved4() noexcept override { return E_NOTIMPL; }
    Status Reserved5() noexcept override { return E_NOTIMPL; }
    Status NewConvertStream(const SoundFormatRecord* source, IVoraByteStream* sourceStream, const Guid* targetSampleType,
                            IVoraKeyedDictionary* options, SoundFormatRecord* target,
                            IVoraByteStream** stream) noexcept override;
    Status NewSoundStream(const SoundFormatRecord* record, IVoraByteStream* byteStream, int32_t one, int32_t zero,
                          IVoraByteStream** stream) noexcept override;

private:
    Host& host_;
};

void registerSoundServicesClass(Host& host);

}  // namespace vorahost
