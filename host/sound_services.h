// The host class {B98022C0-F88D-11D0-B858-00A0C9086956}: the sound services. Each operation is
// instrumented here and done by the piece of the host that owns the work:
//   dictionaries and format objects       dictionary.h, format_object.h
//   sound streams over byte ranges        byte_streams.h (WindowStream)
//   completing a record read from a file  format_completion.h
//   decompressing streams                 decompress_stream.h
//   conversion and compressors            codecs/convert_stream.h (with the codecs only)
#pragma once

#include "host/host.h"
#include "host/host_object.h"
#include "platform/host_sound.h"
#include "platform/ids.h"

namespace vorahost {

class SoundServices final : public HostObject<SoundServices, IVoraSoundServices> {
public:
    explicit SoundServices(Host& host) : HostObject("sound services"), host_(host) {}

    Status NewDictionary(IVoraKeyedDictionary** dictionary) noexcept override;
    Status NewFormatFromRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept override;
    Status SetFormatRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept override;
    Status GetFormatRecord(IVoraKeyedDictionary* format, SoundFormatRecord* record) noexcept override;
    Status Reserved0() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved1() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved2() noexcept override { return kVoraStatus_NotImplemented; }
    Status CheckCompressor(const Guid* compressorId, const Guid* sampleType, int32_t zero1, int32_t zero2,
                           int32_t* value) noexcept override;
    Status CompleteFormatRecord(int32_t zero, int32_t three, SoundFormatRecord* record, Guid* compressorId) noexcept override;
    Status NewDecompressStream(const Guid* compressorId, const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                               int32_t zero, SoundFormatRecord* target, IVoraByteStream** stream) noexcept override;
    Status Reserved3() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved4() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved5() noexcept override { return kVoraStatus_NotImplemented; }
    Status NewConvertStream(const SoundFormatRecord* source, IVoraByteStream* sourceStream, const Guid* targetSampleType,
                            IVoraKeyedDictionary* options, SoundFormatRecord* target,
                            IVoraByteStream** stream) noexcept override;
    Status NewSoundStream(const SoundFormatRecord* record, IVoraByteStream* byteStream, int32_t one, int32_t zero,
                          IVoraByteStream** stream) noexcept override;

private:
    Host& host_;
};

void registerSoundServicesClass(Host& host);

// Sound services that answer every operation with the host's own, for a stand-in that changes a
// few of them (a scripted conversion, a stand-in decompression): derive, and override those.
template <class Derived>
class ForwardingSoundServices : public HostObject<Derived, IVoraSoundServices> {
public:
    Status NewDictionary(IVoraKeyedDictionary** d) noexcept override { return real_->NewDictionary(d); }
    Status NewFormatFromRecord(const SoundFormatRecord* r, IVoraKeyedDictionary** f) noexcept override {
        return real_->NewFormatFromRecord(r, f);
    }
    Status SetFormatRecord(const SoundFormatRecord* r, IVoraKeyedDictionary** f) noexcept override {
        return real_->SetFormatRecord(r, f);
    }
    Status GetFormatRecord(IVoraKeyedDictionary* f, SoundFormatRecord* r) noexcept override {
        return real_->GetFormatRecord(f, r);
    }
    Status Reserved0() noexcept override { return real_->Reserved0(); }
    Status Reserved1() noexcept override { return real_->Reserved1(); }
    Status Reserved2() noexcept override { return real_->Reserved2(); }
    Status CheckCompressor(const Guid* c, const Guid* t, int32_t a, int32_t b, int32_t* v) noexcept override {
        return real_->CheckCompressor(c, t, a, b, v);
    }
    Status CompleteFormatRecord(int32_t a, int32_t b, SoundFormatRecord* r, Guid* c) noexcept override {
        return real_->CompleteFormatRecord(a, b, r, c);
    }
    Status NewDecompressStream(const Guid* c, const SoundFormatRecord* s, IVoraByteStream* ss, int32_t z,
                               SoundFormatRecord* t, IVoraByteStream** out) noexcept override {
        return real_->NewDecompressStream(c, s, ss, z, t, out);
    }
    Status Reserved3() noexcept override { return real_->Reserved3(); }
    Status Reserved4() noexcept override { return real_->Reserved4(); }
    Status Reserved5() noexcept override { return real_->Reserved5(); }
    Status NewConvertStream(const SoundFormatRecord* s, IVoraByteStream* ss, const Guid* t, IVoraKeyedDictionary* o,
                            SoundFormatRecord* target, IVoraByteStream** out) noexcept override {
        return real_->NewConvertStream(s, ss, t, o, target, out);
    }
    Status NewSoundStream(const SoundFormatRecord* r, IVoraByteStream* b, int32_t one, int32_t zero,
                          IVoraByteStream** out) noexcept override {
        return real_->NewSoundStream(r, b, one, zero, out);
    }

protected:
    explicit ForwardingSoundServices(Host& host)
        : HostObject<Derived, IVoraSoundServices>("sound services"), real_(makeHostObject<SoundServices>(host)) {}

    Ref<SoundServices> real_;
};

// Makes the host's sound services class hand out T(host, args...) from now on.
template <class T, class... Args>
void replaceSoundServices(Host& host, Args... args) {
    host.registerClass(kClassId_HostSoundServices, [args...](Host& owner, const Guid& interfaceId, void** object) {
        if (interfaceId != IVoraSoundServices::iid) return kVoraStatus_NoInterface;
        *object = makeHostObject<T>(owner, args...).detach()->template as<IVoraSoundServices>();
        return kVoraStatus_Ok;
    });
}

}  // namespace vorahost
