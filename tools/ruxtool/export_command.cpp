// ruxtool export: an audio file to RUX, through the plug-in's writer.
#include <cstdio>
#include <cstring>

#include "host/codecs/convert_stream.h"
#include "host/byte_streams.h"
#include "host/codecs/sound_file_reader.h"
#include "host/dictionary.h"
#include "host/media_object.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/tool.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool export [OPTIONS] IN OUT.rux\n"
    "       ruxtool export [OPTIONS] -o DIR IN...\n"
    "\n"
    "Converts IN (WAV, AIFF, FLAC or anything else libsndfile reads) into the RUX file OUT.rux\n"
    "through the plug-in's writer. Cue points of IN become anchors. IN or OUT may be '-' for\n"
    "standard input or output. With -o, every IN is converted into DIR, named after it (.rux),\n"
    "several at once.\n"
    "\n"
    "Options:\n"
    "  -r, --rate HZ          frame rate of the RUX sound, e.g. 22050 or 22.05k (default: the input's)\n"
    "  -C, --compressor NAME  mpeg (MPEG audio Layer III, the default) or none (16-bit samples)\n"
    "  -b, --bitrate KBPS     constant bit rate of the MPEG audio (default: 128 at 32 to 48 kHz,\n"
    "                         64 at 16 to 24 kHz, 32 below)\n"
    "      --vbr QUALITY      variable bit rate instead, 0 (best) to 9\n"
    "      --bits N           bits per sample of uncompressed output, 8 or 16 (default 16)\n"
    "  -o, --output-dir DIR   write the outputs into DIR, named after the inputs\n"
    "  -j, --jobs N           convert N files at once (default: the number of processors)\n"
    "      --progress FD      machine-readable progress on file descriptor FD (in a batch, each\n"
    "                         block begins with file=IN)\n"
    "  -n, --no-clobber       refuse to replace an existing output file\n"
    "  -h, --help             this text\n";

enum LongOnly { kOptVbr = 1000, kOptBits, kOptProgress };

const option kLongOptions[] = {
    {"rate", required_argument, nullptr, 'r'},      {"compressor", required_argument, nullptr, 'C'},
    {"bitrate", required_argument, nullptr, 'b'},   {"vbr", required_argument, nullptr, kOptVbr},
    {"bits", required_argument, nullptr, kOptBits}, {"progress", required_argument, nullptr, kOptProgress},
    {"output-dir", required_argument, nullptr, 'o'}, {"jobs", required_argument, nullptr, 'j'},
    {"no-clobber", no_argument, nullptr, 'n'},      {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// What the command line asks.
struct ExportRequest {
    long rate = 0;
    bool compressed = true;
    long bitRate = 0;
    long vbrQuality = -1;
    long bits = 16;
    int progressFd = -1;
    bool noClobber = false;   // -n: an existing output is not replaced
    std::string outputDir;    // -o: a batch into this folder
    std::optional<int> jobs;  // -j: conversions at once
    bool help = false;
    std::vector<std::string> files;
};

// What an export will do: the input, staged and described, and the output, checked and
// waiting for its content.
struct ExportPlan {
    explicit ExportPlan(const BatchJob& job) : input(job.input), output(job.output) {}
    InputFile input;
    vorahost::SoundFileInfo info;
    OutputFile output;
};

std::string describeFormat(const vorahost::SoundFileInfo& info) {
    char text[128];
    std::snprintf(text, sizeof text, "%.2f s, %d Hz, %d channel%s", info.frameRate ? double(info.frameCount) / info.frameRate : 0.0,
                  info.frameRate, info.channelCount, info.channelCount == 1 ? "" : "s");
    return text;
}

// False after a message: a usage error.
bool parseExportRequest(const std::vector<std::string>& args, GlobalOptions* global, ExportRequest* request) {
    return parseOptions("export", args, "r:C:b:ho:j:n", kLongOptions, [&](int code, const char* argument) {
        std::optional<long> number;
        switch (code) {
        case 'h': request->help = true; return true;
        case 'n': request->noClobber = true; return true;
        case 'o': request->outputDir = argument; return true;
        case 'j': request->jobs = parseJobCount(argument); return request->jobs.has_value();
        case 'r': number = parseFrameRate("--rate", argument); request->rate = number.value_or(0); break;
        case 'b': number = parseNumber("--bitrate", argument, 8, 320); request->bitRate = number.value_or(0); break;
        case kOptVbr: number = parseNumber("--vbr", argument, 0, 9); request->vbrQuality = number.value_or(-1); break;
        case kOptBits:
            number = parseNumber("--bits", argument, 8, 16);
            if (number && *number != 8 && *number != 16) {
                error("--bits: 8 or 16");
                return false;
            }
            request->bits = number.value_or(16);
            break;
        case kOptProgress: {
            std::optional<int> fd = parseDescriptor(argument);
            request->progressFd = fd.value_or(-1);
            return fd.has_value();
        }
        case 'C':
            if (std::string(argument) == "mpeg") request->compressed = true;
            else if (std::string(argument) == "none") request->compressed = false;
            else {
                error("--compressor: 'mpeg' or 'none', not '" + std::string(argument) + "'");
                return false;
            }
            return true;
        default: return false;
        }
        return number.has_value();
    }, &request->files, global);
}

// The output checked against the input and what is there; the input staged and described by
// libsndfile; an empty sound refused.
ExitStatus planExport(const ExportRequest& request, int progressFd, ExportPlan* plan) {
    if (ExitStatus refused = plan->output.create({{plan->input.name()}, request.noClobber, progressFd});
        refused != kExitOk)
        return refused;
    std::string why;
    if (!plan->input.prepare(&why)) {
        error(why);
        return kExitFailure;
    }
    Status status = vorahost::describeSoundFile(plan->input.path(), &plan->info, &why);
    if (status != kVoraStatus_Ok) {
        error(plan->input.name() + ": not a sound file libsndfile reads: " + why);
        return kExitFailure;
    }
    // The writer has no copy buffer to offer an empty sound (it reports that as a lack of
    // memory): said plainly here instead.
    if (plan->info.frameCount == 0) {
        error(plan->input.name() + ": the sound is empty; a RUX file holds at least one sample frame");
        return kExitFailure;
    }
    return kExitOk;
}

// The writer's own preferences, with what the command line asks put over them.
Status buildExportPreferences(IVoraWriter* writer, const ExportRequest& request, const vorahost::SoundFileInfo& info,
                              const GlobalOptions& global) {
    Ref<IVoraKeyedDictionary> preferences;
    Status status = writer->GetPreferences(preferences.put());
    if (status != kVoraStatus_Ok) {
        error("reading the export preferences", status);
        return status;
    }
    const int32_t frameRate = static_cast<int32_t>(request.rate ? request.rate : info.frameRate);
    const int32_t bits = static_cast<int32_t>(request.bits);
    const int32_t noCompressors = 0;
    status = preferences->Put(kVoraType_Integer, &frameRate, 4, kPrefKey_PrefFrameRate);
    if (status == kVoraStatus_Ok) status = preferences->Put(kVoraType_Integer, &bits, 4, kPrefKey_PrefBitsSample);
    if (status == kVoraStatus_Ok && !request.compressed) {
        status = preferences->Put(kVoraType_Integer, &noCompressors, 4, kPrefKey_NumCompressors);
        if (status == kVoraStatus_Ok) status = preferences->Put(kVoraType_Guid, &kNullGuid, sizeof(Guid), kPrefKey_PrefCompressor);
    }
    if (status == kVoraStatus_Ok && request.bitRate != 0) {
        const int32_t kbps = static_cast<int32_t>(request.bitRate);
        status = preferences->Put(kVoraType_Integer, &kbps, 4, vorahost::kOptionKey_MpegBitRate);
    }
    if (status == kVoraStatus_Ok && request.vbrQuality >= 0) {
        const int32_t quality = static_cast<int32_t>(request.vbrQuality);
        status = preferences->Put(kVoraType_Integer, &quality, 4, vorahost::kOptionKey_MpegVbrQuality);
    }
    if (status != kVoraStatus_Ok) {
        error("setting the export preferences", status);
        return status;
    }
    verbose(global, "export preferences: " + std::to_string(frameRate) + " frames per second, " +
                        (request.compressed ? "MPEG audio" : std::to_string(bits) + "-bit samples") +
                        (request.bitRate ? ", " + std::to_string(request.bitRate) + " kbit/s" : std::string()) +
                        (request.vbrQuality >= 0 ? ", variable bit rate quality " + std::to_string(request.vbrQuality)
                                                 : std::string()));
    return kVoraStatus_Ok;
}

// Loads the plug-in, has its writer convert the input and puts the output in place.
ExitStatus runExport(const GlobalOptions& global, const ExportRequest& request, int progressFd, ExportPlan* plan) {
    const InputFile& input = plan->input;
    const vorahost::SoundFileInfo& info = plan->info;
    std::unique_ptr<Session> session = Session::open(global);
    if (!session) return kExitFailure;
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> agent = session->host().createInstance(session->plugin(), kClassId_RUXAgent, &status);
    Ref<IVoraWriter> writer;
    if (agent) status = queryInterface(agent.get(), &writer);
    if (status != kVoraStatus_Ok) {
        error("the plug-in has no RUX writer", status);
        return kExitFailure;
    }
    if (buildExportPreferences(writer.get(), request, info, global) != kVoraStatus_Ok) return kExitFailure;

    Ref<vorahost::SoundFileReader> reader = vorahost::makeHostObject<vorahost::SoundFileReader>(input.path());
    Progress progress("export", global.verbosity, progressFd);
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
    OutputFile& output = plan->output;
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
    return output.commit() ? kExitOk : kExitFailure;
}

// The summary on standard error (none for standard output, which holds the file).
void reportExport(const GlobalOptions& global, const ExportRequest& request, const ExportPlan& plan) {
    if (global.verbosity > 0 && !plan.output.toStandardOutput()) {
        std::fprintf(stderr, "%s -> %s: %s, %s, %zu anchor%s\n", plan.input.name().c_str(), plan.output.name().c_str(),
                     describeFormat(plan.info).c_str(), request.compressed ? "MPEG audio" : "16-bit samples",
                     plan.info.cues.size(), plan.info.cues.size() == 1 ? "" : "s");
    }
}

// One file, from its plan to its summary.
int exportFile(const GlobalOptions& global, const ExportRequest& request, const BatchJob& job, int progressFd) {
    ExportPlan plan(job);
    if (ExitStatus planned = planExport(request, progressFd, &plan); planned != kExitOk) return planned;
    if (ExitStatus ran = runExport(global, request, progressFd, &plan); ran != kExitOk) return ran;
    reportExport(global, request, plan);
    return kExitOk;
}

}  // namespace

int runExportCommand(GlobalOptions global, const std::vector<std::string>& args) {
    ExportRequest request;
    if (!parseExportRequest(args, &global, &request)) return kExitUsage;
    if (request.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    std::vector<BatchJob> jobs;
    ExitStatus paired = kExitOk;
    if (!pairInputsWithOutputs("export", "IN and OUT.rux", request.files, request.outputDir, ".rux", &jobs, &paired))
        return paired;
    if (jobs.size() == 1) return exportFile(global, request, jobs[0], request.progressFd);
    return runBatch("export", jobs, request.jobs.value_or(defaultJobCount()), global, request.progressFd,
                    [&](const BatchJob& job, int progressFd) { return exportFile(global, request, job, progressFd); });
}

}  // namespace ruxtool
