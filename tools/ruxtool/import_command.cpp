// ruxtool import: a RUX file to an audio file, through the plug-in's reader.
//
//   planImport          the output's type and checks, the source opened, the span planned
//                       (span_plan.h), its cue points and the segments of import -j
//   ImportSink          the output file as the decode's sound sink (sound_sink.h)
//   decodeInSegments    import -j: the output started here, the span decoded by processes of
//                       their own (import_segments.h), each through the one decode
//   runImport           the one decode (span_decode.h) into the sink, or the segments; the
//                       output put in place
//   reportImport        the summary
//   runImportCommand    the request (import_request.h), its files paired: one file or a batch
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/codecs/sound_file_writer.h"
#include "host/decompress_stream.h"
#include "host/host_status.h"
#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/import_copy.h"
#include "tools/ruxtool/import_request.h"
#include "tools/ruxtool/import_segments.h"
#include "tools/ruxtool/library_preload.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rate_change.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/safe_text.h"
#include "tools/ruxtool/sound_sink.h"
#include "tools/ruxtool/span_decode.h"
#include "tools/ruxtool/span_plan.h"
#include "tools/ruxtool/sample_layout.h"
#include "tools/ruxtool/summary.h"
#include "tools/ruxtool/temporary_path.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

// What an import will do, checked against the file: the span in sample frames and the output's
// format (its cue points are placed once the output's rate is known: cuesAtRate).
struct ImportPlan {
    explicit ImportPlan(const BatchJob& job) : source(job.input), output(job.output) {}
    RuxSource source;
    OutputFile output;  // checked, and waiting for its content
    const vorahost::SoundFileType* type = nullptr;
    SampleLayout layout;
    uint64_t first = 0;
    uint64_t last = 0;
    bool salvage = false;
    int32_t rate = 0;  // -r: the output's rate asked for; 0: the sound's
    // Where the span is shared out among processes: the frames at which each segment begins, and
    // the span's end last; empty when this process decodes it all.
    std::vector<uint64_t> segments;
    std::vector<std::string> warnings;  // the span's, said with the summary
};

// What the run left to report: what the file holds.
struct ImportOutcome {
    const vorahost::SoundFileType* written = nullptr;  // RF64 for a WAV that needed it
    std::string encoding;                              // the samples as the file holds them
    size_t cuesGiven = 0;          // the anchors in the span, as cue points for the writer
    size_t cuesKept = 0;           // of those, the ones the file holds
    size_t anchorsPastTheEnd = 0;  // at or past the end of the sound: in no output
    int32_t frameRate = 0;         // of the output: what the reader delivered, or its resampled rate
    int32_t channels = 0;
    uint64_t frames = 0;           // written
    std::vector<std::string> warnings;  // the run's: a rate the output's type lacked
    std::vector<std::string> notes;     // the decode's (said as it began, unless -q)
};

// The output's type, then the output and the span checked, before anything is written.
ExitStatus planImport(const GlobalOptions& global, const ImportRequest& request, int progressFd, ImportPlan* plan) {
    const std::string& outputName = plan->output.name();
    plan->salvage = request.salvage;
    plan->rate = static_cast<int32_t>(request.rate);
    plan->type = request.type;
    if (plan->type == nullptr)
        plan->type = vorahost::soundFileTypeForPath(outputName);
    // Standard output, a device or a FIFO whose name says nothing gets WAV.
    if (plan->type == nullptr && OutputFile::writesStraight(outputName)) plan->type = vorahost::soundFileTypeNamed("wav");
    if (plan->type == nullptr) {
        error("import: " + outputName + ": unknown output format (name a type with -t: " + vorahost::soundFileTypeNames() + ")");
        return kExitUsage;
    }
    if (ExitStatus refused = plan->output.create({{plan->source.name()},
                                                  request.noClobber,
                                                  progressFd,
                                                  vorahost::SoundFileWriter::mayWriteAhead(*plan->type)});
        refused != kExitOk)
        return refused;
    if (!plan->source.open(global)) return kExitFailure;
    SpanPlan span;
    if (ExitStatus planned = planSpan(plan->source, {"import", request.span}, &span); planned != kExitOk)
        return planned;
    plan->first = span.first;
    plan->last = span.last;
    plan->layout = span.layout;
    plan->warnings = span.warnings;
    if (plan->source.look.compressed() && !plan->salvage && request.jobs.value_or(1) > 1)
        plan->segments = segmentsOfSpan(plan->first, plan->last, span.frameRate, *request.jobs,
                                        plan->rate == 0 && vorahost::holdsDeliveredBytes(*plan->type, plan->layout) &&
                                            !plan->output.streamsStraight());
    return kExitOk;
}

// The anchors as cue points of the output, which runs at `outputRate`, the frames' own (the
// span's rate): each is placed by its time at that rate (anchorFrameAt), whatever rate the header
// states. Those in the span [first, last) are kept (at its first frame, for an empty span);
// *pastTheEnd counts those at or past the end of the sound.
std::vector<vorahost::SoundFileCue> cuesAtRate(const ImportPlan& plan, uint32_t outputRate, size_t* pastTheEnd) {
    const RuxLook& look = plan.source.look;
    const uint32_t headerRate = static_cast<uint32_t>(look.format.frameRate);
    const uint64_t end = static_cast<uint64_t>(look.format.frameCount);
    std::vector<vorahost::SoundFileCue> cues;
    *pastTheEnd = 0;
    // An anchor whose stored frame passes 32 bits lies past the end of any sound, wherever the
    // reader's wrapped frame would put it.
    const std::vector<uint32_t> times = plan.source.anchorTimes();
    for (size_t i = 0; i < look.anchors.size(); ++i) {
        const vorahost::ReceivedAnchor& anchor = look.anchors[i];
        if (i < times.size() && storedAnchorFrame(times[i], headerRate) > UINT32_MAX) {
            ++*pastTheEnd;
            continue;
        }
        const uint64_t frame = anchorFrameAt(anchor.frameStart, headerRate, outputRate);
        const bool spanIsEmpty = plan.first == plan.last;
        if (frame >= end && !(spanIsEmpty && frame == plan.first))
            ++*pastTheEnd;
        else if (frame >= plan.first && (frame < plan.last || (spanIsEmpty && frame == plan.first)))
            cues.push_back({static_cast<uint32_t>(frame - plan.first), anchor.label});
    }
    return cues;
}

// The output file as a sound sink: its writer is made, and checked, once the reader's format is
// known (for MPEG data the frames' own, which the header may misstate). An output at another rate
// (-r, or a type that lacks the sound's) takes the samples through a rate change.
class ImportSink final : public SoundSink {
public:
    ImportSink(const ImportPlan& plan, OutputFile& output) : plan_(plan), output_(output) {}

    bool start(const DeliveredSound& sound, std::string* refusal) override {
        std::vector<vorahost::SoundFileCue> cues = cuesAtRate(plan_, static_cast<uint32_t>(sound.frameRate), &pastTheEnd_);
        outputRate_ = settleRate(sound.frameRate);
        outputFrames_ = plan_.last - plan_.first;
        if (outputRate_ != sound.frameRate) {
            rateChange_.emplace(sound, outputRate_, outputFrames_,
                                [this](const uint8_t* bytes, uint32_t count) { return write(bytes, count); });
            if (!rateChange_->ready()) {
                *refusal = output_.name() + ": cannot resample " + std::to_string(sound.frameRate) + " Hz to " +
                           std::to_string(outputRate_) + " Hz";
                return false;
            }
            for (vorahost::SoundFileCue& cue : cues)
                cue.frame = static_cast<uint32_t>(RateChange::framesAt(cue.frame, sound.frameRate, outputRate_));
            outputFrames_ = rateChange_->outputFrames();
        }
        const vorahost::SoundFileShape shape{outputRate_, sound.channels, plan_.layout, outputFrames_};
        std::string reason;
        // A stream that this shape's writer cannot write in order is staged after all.
        if (output_.streamsStraight() && !vorahost::SoundFileWriter::writesAhead(*plan_.type, shape) &&
            !output_.stageAfterAll(&reason)) {
            *refusal = output_.shownName() + ": " + reason;
            return false;
        }
        writer_.emplace(output_.workPath(), *plan_.type, shape, std::move(cues));
        if (output_.streamsStraight() && output_.workPath().empty()) writer_->streamTo(STDOUT_FILENO);
        if (writer_->check(&reason)) return true;
        *refusal = output_.name() + ": cannot write: " + reason;
        return false;
    }
    Status flow(const uint8_t* bytes, uint32_t count) override {
        return rateChange_ ? rateChange_->flow(bytes, count) : write(bytes, count);
    }
    // After the last delivery: the rate change's tail.
    Status drain() { return rateChange_ ? rateChange_->finish() : kVoraStatus_Ok; }

    vorahost::SoundFileWriter& writer() { return *writer_; }
    // Whether the output holds the delivered bytes as they are (so that segments may be written
    // in its place): not through a rate change.
    bool holdsDeliveredBytes() const { return !rateChange_ && writer_->holdsDeliveredBytes(); }
    bool writeFailed() const { return writeFailed_; }
    size_t anchorsPastTheEnd() const { return pastTheEnd_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    int32_t outputRate() const { return outputRate_; }
    uint64_t outputFrames() const { return outputFrames_; }

private:
    // The output's rate: -r's, else the sound's, moved to the nearest its type holds.
    int32_t settleRate(int32_t soundRate) {
        const int32_t wanted = plan_.rate != 0 ? plan_.rate : soundRate;
        const int32_t rate = vorahost::nearestRateOf(*plan_.type, wanted);
        if (rate != wanted)
            warnings_.push_back(output_.shownName() + ": " + plan_.type->aFile + " holds " + vorahost::ratesOf(*plan_.type) +
                                ", not " + std::to_string(wanted) + " Hz: resampling to " + std::to_string(rate) + " Hz");
        return rate;
    }
    Status write(const uint8_t* bytes, uint32_t count) {
        const Status written = writer_->write(bytes, count);
        writeFailed_ = failed(written);
        return written;
    }

    const ImportPlan& plan_;
    OutputFile& output_;
    std::optional<RateChange> rateChange_;
    std::optional<vorahost::SoundFileWriter> writer_;
    bool writeFailed_ = false;
    size_t pastTheEnd_ = 0;
    std::vector<std::string> warnings_;
    int32_t outputRate_ = 0;
    uint64_t outputFrames_ = 0;
};

// The plan's segments decoded by processes of their own once this process has started the
// output with the delivered `sound`: straight into the output's file where it holds the
// delivered bytes as they are, else joined in order through the sink. Each segment's process
// decodes its frames through the one decode, into a sink of the segments' own.
ExitStatus decodeInSegments(const ImportPlan& plan, const DeliveredSound& sound, ImportSink& sink, Progress& progress) {
    const SegmentedSpan span{plan.source.name(), plan.first, plan.last, plan.segments, sound,
                             [&plan](uint64_t first, uint64_t last, SoundSink& segment) {
                                 return decodeSpan(plan.source, {first, last, plan.layout}, segment);
                             }};
    const SegmentProgress progressed = [&](uint64_t frames) { progress.update(frames, plan.last - plan.first); };
    if (!sink.holdsDeliveredBytes()) return joinSegments(span, sink, progressed);
    const std::optional<uint64_t> offset = sink.writer().leaveSamplesInPlace();
    if (!offset) {
        plan.output.reportWriteFailure(sink.writer().reason());
        return kExitFailure;
    }
    return writeSegmentsInPlace(span, plan.output, *offset, progressed);
}

// Decodes the span through the plug-in into the output file (or has its segments decoded) and
// puts it in place.
ExitStatus runImport(const GlobalOptions& global, ImportPlan* checked, int progressFd, ImportOutcome* outcome) {
    const ImportPlan& plan = *checked;
    OutputFile& output = checked->output;
    verbose(global, std::string(plan.source.look.compressed() ? "decoding MPEG audio" : "copying samples") +
                        ", frames " + std::to_string(plan.first) + " to " + std::to_string(plan.last));
    Progress progress("import", global.verbosity, progressFd);
    ImportSink sink(plan, output);
    SpanDecode decode{plan.first, plan.last, plan.layout, plan.salvage};
    decode.readsData = plan.segments.empty();  // else the segments' processes read the span
    decode.tellsNotes = global.verbosity > 0;
    decode.progress = &progress;
    DeliveredSound sound;
    std::vector<std::string> notes;
    ExitStatus decoded = decodeSpan(plan.source, decode, sink, &sound, &notes);
    if (decoded == kExitOk && !plan.segments.empty()) decoded = decodeInSegments(plan, sound, sink, progress);
    const Status drained = decoded == kExitOk ? sink.drain() : kVoraStatus_Ok;
    progress.finish();
    if (sink.writeFailed()) {
        output.reportWriteFailure(sink.writer().reason());
        return kExitFailure;
    }
    if (decoded != kExitOk) return decoded;
    if (failed(drained)) {
        error(output.shownName() + ": the resampling failed", drained);
        return kExitFailure;
    }
    std::string why;
    if (!sink.writer().finish(&why)) {
        output.reportWriteFailure(why);
        return kExitFailure;
    }
    if (!output.commit()) return kExitFailure;
    outcome->frameRate = sink.outputRate();
    outcome->frames = sink.outputFrames();
    outcome->warnings = sink.warnings();
    outcome->notes = std::move(notes);
    outcome->channels = sound.channels;
    outcome->written = &sink.writer().writtenType();
    outcome->encoding = sink.writer().encoding();
    outcome->cuesGiven = sink.writer().cuesGiven();
    outcome->cuesKept = sink.writer().cuesKept();
    outcome->anchorsPastTheEnd = sink.anchorsPastTheEnd();
    return kExitOk;
}

// The summary on standard error (none for standard output, which holds the sound), and what
// the output could not hold as asked.
void reportImport(const GlobalOptions& global, const ImportRequest& request, const ImportPlan& plan,
                  const ImportOutcome& outcome) {
    ConversionSummary summary;
    summary.input = plan.source.name();
    summary.output = plan.output.name();
    summary.type = outcome.written->name;
    summary.encoding = outcome.encoding;
    summary.frames = outcome.frames;
    summary.frameRate = outcome.frameRate;
    summary.channelCount = outcome.channels;
    summary.anchors = outcome.cuesKept;
    summary.warnings = plan.warnings;
    summary.warnings.insert(summary.warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    if (outcome.written != plan.type)
        summary.warnings.push_back(plan.output.shownName() + ": more than " + plan.type->aFile + " holds (4 GiB), written as " +
                                   outcome.written->name);
    const size_t cueCount = outcome.cuesGiven;
    if (outcome.cuesKept < cueCount)
        summary.warnings.push_back(plan.output.shownName() + ": " + outcome.written->name + " files keep " +
                                   (outcome.written->cues == vorahost::CueKeeping::None ? "no" : "fewer") +
                                   " cue points; " + std::to_string(cueCount - outcome.cuesKept) + " of " +
                                   std::to_string(cueCount) + " anchor" + (cueCount == 1 ? "" : "s") + " not written");
    if (const size_t past = outcome.anchorsPastTheEnd; past > 0) {
        const size_t all = plan.source.look.anchors.size();
        summary.warnings.push_back(plan.output.shownName() + ": " + std::to_string(past) + " of " + std::to_string(all) +
                                   " anchor" + (all == 1 ? "" : "s") + (past == 1 ? " lies" : " lie") +
                                   " at or past the end of the sound (" + std::to_string(plan.source.look.format.frameCount) +
                                   " frames), not written");
    }
    for (const std::string& warning : summary.warnings) notice(global, warning);
    // The decode's notes were said as it began; the JSON holds every warning.
    summary.warnings.insert(summary.warnings.begin(), outcome.notes.begin(), outcome.notes.end());
    if (request.json) {
        printSummaryJson(summary);
    } else if (global.verbosity > 0 && !plan.output.toStandardOutput()) {
        const char* kept = outcome.written->cues == vorahost::CueKeeping::Id3Chapters ? "chapter" : "cue point";
        std::fprintf(stderr, "%s -> %s: %llu frame%s at %d Hz, %d channel%s, %s, %zu %s%s\n",
                     terminalText(summary.input).c_str(), terminalText(summary.output).c_str(), static_cast<unsigned long long>(summary.frames),
                     summary.frames == 1 ? "" : "s", outcome.frameRate, outcome.channels,
                     outcome.channels == 1 ? "" : "s", outcome.encoding.c_str(), outcome.cuesKept, kept,
                     outcome.cuesKept == 1 ? "" : "s");
    }
}

// One file, from its plan to its summary.
int importFile(const GlobalOptions& global, const ImportRequest& request, const BatchJob& job, int progressFd) {
    if (request.copy) return importCopyFile(global, {request.span, request.noClobber, request.json}, job, progressFd);
    ImportPlan plan(job);
    if (ExitStatus planned = planImport(global, request, progressFd, &plan); planned != kExitOk) return planned;
    ImportOutcome outcome;
    if (ExitStatus ran = runImport(global, &plan, progressFd, &outcome); ran != kExitOk) return ran;
    reportImport(global, request, plan, outcome);
    return kExitOk;
}

}  // namespace

int runImportCommand(GlobalOptions global, const std::vector<std::string>& args) {
    ImportRequest request;
    if (std::optional<ExitStatus> stop = parseCommand("import", importOptions(), args, &global, &request, &request.files))
        return *stop;
    // Copied frames are named .mp3 in a batch (.mp2 for Layer II, below), samples .wav, unless -t says.
    const vorahost::SoundFileType& outputType =
        request.type ? *request.type : *vorahost::soundFileTypeNamed(request.copy ? "mp3" : "wav");
    std::vector<BatchJob> jobs;
    ExitStatus paired = kExitOk;
    if (!pairInputsWithOutputs(global, "import", "IN.rux and OUT", request.files, request.outputDir,
                               "." + vorahost::extensionOf(outputType), &jobs, &paired))
        return paired;
    // Copied frames are named after their layer where no -t says which.
    if (request.copy && !request.type && !request.outputDir.empty())
        for (BatchJob& job : jobs)
            if (const std::string extension = copyExtensionFor(job.input); extension != ".mp3")
                job.output = outputNameFor(request.outputDir, job.input, extension);
    for (const BatchJob& job : jobs) {
        const std::string refusal = request.copy ? copyOutputRefusal(job.output, request.type ? request.type->name : "") : "";
        if (!refusal.empty()) {
            error(refusal);
            return kExitUsage;
        }
    }
    if (request.json && !jsonFitsStandardOutput("import", jobs)) return kExitUsage;
    if (!checkOutputsBeforeWork("import", jobs, !request.outputDir.empty(), {request.force, request.noClobber}))
        return kExitUsage;
    if (jobs.size() == 1) return importFile(global, request, jobs[0], request.progressFd);
    // In a batch -j counts files: each file is decoded by its one process.
    const vorahost::SoundFileType& type = request.type ? *request.type : *vorahost::soundFileTypeNamed("wav");
    if (vorahost::SoundFileWriter::mayWriteAhead(type)) preloadLibraries({CodecLibrary::Decoder});
    else preloadLibraries({CodecLibrary::Decoder, CodecLibrary::SoundFiles});
    ImportRequest eachFile = request;
    eachFile.jobs.reset();
    return runBatch("import", jobs, request.jobs.value_or(defaultJobCount()), global, request.progressFd, request.json,
                    [&](const BatchJob& job, int progressFd) { return importFile(global, eachFile, job, progressFd); });
}

}  // namespace ruxtool
