#include "fuzz/fuzz_host.h"

#include <cstdio>
#include <cstdlib>

#include "frame/exports.h"
#include "frame/ids.h"
#include "frame/interface_object.h"
#include "host/byte_streams.h"
#include "host/instrument.h"
#include "host/sound_services.h"

namespace ruxfuzz {
namespace {

class IdleDecoder final : public vorahost::HostObject<IdleDecoder, IVoraAudioDecoder> {
public:
    IdleDecoder() : HostObject("idle decoder") {}
    Status Start(IVoraByteStream*, const Guid*, void*) noexcept override { return kVoraStatus_Ok; }
    Status Process(void*, uint32_t* bytes) noexcept override {
        if (bytes != nullptr) *bytes = 0;
        return kVoraStatus_EndOfData;
    }
    Status Stop(IVoraByteStream*, void*) noexcept override { return kVoraStatus_Ok; }
    Status Idle() noexcept override { return kVoraStatus_Ok; }
};

class ConvertingSoundServices final : public vorahost::HostObject<ConvertingSoundServices, IVoraSoundServices> {
public:
    ConvertingSoundServices(vorahost::Host& host, const FuzzedConversion* conversion)
        : HostObject("sound services"), real_(vorahost::makeHostObject<vorahost::SoundServices>(host)),
          conversion_(conversion) {}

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
    Status Reserved0() noexcept override { return E_NOTIMPL; }
    Status Reserved1() noexcept override { return E_NOTIMPL; }
    Status Reserved2() noexcept override { return E_NOTIMPL; }
    Status CheckCompressor(const Guid* c, const Guid* t, int32_t a, int32_t b, int32_t* v) noexcept override {
        // The conversion made RUX data with whatever compressor the record names.
        (void)c, (void)t, (void)a, (void)b;
        *v = 0;
        return kVoraStatus_Ok;
    }
    Status CompleteFormatRecord(int32_t a, int32_t b, SoundFormatRecord* r, Guid* c) noexcept override {
        return real_->CompleteFormatRecord(a, b, r, c);
    }
    Status NewDecompressStream(const Guid* c, const SoundFormatRecord* s, IVoraByteStream* ss, int32_t z,
                               SoundFormatRecord* t, IVoraByteStream** out) noexcept override {
        return real_->NewDecompressStream(c, s, ss, z, t, out);
    }
    Status Reserved3() noexcept override { return E_NOTIMPL; }
    Status Reserved4() noexcept override { return E_NOTIMPL; }
    Status Reserved5() noexcept override { return E_NOTIMPL; }
    Status NewConvertStream(const SoundFormatRecord*, IVoraByteStream*, const Guid*, IVoraKeyedDictionary*,
                            SoundFormatRecord* target, IVoraByteStream** stream) noexcept override {
        *target = conversion_->converted;
        Ref<vorahost::MemoryStream> made = vorahost::makeHostObject<vorahost::MemoryStream>(conversion_->data);
        (void)made->openRaw(0, 0);
        *stream = made.detach();
        return kVoraStatus_Ok;
    }
    Status NewSoundStream(const SoundFormatRecord* r, IVoraByteStream* b, int32_t one, int32_t zero,
                          IVoraByteStream** s) noexcept override {
        return real_->NewSoundStream(r, b, one, zero, s);
    }

private:
    Ref<vorahost::SoundServices> real_;
    const FuzzedConversion* conversion_;
};

}  // namespace

const vorahost::Plugin& linkedPlugin() {
    static std::unique_ptr<vorahost::Plugin> plugin = vorahost::Plugin::linked(
        {&DllGetClassInfo, &DllGetClassForm, &DllGetInterface, &DllCanUnloadNow, &DllGetClassObject});
    return *plugin;
}

void useIdleDecoder(vorahost::Host& host) {
    host.registerClass(kClassId_AudioDecoder, [](vorahost::Host&, const Guid& interfaceId, void** object) -> Status {
        if (interfaceId != IVoraAudioDecoder::iid) return kVoraStatus_NoInterface;
        *object = vorahost::makeHostObject<IdleDecoder>().detach()->as<IVoraAudioDecoder>();
        return kVoraStatus_Ok;
    });
}

void useFuzzedConversion(vorahost::Host& host, const FuzzedConversion* conversion) {
    host.registerClass(kClassId_HostSoundServices,
                       [conversion](vorahost::Host& owner, const Guid& interfaceId, void** object) -> Status {
                           if (interfaceId != IVoraSoundServices::iid) return kVoraStatus_NoInterface;
                           *object = vorahost::makeHostObject<ConvertingSoundServices>(owner, conversion)
                                         .detach()
                                         ->as<IVoraSoundServices>();
                           return kVoraStatus_Ok;
                       });
}

void requireBalanced(int liveBefore, const char* where) {
    const int32_t moduleObjects = rux::liveObjectCount.load();
    const int hostObjects = vorahost::instrument().liveObjects() - liveBefore;
    if (moduleObjects == 0 && hostObjects == 0) return;
    std::fprintf(stderr, "%s: %d module object(s) and %d host object(s) left alive\n", where,
                 static_cast<int>(moduleObjects), hostObjects);
    std::abort();
}

}  // namespace ruxfuzz
