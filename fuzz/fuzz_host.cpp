#include "fuzz/fuzz_host.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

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
    // The count is zeroed along with the end status, so a caller that looks at either one sees
    // that nothing was decoded.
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
    // The source stream and the requested format are ignored. The stream is opened before it is
    // handed out, and detach() passes its reference to the caller, who must release it or
    // requireBalanced counts it as left alive.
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

class DecompressingSoundServices final : public vorahost::ForwardingSoundServices<DecompressingSoundServices> {
public:
    DecompressingSoundServices(vorahost::Host& host, const FuzzedDecompression* decompression)
        : ForwardingSoundServices(host), decompression_(decompression) {}

    // The real services fill the record first; the compressor id is overwritten only after they
    // succeed, so a failure reaches the caller with its own status and no forced id.
    Status CompleteFormatRecord(int32_t zero, int32_t three, SoundFormatRecord* record, Guid* compressorId) noexcept override {
        const Status status = real_->CompleteFormatRecord(zero, three, record, compressorId);
        if (!failed(status)) *compressorId = Guid::parse("{C0DEC000-0000-4000-8000-000000000001}");
        return status;
    }
    // Only the length and the sample width of the target are written here; its other fields stay
    // as the caller passed them.
    Status NewDecompressStream(const Guid*, const SoundFormatRecord*, IVoraByteStream*, int32_t, SoundFormatRecord* target,
                               IVoraByteStream** stream) noexcept override {
        target->dataLength = static_cast<int32_t>(decompression_->decoded.size());
        target->bitsPerSample = 16;
        *stream = vorahost::makeHostObject<vorahost::MemoryStream>(decompression_->decoded).detach();
        return kVoraStatus_Ok;
    }

private:
    const FuzzedDecompression* decompression_;
};

// The scratch folder: made on first use, its name kept in a string that is never destroyed, so
// that the exit handler that removes the folder can still read it (a static string would be
// destroyed before a handler registered while it was being made). The name is ten random digits:
// ruxtool's messages name files in the folder, and random letters would take other paths through
// their text (the escapes of a terminal's text) in every run, so that a run from a fixed seed
// would steer elsewhere each time.
const std::string* makeScratchFolder() {
    // A TMPDIR that is set but empty counts as unset.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                               : access("/dev/shm", W_OK) == 0   ? "/dev/shm"
                                                                 : "/tmp";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // Zero padding keeps the length fixed: draws of 42 and 90317 give "/ruxfuzz-0004290317",
        // 19 characters, well within the buffer.
        std::snprintf(name, sizeof name, "/ruxfuzz-%05u%05u", random() % 100000, random() % 100000);
        const std::string path = parent + name;
        // mkdir fails when the name exists, so two runs in parallel cannot end up sharing a
        // folder. Only that failure is worth another name; others end the loop.
        if (mkdir(path.c_str(), 0700) == 0) return new std::string(path);
        if (errno != EEXIST) break;
    }
    std::perror(("ruxfuzz: cannot make a scratch folder in " + parent).c_str());
    std::abort();
}

}  // namespace

const vorahost::Plugin& linkedPlugin() {
    static std::unique_ptr<vorahost::Plugin> plugin = vorahost::Plugin::linked(
        {&DllGetClassInfo, &DllGetClassForm, &DllGetInterface, &DllCanUnloadNow, &DllGetClassObject});
    return *plugin;
}

void useIdleDecoder(vorahost::Host& host) {
    host.registerClass(kClassId_AudioDecoder, [](vorahost::Host&, const Guid& interfaceId, void** object) -> Status {
        // Tested before the object is made, so a refused interface leaves nothing to release.
        if (interfaceId != IVoraAudioDecoder::iid) return kVoraStatus_NoInterface;
        *object = vorahost::makeHostObject<IdleDecoder>().detach()->as<IVoraAudioDecoder>();
        return kVoraStatus_Ok;
    });
}

void useFuzzedConversion(vorahost::Host& host, const FuzzedConversion* conversion) {
    vorahost::replaceSoundServices<ConvertingSoundServices>(host, conversion);
}

void useFuzzedDecompression(vorahost::Host& host, const FuzzedDecompression* decompression) {
    vorahost::replaceSoundServices<DecompressingSoundServices>(host, decompression);
}

// The module's count must be zero outright, while the host's is a difference, because a target's
// long-lived host may own objects: 5 before and 7 now means 2 leaked. Callers must let go of their
// references first, which is why the targets work in an inner block.
void requireBalanced(int liveBefore, const char* where) {
    const int32_t moduleObjects = rux::liveObjectCount.load();
    const int hostObjects = vorahost::instrument().liveObjects() - liveBefore;
    if (moduleObjects == 0 && hostObjects == 0) return;
    std::fprintf(stderr, "%s: %d module object(s) and %d host object(s) left alive\n", where,
                 static_cast<int>(moduleObjects), hostObjects);
    std::abort();
}

const std::string& scratchFolder() {
    static const std::string* const folder = [] {
        const std::string* made = makeScratchFolder();
        // Registered once, inside the initializer. The handler's own call to scratchFolder() runs
        // at exit, when the pointer is already set. FTW_DEPTH visits contents before their folder,
        // since remove() takes only empty folders, and FTW_PHYS keeps the walk from following
        // symbolic links out of it.
        std::atexit([] {
            nftw(scratchFolder().c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
                return std::remove(path);
            }, 16, FTW_DEPTH | FTW_PHYS);
        });
        return made;
    }();
    return *folder;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    // An int, so that a byte 0xFF (255) stays distinct from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void writeScratchFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(data, 1, size, file) == size;
    // fclose comes before the test of ok, so the file is closed even after a short write, and its
    // result catches buffered bytes that fail to reach the file.
    if (file == nullptr || std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "ruxfuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

}  // namespace ruxfuzz
