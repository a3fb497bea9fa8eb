// A host of the RUX plug-in of its own, built against the installed SDK (vorahost): it loads the
// plug-in, imports a RUX file through the plug-in's reader, prints the sound's format and its
// anchors, and writes the decoded sound back as a WAV file with the anchors as cue points.
//
//   rux_host_example PLUGIN.so IN.rux OUT.wav
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/plugin.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"

namespace {

int fail(const std::string& what, Status status) {
    std::fprintf(stderr, "rux_host_example: %s: %s\n", what.c_str(), vorahost::describeStatus(status).c_str());
    return 2;
}

// Has the plug-in's reader (of a new RUXAgent instance) read `path` into `receptor`.
Status readRux(vorahost::Host& host, const vorahost::Plugin& plugin, const char* path,
               vorahost::SoundStreamReceptor* receptor) {
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> agent = host.createInstance(plugin, kClassId_RUXAgent, &status);
    if (!agent) return status;
    Ref<IVoraReader> reader = vorahost::queryInstance<IVoraReader>(agent.get());
    if (!reader) return kVoraStatus_NoInterface;
    status = reader->SetSource(vorahost::MediaObject::file(path).get());
    if (status != kVoraStatus_Ok) return status;
    return reader->ReadToReceptor(receptor->as<IVoraReceptor>(), &IVoraReceptorSoundStream::iid);
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: rux_host_example PLUGIN.so IN.rux OUT.wav\n");
        return 1;
    }
    std::string why;
    std::unique_ptr<vorahost::Plugin> plugin = vorahost::Plugin::load(argv[1], &why);  // dlopen, five dlsym
    if (!plugin) {
        std::fprintf(stderr, "rux_host_example: %s\n", why.c_str());
        return 2;
    }
    vorahost::Host host;
    Status status = kVoraStatus_Ok;
    host.registerPlugin(*plugin, &status);  // each class's IVoraRegister, into the host's registry
    if (status != kVoraStatus_Ok) return fail("registering the plug-in", status);

    // First a look: the format record and the anchors, without the sound data.
    Ref<vorahost::SoundStreamReceptor> look = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    look->setReadsData(false);
    status = readRux(host, *plugin, argv[2], look.get());
    if (status != kVoraStatus_Ok) return fail(argv[2], status);
    const SoundFormatRecord format = look->format();
    const bool compressed = !format.compressorId.isNull();
    std::printf("%s: %d frames at %d Hz, %d channel%s, %s\n", argv[2], format.frameCount, format.frameRate,
                format.channelCount, format.channelCount == 1 ? "" : "s",
                compressed ? "MPEG audio" : (std::to_string(format.bitsPerSample) + "-bit samples").c_str());
    for (const vorahost::ReceivedAnchor& anchor : look->anchors())
        std::printf("  anchor at frame %u: %s\n", anchor.frameStart, anchor.label.c_str());
    if (!compressed && format.bytesPerSample != 2) {
        std::fprintf(stderr, "rux_host_example: this example writes 16-bit sound only\n");
        return 2;
    }

    // Then the decoded sound (for compressed data; the stored samples otherwise), into a WAV
    // file: the decoder delivers 16-bit little-endian samples, RUX stores them big-endian.
    SF_INFO info{};
    info.samplerate = format.frameRate;
    info.channels = format.channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> wav(sf_open(argv[3], SFM_WRITE, &info));
    if (!wav) {
        std::fprintf(stderr, "rux_host_example: %s: %s\n", argv[3], sf_strerror(nullptr));
        return 2;
    }
    std::vector<SF_CUE_POINT> points;
    for (const vorahost::ReceivedAnchor& anchor : look->anchors()) {
        if (points.size() == 100) break;  // what SF_CUES holds
        SF_CUE_POINT point{};
        point.indx = static_cast<int32_t>(points.size() + 1);
        point.position = point.sample_offset = anchor.frameStart;
        point.fcc_chunk = 0x61746164;  // "data"
        std::snprintf(point.name, sizeof point.name, "%s", anchor.label.c_str());
        points.push_back(point);
    }
    if (!points.empty()) {
        SF_CUES cues{};
        cues.cue_count = static_cast<uint32_t>(points.size());
        std::memcpy(cues.cue_points, points.data(), points.size() * sizeof(SF_CUE_POINT));
        sf_command(wav.get(), SFC_SET_CUE, &cues, sizeof cues);
    }
    const int high = compressed ? 1 : 0;
    std::vector<uint8_t> pending;  // a sample split between deliveries
    sf_count_t written = 0;
    Ref<vorahost::SoundStreamReceptor> sound = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    sound->setMode(vorahost::DeliveryMode::Decompressed);
    sound->setTakesAnchors(false);
    sound->setDataSink([&](const uint8_t* bytes, uint32_t count) -> Status {
        pending.insert(pending.end(), bytes, bytes + count);
        const size_t samples = pending.size() / 2 / static_cast<size_t>(info.channels) * static_cast<size_t>(info.channels);
        std::vector<short> shorts(samples);
        for (size_t i = 0; i < samples; ++i)
            shorts[i] = static_cast<short>(pending[2 * i + high] << 8 | pending[2 * i + 1 - high]);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(samples * 2));
        if (sf_write_short(wav.get(), shorts.data(), static_cast<sf_count_t>(samples)) != static_cast<sf_count_t>(samples))
            return vorahost::kHostStatus_IoError;
        written += static_cast<sf_count_t>(samples) / info.channels;
        return kVoraStatus_Ok;
    });
    status = readRux(host, *plugin, argv[2], sound.get());
    if (status != kVoraStatus_Ok) return fail(argv[2], status);
    if (sf_close(wav.release()) != 0) {
        std::fprintf(stderr, "rux_host_example: %s: cannot be finished\n", argv[3]);
        return 2;
    }
    std::printf("%s: %lld frames, %zu cue point%s\n", argv[3], static_cast<long long>(written), points.size(),
                points.size() == 1 ? "" : "s");
    return 0;
}
