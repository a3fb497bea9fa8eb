// ruxtool export: an audio file to RUX, through the plug-in's writer.
//
//   settleFormat, fitsRuxFile  the RUX sound's rate, channels and bit rate; its length checked
//   planExport                 the output checked, the input staged and described, the sound
//                              settled, before anything is written
//   planCopyExport             the same for --copy: the input's MPEG frames walked (export_copy.h)
//   buildExportPreferences     the settled sound as the writer's preferences
//   runExport                  the input through the host's conversion into the plug-in's writer
//   reportExport               the summary
//   runExportCommand           the request (export_request.h), its files paired: one file or a
//                              batch
#include <cstdio>
#include <cstring>

#include "host/codecs/convert_stream.h"
#include "host/byte_streams.h"
#include "host/codecs/sound_file_reader.h"
#include "host/codecs/sound_file_writer.h"
#include "host/dictionary.h"
#include "host/media_object.h"
#include "host/write_behind_stream.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "ruxfile/rux_layout.h"
#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/export_copy.h"
#include "tools/ruxtool/export_request.h"
#include "tools/ruxtool/input_file.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/safe_text.h"
#include "tools/ruxtool/library_preload.h"
#include "tools/ruxtool/session.h"
#include "tools/ruxtool/sound_file_kind.h"
#include "tools/ruxtool/summary.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

// What an export will do: the input, staged and described, the output, checked and waiting for
// its content, and the RUX sound it makes, every value settled (the host's conversion takes them
// as they are).
struct ExportPlan {
    explicit ExportPlan(const BatchJob& job) : input(job.input), output(job.output) {}
    InputFile input;
    // The input's reader: it described the input and keeps it open for the export to read on.
    Ref<vorahost::SoundFileReader> reader;
    vorahost::SoundFileInfo info;
    OutputFile output;
    int32_t frameRate = 0;
    int32_t channelCount = 0;
    int32_t kbps = 0;  // a constant MPEG bit rate asked for; 0: the host's default for the rate
    uint64_t frameCount = 0;  // at frameRate
    FrameCopyPlan frameCopy;  // --copy: the frames and what they are
    std::vector<std::string> warnings;  // said on standard error as they arose
};

// How the RUX file holds the sound: "MPEG audio at 128 kbit/s", "16-bit samples".
std::string encodingOf(const ExportRequest& request, const ExportPlan& plan) {
    if (request.copy) return plan.frameCopy.encoding;
    if (!request.compressed) return std::to_string(request.bits) + "-bit samples";
    if (request.vbrQuality >= 0) return "MPEG audio, variable bit rate quality " + std::to_string(request.vbrQuality);
    const int32_t kbps = plan.kbps ? plan.kbps : vorahost::defaultMpegBitRate(plan.frameRate);
    return "MPEG audio at " + std::to_string(kbps) + " kbit/s";
}

// What the RUX sound holds, for the summary: every value is what the plan passed on.
std::string describeExport(const ExportRequest& request, const ExportPlan& plan) {
    char text[160];
    std::snprintf(text, sizeof text, "%.2f s, %d Hz, %d channel%s, ",
                  static_cast<double>(plan.frameCount) / plan.frameRate, plan.frameRate, plan.channelCount,
                  plan.channelCount == 1 ? "" : "s");
    return text + encodingOf(request, plan);
}

// A line on standard error now, and in the --json summary.
// Each names its input, which in a batch tells it from the others' lines.
void warn(const GlobalOptions& global, ExportPlan* plan, const std::string& message) {
    const std::string line = plan->input.name() + ": " + message;
    notice(global, line);
    plan->warnings.push_back(line);
}

// The rate, the channels and the bit rate of the RUX sound. MPEG audio has nine rates, one or
// two channels and a few bit rates per rate: a rate it lacks is resampled to the nearest one and
// a bit rate moved to the nearest one, each said in one line, as LAME does; more channels need
// the user's choice of a mix-down. False after a usage message.
bool settleFormat(const GlobalOptions& global, const ExportRequest& request, ExportPlan* plan) {
    const vorahost::SoundFileInfo& info = plan->info;
    plan->channelCount = static_cast<int32_t>(request.channels ? request.channels : info.channelCount);
    plan->frameRate = static_cast<int32_t>(request.rate ? request.rate : info.frameRate);
    plan->kbps = static_cast<int32_t>(request.bitRate);
    if (!request.compressed) return true;
    if (plan->channelCount > 2) {
        error(plan->input.name() + ": " + std::to_string(plan->channelCount) +
              " channels, and MPEG audio carries at most 2: mix them down with -c 1 or -c 2, or keep them "
              "as samples with -C none");
        return false;
    }
    if (!vorahost::isMpegFrameRate(plan->frameRate)) {
        const int32_t nearest = vorahost::nearestMpegFrameRate(plan->frameRate);
        warn(global, plan, std::to_string(plan->frameRate) + " Hz is not an MPEG audio rate: resampling to " +
                           std::to_string(nearest) + " Hz");
        plan->frameRate = nearest;
    }
    if (plan->kbps != 0 && request.vbrQuality < 0 && !vorahost::isMpegBitRate(plan->frameRate, plan->kbps)) {
        const int32_t nearest = vorahost::nearestMpegBitRate(plan->frameRate, plan->kbps);
        // The MPEG-2.5 rates (below 16000 Hz) have the frame headers' bit rates of MPEG-2, of which
        // libmp3lame encodes only those up to 64 kbit/s: the line says which limit moved the rate.
        const bool encoderLimit = plan->frameRate < 16000 && vorahost::isMpegBitRate(16000, plan->kbps);
        warn(global, plan, std::to_string(plan->kbps) +
                               (encoderLimit ? " kbit/s is more than libmp3lame encodes at "
                                             : " kbit/s is not an MPEG audio bit rate at ") +
                               std::to_string(plan->frameRate) + " Hz: using " + std::to_string(nearest) + " kbit/s");
        plan->kbps = nearest;
    }
    return true;
}

// A RUX header counts the sound's frames in 32 bits, and the host's records hold its bytes in a
// signed 32-bit field: a longer sound is refused before any work, with the limit and its length.
bool fitsRuxFile(const ExportRequest& request, ExportPlan* plan) {
    const vorahost::SoundFileInfo& info = plan->info;
    const auto inFrames = static_cast<uint64_t>(info.frameCount);
    const auto inRate = static_cast<uint64_t>(info.frameRate), outRate = static_cast<uint64_t>(plan->frameRate);
    // At another rate, rounded up; a count whose product would not fit 64 bits (libsndfile says
    // the largest count for a length it does not know) is too long at any rate.
    if (outRate == inRate) plan->frameCount = inFrames;
    else if (inFrames > (UINT64_MAX - inRate) / outRate) plan->frameCount = UINT64_MAX;
    else plan->frameCount = (inFrames * outRate + inRate - 1) / inRate;
    constexpr auto kMax = static_cast<uint64_t>(vorahost::kMaxConvertedLength);
    const std::string length = plan->input.name() + ": " + clockTime(plan->frameCount, plan->frameRate) + " at " +
                               std::to_string(plan->frameRate) + " Hz";
    if (plan->frameCount > kMax) {
        error(length + " is " + std::to_string(plan->frameCount) + " sample frames; a RUX file holds at most " +
              std::to_string(kMax) + " (" + clockTime(kMax, plan->frameRate) + " at that rate)");
        return false;
    }
    // Uncompressed samples take their size; constant-bit-rate MPEG audio its rate (variable bit
    // rates are not known before the encoder has run, and the host refuses them afterwards).
    uint64_t bytes = 0;
    std::string what;
    if (!request.compressed) {
        bytes = plan->frameCount * static_cast<uint64_t>(plan->channelCount) * static_cast<uint64_t>(request.bits / 8);
        what = std::to_string(request.bits) + "-bit samples";
    } else if (request.vbrQuality < 0) {
        const uint64_t kbps = static_cast<uint64_t>(plan->kbps ? plan->kbps : vorahost::defaultMpegBitRate(plan->frameRate));
        bytes = plan->frameCount * kbps * 125 / static_cast<uint64_t>(plan->frameRate);
        what = "MPEG audio at " + std::to_string(kbps) + " kbit/s";
    }
    if (bytes > kMax) {
        error(length + " makes " + std::to_string(bytes) + " bytes of " + what + "; a RUX file holds at most " +
              std::to_string(kMax) + " bytes of sound data");
        return false;
    }
    return true;
}

// The output checked against the input and what is there, the input staged.
ExitStatus prepareFiles(const ExportRequest& request, int progressFd, ExportPlan* plan) {
    if (ExitStatus refused = plan->output.create({{plan->input.name()}, request.noClobber, progressFd});
        refused != kExitOk)
        return refused;
    std::string why;
    if (!plan->input.prepare(&why)) {
        error(why);
        return kExitFailure;
    }
    return kExitOk;
}

// The output checked against the input and what is there; the input staged and described by
// libsndfile, the RUX sound settled; an empty sound, one that MPEG audio cannot carry without a
// choice of the user's, and one too long for a RUX file refused.
ExitStatus planExport(const GlobalOptions& global, const ExportRequest& request, int progressFd, ExportPlan* plan) {
    if (ExitStatus prepared = prepareFiles(request, progressFd, plan); prepared != kExitOk) return prepared;
    std::string why;
    plan->reader = vorahost::makeHostObject<vorahost::SoundFileReader>(plan->input.path());
    Status status = plan->reader->describe(&plan->info, &why);
    if (status != kVoraStatus_Ok) {
        if (containerOf(plan->input.path()) == "a RUX file")
            error(plan->input.name() + " is a RUX file already: ruxtool import decodes it");
        else
            error(plan->input.name() + ": not a sound file libsndfile reads: " + why);
        return kExitFailure;
    }
    // The writer has no copy buffer to offer an empty sound (it reports that as a lack of
    // memory): said plainly here instead.
    if (plan->info.frameCount == 0) {
        error(plan->input.name() + ": the sound is empty; a RUX file holds at least one sample frame");
        return kExitFailure;
    }
    if (const std::string shortfall = reencodingShortfall(plan->input, plan->info.frameCount); !shortfall.empty()) {
        error(shortfall);
        return kExitFailure;
    }
    if (!settleFormat(global, request, plan)) return kExitUsage;
    if (!fitsRuxFile(request, plan)) return kExitFailure;
    if (request.compressed && global.verbosity > 0) {
        if (std::string reencoded = reencodingNotice(plan->input, encodingOf(request, *plan)); !reencoded.empty())
            warn(global, plan, reencoded);
    }
    return kExitOk;
}

// The output checked, the input staged and its frames walked; what the copied frames hold is
// the RUX sound, which the input's reader delivers as they are.
ExitStatus planCopyExport(const ExportRequest& request, int progressFd, ExportPlan* plan) {
    if (ExitStatus prepared = prepareFiles(request, progressFd, plan); prepared != kExitOk) return prepared;
    if (ExitStatus planned = planFrameCopy(plan->input, &plan->frameCopy); planned != kExitOk) return planned;
    const SoundFormatRecord record = vorahost::copiedFramesRecord(plan->frameCopy.copy->frames);
    plan->frameRate = plan->info.frameRate = record.frameRate;
    plan->channelCount = plan->info.channelCount = record.channelCount;
    plan->frameCount = static_cast<uint64_t>(record.frameCount);
    plan->info.frameCount = record.frameCount;
    plan->info.cues = plan->frameCopy.copy->cues;
    plan->reader = vorahost::makeHostObject<vorahost::SoundFileReader>(plan->input.path());
    plan->reader->setFrameCopy(plan->frameCopy.copy);
    return kExitOk;
}

// The writer's own preferences, with what the command line asks put over them.
Status buildExportPreferences(IVoraWriter* writer, const ExportRequest& request, const ExportPlan& plan,
                              const GlobalOptions& global) {
    Ref<IVoraKeyedDictionary> preferences;
    Status status = writer->GetPreferences(preferences.put());
    if (status != kVoraStatus_Ok) {
        error("reading the export preferences", status);
        return status;
    }
    const int32_t frameRate = plan.frameRate;
    const int32_t bits = static_cast<int32_t>(request.bits);
    const int32_t noCompressors = 0;
    status = preferences->Put(kVoraType_Integer, &frameRate, 4, kPrefKey_PrefFrameRate);
    if (status == kVoraStatus_Ok) status = preferences->Put(kVoraType_Integer, &bits, 4, kPrefKey_PrefBitsSample);
    if (status == kVoraStatus_Ok && !request.compressed) {
        status = preferences->Put(kVoraType_Integer, &noCompressors, 4, kPrefKey_NumCompressors);
        if (status == kVoraStatus_Ok) status = preferences->Put(kVoraType_Guid, &kNullGuid, sizeof(Guid), kPrefKey_PrefCompressor);
    }
    if (status == kVoraStatus_Ok && plan.kbps != 0)
        status = preferences->Put(kVoraType_Integer, &plan.kbps, 4, vorahost::kOptionKey_MpegBitRate);
    if (status == kVoraStatus_Ok && plan.channelCount != plan.info.channelCount)
        status = preferences->Put(kVoraType_Integer, &plan.channelCount, 4, vorahost::kOptionKey_ChannelCount);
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
                        ", " + std::to_string(plan.channelCount) + (plan.channelCount == 1 ? " channel" : " channels") +
                        (plan.kbps ? ", " + std::to_string(plan.kbps) + " kbit/s" : std::string()) +
                        (request.vbrQuality >= 0 ? ", variable bit rate quality " + std::to_string(request.vbrQuality)
                                                 : std::string()));
    return kVoraStatus_Ok;
}

// Loads the plug-in, has its writer convert the input and puts the output in place.
ExitStatus runExport(const GlobalOptions& global, const ExportRequest& request, int progressFd, ExportPlan* plan) {
    const InputFile& input = plan->input;
    const vorahost::SoundFileInfo& info = plan->info;
    std::shared_ptr<Session> session = Session::open(global);
    if (!session) return kExitFailure;
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> agent = session->host().createInstance(session->plugin(), kClassId_RUXAgent, &status);
    Ref<IVoraWriter> writer;
    if (agent) status = queryInterface(agent.get(), &writer);
    if (status != kVoraStatus_Ok) {
        error("the plug-in has no RUX writer", status);
        return kExitFailure;
    }
    if (buildExportPreferences(writer.get(), request, *plan, global) != kVoraStatus_Ok) return kExitFailure;

    vorahost::SoundFileReader* reader = plan->reader.get();
    // A RUX anchor keeps 32 bytes of its label: longer ones are cut on a character boundary here,
    // so that the stored field never ends in part of a UTF-8 character.
    reader->setLabelLimit(rux::kRuxLabelSize);
    Progress progress("export", global.verbosity, progressFd);
    const uint64_t totalFrames = static_cast<uint64_t>(info.frameCount);
    const uint64_t bytesPerFrame = static_cast<uint64_t>(info.channelCount) * static_cast<uint64_t>(info.bitsPerSample / 8);
    reader->setProgressObserver([&](uint64_t done, uint64_t total) {
        // Copied frames count bytes of frames, whose share of the sound is their share of the bytes.
        if (request.copy) progress.update(total ? static_cast<uint64_t>(static_cast<double>(done) / total * totalFrames) : 0, totalFrames);
        else progress.update(bytesPerFrame ? done / bytesPerFrame : 0, totalFrames);
    });
    status = writer->SetSource(reader->as<IVoraReader>());
    if (status != kVoraStatus_Ok) {
        error("the writer refuses the sound reader of " + input.name(), status);
        return kExitFailure;
    }

    // The target is a stream of our own, so that a write the plug-in did not report still fails
    // the export: the stream remembers its first failed write or close. It writes behind the
    // plug-in, on a thread of its own, so that the kernel's work of writing the file and of
    // putting it on the disk runs beside the reading and encoding.
    OutputFile& output = plan->output;
    Ref<vorahost::WriteBehindStream> stream = vorahost::makeHostObject<vorahost::WriteBehindStream>(output.workPath());
    status = writer->WriteToTarget(vorahost::MediaObject::stream(Ref<vorahost::ByteStream>::share(stream.get())).get());
    stream->closeRaw();
    progress.update(totalFrames, totalFrames);
    progress.finish();
    if (!stream->failure().empty()) {
        output.reportWriteFailure(stream->failure());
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
    if (request.json) {
        ConversionSummary summary;
        summary.input = plan.input.name();
        summary.output = plan.output.name();
        summary.type = "rux";
        summary.encoding = encodingOf(request, plan);
        summary.frames = plan.frameCount;
        summary.frameRate = plan.frameRate;
        summary.channelCount = plan.channelCount;
        summary.anchors = plan.info.cues.size();
        summary.warnings = plan.warnings;
        printSummaryJson(summary);
    } else if (global.verbosity > 0 && !plan.output.toStandardOutput()) {
        std::fprintf(stderr, "%s -> %s: %s, %zu anchor%s\n", terminalText(plan.input.name()).c_str(),
                     terminalText(plan.output.name()).c_str(),
                     describeExport(request, plan).c_str(), plan.info.cues.size(), plan.info.cues.size() == 1 ? "" : "s");
    }
}

// One file, from its plan to its summary.
int exportFile(const GlobalOptions& global, const ExportRequest& request, const BatchJob& job, int progressFd) {
    ExportPlan plan(job);
    const ExitStatus planned =
        request.copy ? planCopyExport(request, progressFd, &plan) : planExport(global, request, progressFd, &plan);
    if (planned != kExitOk) return planned;
    if (ExitStatus ran = runExport(global, request, progressFd, &plan); ran != kExitOk) return ran;
    reportExport(global, request, plan);
    return kExitOk;
}

}  // namespace

int runExportCommand(GlobalOptions global, const std::vector<std::string>& args) {
    ExportRequest request;
    if (std::optional<ExitStatus> stop = parseCommand("export", exportOptions(), args, &global, &request, &request.files))
        return *stop;
    if (!checkOptionsTogether(request)) return kExitUsage;
    std::vector<BatchJob> jobs;
    ExitStatus paired = kExitOk;
    if (!pairInputsWithOutputs(global, "export", "IN and OUT.rux", request.files, request.outputDir, ".rux", &jobs, &paired))
        return paired;
    // `export in.flac out.wav` is more likely a slip than a wish for a RUX file named .wav.
    if (const vorahost::SoundFileType* type = vorahost::soundFileTypeForPath(jobs[0].output);
        request.outputDir.empty() && jobs[0].output != "-" && type != nullptr && !request.typeNamed) {
        error("export: " + jobs[0].output + ": export writes a RUX file, and this name says " + type->name +
              " (name it .rux, or say -t rux)");
        return kExitUsage;
    }
    if (request.json && !jsonFitsStandardOutput("export", jobs)) return kExitUsage;
    if (!checkOutputsBeforeWork("export", jobs, !request.outputDir.empty(), {request.force, request.noClobber}))
        return kExitUsage;
    if (jobs.size() == 1) return exportFile(global, request, jobs[0], request.progressFd);
    preloadLibraries({CodecLibrary::SoundFiles, CodecLibrary::Encoder});
    return runBatch("export", jobs, request.jobs.value_or(defaultJobCount()), global, request.progressFd, request.json,
                    [&](const BatchJob& job, int progressFd) { return exportFile(global, request, job, progressFd); });
}

}  // namespace ruxtool
