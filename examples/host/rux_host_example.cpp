// A host of the RUX plug-in of its own, built against the installed SDK (vorahost): it loads the
// plug-in, imports a RUX file through the plug-in's reader, prints the sound's format and its
// anchors, and writes the decoded sound back as a WAV file with the anchors as cue points.
//
//   rux_host_example PLUGIN.so IN.rux OUT.wav
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/codecs/sound_file_writer.h"
#include "host/decompress_stream.h"
#include "host/host.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/mpeg/data_judgement.h"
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

// Why MPEG data cannot give the header's length in place, in this host's words: the host's
// judgement gives the facts (host/mpeg/data_judgement.h), each host says them its own way.
std::string shortfallWords(const vorahost::MpegDataJudgement& judgement) {
    switch (judgement.shortfall) {
    case vorahost::MpegShortfall::kDamaged:
        return "the MPEG data is damaged at byte " + std::to_string(judgement.firstDamage.position) + " of the data (" +
               std::to_string(judgement.damagedPlaces) + " damaged place" + (judgement.damagedPlaces == 1 ? ")" : "s)");
    case vorahost::MpegShortfall::kStreamChanges:
        return "another MPEG stream begins at byte " + std::to_string(judgement.streamEnd.position) +
               " of the data, before the header's length";
    case vorahost::MpegShortfall::kTruncated:
        return std::to_string(judgement.missingFrames) + " of the header's sample frames are missing: the file is truncated";
    case vorahost::MpegShortfall::kNone: break;
    }
    return "";
}

// Before anything is decoded or written: MPEG data that cannot give the header's length in place
// (damaged, or frames missing at the end) is refused, as the host's frame index shows it. Empty,
// or why.
std::string mpegRefusal(const SoundFormatRecord& header, IVoraByteStream* stream) {
    vorahost::DecompressStreamFacts facts;
    if (!vorahost::decompressStreamFacts(stream, &facts)) return "";
    const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
    if (judgement.rateDiffers || judgement.channelsDiffer || judgement.channelModeChanges)
        std::fprintf(stderr, "rux_host_example: the frames are not as the header says: decoded at %d Hz, %d channels\n",
                     judgement.sampleRate, judgement.deliveredChannels);
    return shortfallWords(judgement);
}

// The decoder delivers 16-bit little-endian samples; RUX stores 16-bit samples big-endian, the
// other sizes as they are.
vorahost::SampleLayout samplesAsDelivered(const SoundFormatRecord& format) {
    vorahost::SampleLayout layout;
    if (format.compressorId.isNull()) {
        layout.bytes = format.bytesPerSample;
        layout.bigEndian = format.bytesPerSample == 2;
    }
    return layout;
}

void printLook(const char* name, const SoundFormatRecord& format, const std::vector<vorahost::ReceivedAnchor>& anchors) {
    std::printf("%s: %d frames at %d Hz, %d channel%s, %s\n", name, format.frameCount, format.frameRate,
                format.channelCount, format.channelCount == 1 ? "" : "s",
                !format.compressorId.isNull() ? "MPEG audio" : (std::to_string(format.bitsPerSample) + "-bit samples").c_str());
    for (const vorahost::ReceivedAnchor& anchor : anchors)
        std::printf("  anchor at frame %u: %s\n", anchor.frameStart, anchor.label.c_str());
}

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
    printLook(argv[2], format, look->anchors());

    // Then the decoded sound (for compressed data; the stored samples otherwise), into a WAV
    // file with every anchor as a cue point, through the host's sound file writer.
    const vorahost::SampleLayout layout = samplesAsDelivered(format);
    std::vector<vorahost::SoundFileCue> cues;
    for (const vorahost::ReceivedAnchor& anchor : look->anchors()) cues.push_back({anchor.frameStart, anchor.label});
    const uint64_t frames = format.frameCount > 0 ? static_cast<uint64_t>(format.frameCount) : 0;
    std::optional<vorahost::SoundFileWriter> wav;
    std::string refusal;
    Ref<vorahost::SoundStreamReceptor> sound = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    sound->setMode(vorahost::DeliveryMode::Decompressed);
    sound->setTakesAnchors(false);
    sound->setBeforeRead([&](IVoraByteStream* stream) -> Status {
        const SoundFormatRecord& delivered = sound->format();
        if (std::string why = compressed ? mpegRefusal(format, stream) : ""; !why.empty()) {
            refusal = std::string(argv[2]) + ": " + why;
            return vorahost::kHostStatus_Refused;
        }
        const uint64_t bytesPerFrame = static_cast<uint64_t>(layout.bytes) * static_cast<uint64_t>(delivered.channelCount);
        if (bytesPerFrame == 0) {
            refusal = std::string(argv[2]) + ": the reader delivered no samples";
            return vorahost::kHostStatus_Refused;
        }
        sound->setReadRange(0, frames * bytesPerFrame);
        wav.emplace(argv[3], *vorahost::soundFileTypeNamed("wav"),
                    vorahost::SoundFileShape{delivered.frameRate, delivered.channelCount, layout, frames}, cues);
        std::string unfit;
        if (!wav->check(&unfit)) {
            refusal = std::string(argv[3]) + ": " + unfit;
            return vorahost::kHostStatus_Refused;
        }
        return kVoraStatus_Ok;
    });
    sound->setDataSink([&](const uint8_t* bytes, uint32_t count) -> Status { return wav->write(bytes, count); });
    status = readRux(host, *plugin, argv[2], sound.get());
    std::string unfinished;
    const bool finished = wav && wav->finish(&unfinished);
    if (failed(status) || !refusal.empty() || !finished || wav->framesWritten() != frames) {
        if (wav) std::remove(argv[3]);  // nothing half written stays under the output's name
        if (!refusal.empty()) {
            std::fprintf(stderr, "rux_host_example: %s\n", refusal.c_str());
            return 2;
        }
        if (failed(status)) return fail(argv[2], status);
        if (!finished) {
            std::fprintf(stderr, "rux_host_example: %s: cannot be finished: %s\n", argv[3], unfinished.c_str());
            return 2;
        }
        std::fprintf(stderr, "rux_host_example: %s: %llu of the header's %llu frames were delivered\n", argv[2],
                     static_cast<unsigned long long>(wav->framesWritten()), static_cast<unsigned long long>(frames));
        return 2;
    }
    std::printf("%s: %llu frames, %zu cue point%s\n", argv[3], static_cast<unsigned long long>(wav->framesWritten()),
                wav->cuesKept(), wav->cuesKept() == 1 ? "" : "s");
    return 0;
}
