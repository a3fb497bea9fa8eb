// One import through the loaded plug-in, as ruxtool's import does it: the agent's reader reads a
// RUX file into a host sound-stream receptor in decompressed mode, and the decoded samples go to
// a WAV file. scripts/bench.sh times it against `mpg123 -w` on the file's MPEG frames while
// `ruxtool import` is not there to time.
//
//   rux_import_bench IN.rux OUT.wav
#include <cstdio>
#include <memory>
#include <string>

#include "frame/agent_interfaces.h"
#include "frame/ids.h"
#include "host/host.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/plugin.h"
#include "host/receptors.h"

namespace {

void putLE(std::FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

// The 44-byte header of a 16-bit PCM WAV file of `dataBytes`.
void writeWavHeader(std::FILE* file, const SoundFormatRecord& format, uint32_t dataBytes) {
    const uint32_t channels = static_cast<uint32_t>(format.channelCount);
    const uint32_t rate = static_cast<uint32_t>(format.frameRate);
    std::fwrite("RIFF", 1, 4, file);
    putLE(file, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, file);
    putLE(file, 16, 4);
    putLE(file, 1, 2);
    putLE(file, channels, 2);
    putLE(file, rate, 4);
    putLE(file, rate * channels * 2, 4);
    putLE(file, channels * 2, 2);
    putLE(file, 16, 2);
    std::fwrite("data", 1, 4, file);
    putLE(file, dataBytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.rux OUT.wav\n", argv[0]);
        return 1;
    }
    std::string error;
    std::unique_ptr<vorahost::Plugin> plugin = vorahost::Plugin::load(RUX_PLUGIN_PATH, &error);
    if (!plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    Status status = 0;
    uint32_t dataBytes = 0;
    SoundFormatRecord format{};
    {
        vorahost::Host host;
        host.registerPlugin(*plugin, &status);  // the decompressing stream needs the plug-in's decompressor
        Ref<IVoraUnknown> agent;
        if (status == 0) agent = host.createInstance(*plugin, kClassId_RUXAgent, &status);
        Ref<IVoraReader> reader;
        if (status == 0) reader = vorahost::queryInstance<IVoraReader>(agent.get(), &status);
        Ref<vorahost::MediaObject> source = vorahost::MediaObject::file(argv[1]);
        if (status == 0) status = reader->SetSource(source.get());
        Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
        receptor->setMode(vorahost::DeliveryMode::Decompressed);
        vorahost::SoundStreamReceptor* self = receptor.get();
        receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) -> Status {
            if (dataBytes == 0) {
                format = self->format();
                writeWavHeader(out, format, 0);
            }
            dataBytes += count;
            return std::fwrite(bytes, 1, count, out) == count ? kVoraStatus_Ok : vorahost::kHostStatus_IoError;
        });
        if (status == 0)
            status = reader->ReadToReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSoundStream::iid);
    }
    if (status == 0 && dataBytes != 0) {
        std::fseek(out, 0, SEEK_SET);
        writeWavHeader(out, format, dataBytes);
    }
    if (std::fclose(out) != 0 && status == 0) status = vorahost::kHostStatus_IoError;
    if (status != 0) {
        std::fprintf(stderr, "import failed: %s\n", vorahost::describeStatus(status).c_str());
        return 2;
    }
    return 0;
}
