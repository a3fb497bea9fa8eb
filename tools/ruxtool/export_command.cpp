// ruxtool export: an audio file to RUX, through the plug-in's writer.
#include <cstdio>
#include <cstring>

#include "frame/agent_interfaces.h"
#include "frame/ids.h"
#include "host/codecs/convert_stream.h"
#include "host/codecs/sound_file_reader.h"
#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/media_object.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/tool.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool export [OPTIONS] IN OUT.rux\n"
    "\n"
    "Converts IN (WAV, AIFF, FLAC or anything else libsndfile reads) into the RUX file OUT.rux\n"
    "through the plug-in's writer. Cue points of IN become anchors. IN or OUT may be '-' for\n"
    "standard input or output.\n"
    "\n"
    "Options:\n"
    "  -r, --rate HZ          frame rate of the RUX sound (default: the input's)\n"
    "  -C, --compressor NAME  mpeg (MPEG audio Layer III, the default) or none (16-bit samples)\n"
    "  -b, --bitrate KBPS     constant bit rate of the MPEG audio (default: 128 at 32 to 48 kHz,\n"
    "                         64 at 16 to 24 kHz, 32 below)\n"
    "      --vbr QUALITY      variable bit rate instead, 0 (best) to 9\n"
    "      --bits N           bits per sample of uncompressed output, 8 or 16 (default 16)\n"
    "      --progress FD      machine-readable progress on file descriptor FD\n"
    "  -n, --no-clobber       refuse to replace an existing OUT.rux\n"
    "  -h, --help             this text\n";

enum LongOnly { kOptVbr = 1000, kOptBits, kOptProgress };

const option kLongOptions[] = {
    {"rate", required_argument, nullptr, 'r'},      {"compressor", required_argument, nullptr, 'C'},
    {"bitrate", required_argument, nullptr, 'b'},   {"vbr", required_argument, nullptr, kOptVbr},
    {"bits", required_argument, nullptr, kOptBits}, {"progress", required_argument, nullptr, kOptProgress},
    {"no-clobber", no_argument, nullptr, 'n'},      {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct ExportOptions {
    long rate = 0;
    bool compressed = true;
    long bitRate = 0;
    long vbrQuality = -1;
    long bits = 16;
    int progressFd = -1;
    bool noClobber = false;
    bool help = false;
};

std::string describeFormat(const vorahost::SoundFileInfo& info) {
    char text[128];
    std::snprintf(text, sizeof text, "%.2f s, %d Hz, %d channel%s", info.frameRate ? double(info.frameCount) / info.frameRate : 0.0,
                  info.frameRate, info.channelCount, info.channelCount == 1 ? "" : "s");
    return text;
}

}  // namespace

int runExportCommand(const GlobalOptions& global, const std::vector<std::string>& args) {
    ExportOptions options;
    std::vector<std::string> files;
    bool parsed = parseOptions("export", args, "r:C:b:nh", kLongOptions, [&](int code, const char* argument) {
        std::optional<long> number;
        switch (code) {
        case 'h': options.help = true; return true;
        case 'n': options.noClobber = true; return true;
        case 'r': number = parseNumber("--rate", argument, 1, 768000); options.rate = number.value_or(0); break;
        case 'b': number = parseNumber("--bitrate", argument, 8, 320); options.bitRate = number.value_or(0); break;
        case kOptVbr: number = parseNumber("--vbr", argument, 0, 9); options.vbrQuality = number.value_or(-1); break;
        case kOptBits:
            number = parseNumber("--bits", argument, 8, 16);
            if (number && *number != 8 && *number != 16) {
                error("--bits: 8 or 16");
                return false;
            }
            options.bits = number.value_or(16);
            break;
        case kOptProgress: {
            std::optional<int> fd = parseDescriptor(argument);
            options.progressFd = fd.value_or(-1);
            return fd.has_value();
        }
        case 'C':
            if (std::string(argument) == "mpeg") options.compressed = true;
            else if (std::string(argument) == "none") options.compressed = false;
            else {
                error("--compressor: 'mpeg' or 'none', not '" + std::string(argument) + "'");
                return false;
            }
            return true;
        default: return false;
        }
        return number.has_value();
    }, &files);
    if (!parsed) return kExitUsage;
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (files.size() != 2) {
        error("export: needs IN and OUT.rux (see ruxtool export --help)");
        return kExitUsage;
    }

    OutputFile output(files[1]);
    if (ExitStatus refused = output.create({{files[0]}, options.noClobber, options.progressFd}); refused != kExitOk)
        return refused;
    std::string why;
    InputFile input(files[0]);
    if (!input.prepare(&why)) {
        error(why);
        return kExitFailure;
    }
    vorahost::SoundFileInfo info;
    Status status = vorahost::describeSoundFile(input.path(), &info, &why);
    if (status != kVoraStatus_Ok) {
        error(input.name() + ": not a sound file libsndfile reads: " + why);
        return kExitFailure;
    }

    // The writer has no copy buffer to offer an empty sound (it reports that as a lack of
    // memory): said plainly here instead.
    if (info.frameCount == 0) {
        error(input.name() + ": the sound is empty; a RUX file holds at least one sample frame");
        return kExitFailure;
    }
    std::unique_ptr<Session> session = Session::open(global);
    if (!session) return kExitFailure;
    vorahost::Host& host = session->host();
    Ref<IVoraUnknown> agent = host.createInstance(session->plugin(), kClassId_RUXAgent, &status);
    Ref<IVoraWriter> writer;
    if (agent) status = queryInterface(agent.get(), &writer);
    if (status != kVoraStatus_Ok) {
        error("the plug-in has no RUX writer", status);
        return kExitFailure;
    }

    // The writer's own preferences, with what the command line asks.
    Ref<IVoraKeyedDictionary> preferences;
    status = writer->GetPreferences(preferences.put());
    if (status != kVoraStatus_Ok) {
        error("reading the export preferences", status);
        return kExitFailure;
    }
    const int32_t frameRate = static_cast<int32_t>(options.rate ? options.rate : info.frameRate);
    const int32_t bits = static_cast<int32_t>(options.bits);
    const int32_t noCompressors = 0;
    status = preferences->Put(kVoraType_Integer, &frameRate, 4, "PrefFrameRate");
    if (status == kVoraStatus_Ok) status = preferences->Put(kVoraType_Integer, &bits, 4, "PrefBitsSample");
    if (status == kVoraStatus_Ok && !options.compressed) {
        status = preferences->Put(kVoraType_Integer, &noCompressors, 4, "NumCompressors");
        if (status == kVoraStatus_Ok) status = preferences->Put(kVoraType_Guid, &kNullGuid, sizeof(Guid), "PrefCompressor");
    }
    if (status == kVoraStatus_Ok && options.bitRate != 0) {
        const int32_t kbps = static_cast<int32_t>(options.bitRate);
        status = preferences->Put(kVoraType_Integer, &kbps, 4, vorahost::kOptionKey_MpegBitRate);
    }
    if (status == kVoraStatus_Ok && options.vbrQuality >= 0) {
        const int32_t quality = static_cast<int32_t>(options.vbrQuality);
        status = preferences->Put(kVoraType_Integer, &quality, 4, vorahost::kOptionKey_MpegVbrQuality);
    }
    if (status != kVoraStatus_Ok) {
        error("setting the export preferences", status);
        return kExitFailure;
    }

    verbose(global, "export preferences: " + std::to_string(frameRate) + " frames per second, " +
                        (options.compressed ? "MPEG audio" : std::to_string(bits) + "-bit samples") +
                        (options.bitRate ? ", " + std::to_string(options.bitRate) + " kbit/s" : std::string()) +
                        (options.vbrQuality >= 0 ? ", variable bit rate quality " + std::to_string(options.vbrQuality)
                                                 : std::string()));
    Ref<vorahost::SoundFileReader> reader = vorahost::makeHostObject<vorahost::SoundFileReader>(input.path());
    Progress progress("export", global.verbosity, options.progressFd);
    const uint64_t totalFrames = static_cast<uint64_t>(info.frameCount);
    const uint64_t bytesPerFrame = static_cast<uint64_t>(info.channelCount) * static_cast<uint64_t>(info.bitsPerSample / 8);
    reader->setProgressObserver([&](uint64_t done, uint64_t) {
        progress.update(bytesPerFrame ? done / bytesPerFrame : 0, totalFrames);
    });
    status = writer->SetSource(reader->as<IVoraReader>());
    if (status != kVoraStatus_Ok) {
        error("the writer refuses the sound reader of " + input.name(), status);
        return kExitFailure;
    }

    // The target is a stream of our own, so that a write the plug-in did not report still fails
    // the export: the stream remembers its first failed write, flush or close.
    Ref<vorahost::FileStream> stream = vorahost::makeHostObject<vorahost::FileStream>(output.workPath());
    status = writer->WriteToTarget(vorahost::MediaObject::stream(Ref<vorahost::ByteStream>::share(stream.get())).get());
    stream->closeRaw();
    progress.update(totalFrames, totalFrames);
    progress.finish();
    if (stream->writeError() != 0) {
        output.reportWriteFailure(std::strerror(stream->writeError()));
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        error("exporting " + input.name() + " to " + output.name(), status);
        return kExitFailure;
    }
    if (!output.commit()) return kExitFailure;
    if (global.verbosity > 0 && !output.toStandardOutput()) {
        std::fprintf(stderr, "%s -> %s: %s, %s, %zu anchor%s\n", input.name().c_str(), output.name().c_str(),
                     describeFormat(info).c_str(), options.compressed ? "MPEG audio" : "16-bit samples",
                     info.cues.size(), info.cues.size() == 1 ? "" : "s");
    }
    return kExitOk;
}

}  // namespace ruxtool
