#include "fuzz/fuzz_host.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/byte_streams.h"
#include "host/sound_services.h"
#include "host/test_instrument.h"
#include "module/interface_object.h"
#include "platform/exports.h"
#include "platform/ids.h"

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

class ConvertingSoundServices final : public vorahost::ForwardingSoundServices<ConvertingSoundServices> {
public:
    ConvertingSoundServices(vorahost::Host& host, const FuzzedConversion* conversion)
        : ForwardingSoundServices(host), conversion_(conversion) {}

    Status CheckCompressor(const Guid*, const Guid*, int32_t, int32_t, int32_t* v) noexcept override {
        // The conversion made RUX data with whatever compressor the record names.
        *v = 0;
        return kVoraStatus_Ok;
    }
    Status NewConvertStream(const SoundFormatRecord*, IVoraByteStream*, const Guid*, IVoraKeyedDictionary*,
                            SoundFormatRecord* target, IVoraByteStream** stream) noexcept override {
        *target = conversion_->converted;
        Ref<vorahost::MemoryStream> made = vorahost::makeHostObject<vorahost::MemoryStream>(conversion_->data);
        (void)made->openRaw(0, 0);
        *stream = made.detach();
        return kVoraStatus_Ok;
    }

private:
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
    vorahost::replaceSoundServices<ConvertingSoundServices>(host, conversion);
}

void requireBalanced(int liveBefore, const char* where) {
    const int32_t moduleObjects = rux::liveObjectCount.load();
    const int hostObjects = vorahost::instrument().liveObjects() - liveBefore;
    if (moduleObjects == 0 && hostObjects == 0) return;
    std::fprintf(stderr, "%s: %d module object(s) and %d host object(s) left alive\n", where,
                 static_cast<int>(moduleObjects), hostObjects);
    std::abort();
}

const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/ruxfuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("ruxfuzz: mkdtemp");
            std::abort();
        }
        std::atexit([] {
            nftw(scratchFolder().c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
                return std::remove(path);
            }, 16, FTW_DEPTH | FTW_PHYS);
        });
        return pattern;
    }();
    return folder;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void writeScratchFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(data, 1, size, file) == size;
    if (file == nullptr || std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "ruxfuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

}  // namespace ruxfuzz
