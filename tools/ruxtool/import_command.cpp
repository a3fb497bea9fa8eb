// ruxtool import: a RUX file to an audio file, through the plug-in's reader.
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
#include "tools/ruxtool/import_segments.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/sample_layout.h"
#include "tools/ruxtool/summary.h"
#include "tools/ruxtool/temporary_path.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool import [OPTIONS] IN.rux OUT\n"
    "       ruxtool import [OPTIONS] -o DIR IN.rux...\n"
    "\n"
    "Converts the RUX file IN.rux into OUT through the plug-in's reader. The type of OUT is\n"
    "-t TYPE, else that of its extension (.wav, .rf64, .w64, .aif/.aiff, .caf, .au, .flac, .ogg,\n"
    ".opus, .mp3); '-' writes to standard output (WAV unless -t says otherwise), and IN.rux may\n"
    "be '-' for standard input. Compressed data is decoded sample-exact: OUT holds exactly the\n"
    "header's frame count (or the span asked for), aligned with the sound that was exported.\n"
    "Anchors become cue points with their labels in WAV, RF64 and AIFF files; other types keep\n"
    "none, and the summary says so. A WAV file that would pass 4 GiB is written as RF64.\n"
    "With -o, every IN.rux is converted into DIR, named after it (.wav, or the extension of\n"
    "-t's type), several at once.\n"
    "MPEG data that is damaged (bytes between frames that are no frames) or ends a frame or more\n"
    "before the header's frame count is refused, saying what and where, before anything is\n"
    "written; with --salvage it is decoded with silence in place of what is damaged or missing,\n"
    "and each filled place is listed (time and length) on standard error.\n"
    "\n"
    "Options:\n"
    "  -t, --type TYPE    the output's type: wav, rf64, w64, aiff, caf, au, flac, ogg, opus, mp3\n"
    "      --from TIME    start at TIME: [[hh:]mm:]ss[.frac], or NNNs sample frames\n"
    "      --to TIME      end at TIME (default: the end of the sound)\n"
    "      --salvage      decode damaged or short MPEG data, with silence where it fails\n"
    "  -o, --output-dir DIR  write the outputs into DIR, named after the inputs\n"
    "  -j, --jobs N       convert N files at once (default: the number of processors); with one\n"
    "                     MPEG input, decode it in up to N segments of 30 s or more at once\n"
    "                     (default: one; --salvage decodes in one)\n"
    "      --progress FD  machine-readable progress on file descriptor FD (in a batch, each\n"
    "                     block begins with file=IN)\n"
    "      --json         the summary as JSON on standard output (in a batch, one array)\n"
    "  -n, --no-clobber   refuse to replace an existing output file\n"
    "  -f, --force        in a batch, replace existing output files (else refused)\n"
    "  -h, --help         this text\n";

enum LongOnly { kOptFrom = 1000, kOptTo, kOptProgress, kOptJson, kOptSalvage };
const option kLongOptions[] = {{"type", required_argument, nullptr, 't'},
                               {"from", required_argument, nullptr, kOptFrom},
                               {"to", required_argument, nullptr, kOptTo},
                               {"progress", required_argument, nullptr, kOptProgress},
                               {"salvage", no_argument, nullptr, kOptSalvage},
                               {"output-dir", required_argument, nullptr, 'o'},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"no-clobber", no_argument, nullptr, 'n'},
                               {"force", no_argument, nullptr, 'f'},
                               {"json", no_argument, nullptr, kOptJson},
                               {"help", no_argument, nullptr, 'h'},
                               {nullptr, 0, nullptr, 0}};

// What the command line asks.
struct ImportRequest {
    std::optional<Position> from;
    std::optional<Position> to;
    int progressFd = -1;
    bool noClobber = false;   // -n: an existing output is not replaced
    bool force = false;       // -f: a batch replaces existing outputs
    std::string outputDir;    // -o: a batch into this folder
    std::optional<int> jobs;  // -j: conversions at once
    bool json = false;        // the summary as JSON on standard output
    bool help = false;
    bool salvage = false;                           // --salvage
    const vorahost::SoundFileType* type = nullptr;  // -t, else from the output's name
    std::vector<std::string> files;
};

// What an import will do, checked against the file: the span in sample frames, the output's
// format and the cue points that fall into the span.
struct ImportPlan {
    explicit ImportPlan(const BatchJob& job) : source(job.input), output(job.output) {}
    RuxSource source;
    OutputFile output;  // checked, and waiting for its content
    const vorahost::SoundFileType* type = nullptr;
    SampleLayout layout;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t bytesPerFrame = 0;
    std::vector<vorahost::SoundFileCue> cues;
    bool salvage = false;
    // Where the span is shared out among processes: the frames at which each segment begins, and
    // the span's end last; empty when this process decodes it all.
    std::vector<uint64_t> segments;
};

// What the run left to report: what the file holds.
struct ImportOutcome {
    const vorahost::SoundFileType* written = nullptr;  // RF64 for a WAV that needed it
    std::string encoding;                              // the samples as the file holds them
    size_t cuesKept = 0;
    int32_t frameRate = 0;  // of the output: what the reader delivered
    int32_t channels = 0;
};

// False after a message: a usage error.
bool parseImportRequest(const std::vector<std::string>& args, GlobalOptions* global, ImportRequest* request) {
    return parseOptions("import", args, "ho:j:t:nf", kLongOptions, [&](int code, const char* argument) {
        std::string why;
        switch (code) {
        case 'h': request->help = true; return true;
        case 'n': request->noClobber = true; return true;
        case 'f': request->force = true; return true;
        case 'o': return parseOutputDir(argument, &request->outputDir);
        case 'j': request->jobs = parseJobCount(argument); return request->jobs.has_value();
        case 't':
            request->type = vorahost::soundFileTypeNamed(argument);
            if (request->type == nullptr)
                error(std::string("import: --type: unknown type '") + argument + "' (use " + vorahost::soundFileTypeNames() + ")");
            return request->type != nullptr;
        case kOptFrom: return parseSpanBound("--from", argument, &request->from);
        case kOptTo: return parseSpanBound("--to", argument, &request->to);
        case kOptSalvage: request->salvage = true; return true;
        case kOptProgress: {
            std::optional<int> fd = parseDescriptor(argument);
            request->progressFd = fd.value_or(-1);
            return fd.has_value();
        }
        case kOptJson: request->json = true; return true;
        default: return false;
        }
    }, &request->files, global);
}

// The output format, the header's sound and the span, checked before anything is written.
ExitStatus planImport(const GlobalOptions& global, const ImportRequest& request, int progressFd, ImportPlan* plan) {
    const std::string& outputName = plan->output.name();
    plan->salvage = request.salvage;
    plan->type = request.type;
    if (plan->type == nullptr)
        plan->type = vorahost::soundFileTypeForPath(outputName);
    // Standard output, a device or a FIFO whose name says nothing gets WAV.
    if (plan->type == nullptr && OutputFile::writesStraight(outputName)) plan->type = vorahost::soundFileTypeNamed("wav");
    if (plan->type == nullptr) {
        error("import: " + outputName + ": unknown output format (name a type with -t: " + vorahost::soundFileTypeNames() + ")");
        return kExitUsage;
    }
    if (ExitStatus refused = plan->output.create({{plan->source.name()}, request.noClobber, progressFd});
        refused != kExitOk)
        return refused;
    if (!plan->source.open(global)) return kExitFailure;
    const std::string& inputName = plan->source.name();
    const RuxLook& look = plan->source.look;
    const SoundFormatRecord& format = look.format;
    if (format.frameRate <= 0 || format.channelCount <= 0 || format.frameCount < 0 ||
        (!look.compressed() && (format.bytesPerSample < 1 || format.bytesPerSample > 4))) {
        error(inputName + ": the header describes no playable sound (frame rate " + std::to_string(format.frameRate) +
              ", " + std::to_string(format.channelCount) + " channels, " + std::to_string(format.bytesPerSample) +
              " bytes per sample)");
        return kExitFailure;
    }

    // The span, in sample frames of the sound.
    const uint64_t frameCount = static_cast<uint64_t>(format.frameCount);
    const uint32_t rate = static_cast<uint32_t>(format.frameRate);
    // A start or an end past the end of the sound is a mistake on the command line (sox refuses
    // such a start too), and so is one too far to count: nothing wraps into the sound.
    auto frameOf = [&](const char* option, const std::optional<Position>& position, uint64_t otherwise, uint64_t* frame) {
        std::optional<uint64_t> inSound = position ? position->frameInSound(rate, frameCount) : otherwise;
        if (!inSound) {
            char length[64];
            std::snprintf(length, sizeof length, "%.3f s, %llu frames", static_cast<double>(frameCount) / rate,
                          static_cast<unsigned long long>(frameCount));
            error(std::string("import: ") + option + " lies past the end of " + inputName + " (" + length + "): " +
                  position->text);
        }
        *frame = inSound.value_or(0);
        return inSound.has_value();
    };
    if (!frameOf("--from", request.from, 0, &plan->first) || !frameOf("--to", request.to, frameCount, &plan->last))
        return kExitUsage;
    if (plan->last < plan->first) {
        error("import: --to lies before --from");
        return kExitUsage;
    }

    plan->layout = deliveredLayout(look);
    if (!look.compressed()) {
        // Uncompressed data that ends before the header's frame count is a damaged file.
        if (std::string shortfall = pcmShortfall(plan->source, plan->last); !shortfall.empty()) {
            error(inputName + ": " + shortfall);
            return kExitFailure;
        }
    }
    plan->bytesPerFrame = static_cast<uint64_t>(plan->layout.bytes) * static_cast<uint64_t>(format.channelCount);
    // (For MPEG data the length is judged against what the frames hold first, at the delivery.)
    uint64_t spanEnd = 0;
    if (!look.compressed() &&
        (__builtin_mul_overflow(plan->last, plan->bytesPerFrame, &spanEnd) || spanEnd > UINT32_MAX)) {
        error(inputName + ": the sound is too long for this host (over 4 GiB of samples)");
        return kExitFailure;
    }
    for (const vorahost::ReceivedAnchor& anchor : look.anchors)
        if (anchor.frameStart >= plan->first && anchor.frameStart < std::max(plan->last, plan->first + 1))
            plan->cues.push_back({static_cast<uint32_t>(anchor.frameStart - plan->first), anchor.label});
    if (look.compressed() && !plan->salvage && request.jobs.value_or(1) > 1)
        plan->segments = segmentsOfSpan(plan->first, plan->last, rate, *request.jobs,
                                        vorahost::holdsDeliveredBytes(*plan->type, plan->layout));
    return kExitOk;
}

// Decodes the delivered bytes [from, to) of the plan's sound through the plug-in, handing each
// delivery to `sink` (which may stop the read with a failure). Returns the read's status.
Status readSpan(const ImportPlan& plan, uint64_t from, uint64_t to, const std::function<Status(const uint8_t*, uint32_t)>& sink) {
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);
    receptor->setBeforeRead([&](IVoraByteStream*) {
        receptor->setReadRange(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
        return kVoraStatus_Ok;
    });
    receptor->setDataSink(sink);
    plan.source.session->host().setSalvageDamage(false);
    return plan.source.read(receptor.get());
}

// Decodes the span through the plug-in into the output file and puts it in place.
ExitStatus runImport(const GlobalOptions& global, ImportPlan* checked, int progressFd, ImportOutcome* outcome) {
    const ImportPlan& plan = *checked;
    OutputFile& output = checked->output;
    const InputFile& input = plan.source.input;
    std::string why;
    const uint64_t spanFrames = plan.last - plan.first;
    std::optional<vorahost::SoundFileWriter> writer;

    verbose(global, std::string(plan.source.look.compressed() ? "decoding MPEG audio" : "copying samples") +
                        ", frames " + std::to_string(plan.first) + " to " + std::to_string(plan.last));
    Progress progress("import", global.verbosity, progressFd);
    uint64_t bytesPerFrame = plan.bytesPerFrame;
    uint64_t delivered = 0;
    bool writeFailed = false;
    std::string refusal;
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);  // taken from the look already
    // The output takes the format that the reader delivers (for MPEG data the frames' own, which
    // the header may misstate); MPEG data that cannot give the header's length is refused here,
    // before anything is written.
    receptor->setBeforeRead([&](IVoraByteStream* stream) {
        const SoundFormatRecord& sound = receptor->format();
        std::vector<std::string> notes;
        if (std::string shortfall = mpegShortfall(plan.source, stream, &notes, plan.salvage); !shortfall.empty()) {
            refusal = input.name() + ": " + shortfall;
            return vorahost::kHostStatus_Refused;
        }
        if (global.verbosity > 0)
            for (const std::string& note : notes) error(input.name() + ": " + note);
        outcome->frameRate = sound.frameRate;
        outcome->channels = sound.channelCount;
        bytesPerFrame = static_cast<uint64_t>(plan.layout.bytes) * static_cast<uint64_t>(sound.channelCount);
        uint64_t spanEnd = 0;
        if (__builtin_mul_overflow(plan.last, bytesPerFrame, &spanEnd) || spanEnd > UINT32_MAX) {
            refusal = input.name() + ": the sound is too long for this host (over 4 GiB of samples)";
            return vorahost::kHostStatus_Refused;
        }
        // Decoded in segments by other processes, the span is not read here.
        if (plan.segments.empty())
            receptor->setReadRange(static_cast<uint32_t>(plan.first * bytesPerFrame),
                                   static_cast<uint32_t>(plan.last * bytesPerFrame));
        else
            receptor->setReadRange(0, 0);
        writer.emplace(output.workPath(), *plan.type,
                       vorahost::SoundFileShape{sound.frameRate, sound.channelCount, plan.layout, spanFrames},
                       plan.cues);
        std::string reason;
        if (!writer->check(&reason)) {
            refusal = output.name() + ": cannot write: " + reason;
            return vorahost::kHostStatus_Refused;
        }
        return kVoraStatus_Ok;
    });
    auto take = [&](const uint8_t* bytes, uint32_t count) {
        delivered += count;
        progress.update(delivered / bytesPerFrame, spanFrames);
        const Status written = writer->write(bytes, count);
        writeFailed = failed(written);
        return written;
    };
    receptor->setDataSink(take);
    plan.source.session->host().setSalvageDamage(plan.salvage);
    Status status = plan.source.read(receptor.get());
    if (status == kVoraStatus_Ok && refusal.empty() && writer && !plan.segments.empty()) {
        const SegmentedSpan span{input.name(), plan.first, plan.last, plan.segments, bytesPerFrame,
                                 [&plan](uint64_t from, uint64_t to, const DeliverySink& sink) {
                                     return readSpan(plan, from, to, sink);
                                 }};
        ExitStatus segments = kExitOk;
        if (writer->holdsDeliveredBytes()) {
            // The segments' processes write their samples straight into the file, in place.
            const std::optional<uint64_t> offset = writer->leaveSamplesInPlace();
            if (!offset) {
                progress.finish();
                output.reportWriteFailure(writer->reason());
                return kExitFailure;
            }
            segments = writeSegmentsInPlace(span, output, *offset, outcome->frameRate, [&](uint64_t written) {
                delivered = written;
                progress.update(delivered / bytesPerFrame, spanFrames);
            });
        } else {
            segments = joinSegments(span,
                                    [&](const uint8_t* bytes, uint32_t count) { return !failed(take(bytes, count)); });
        }
        if (segments != kExitOk && !writeFailed) {
            progress.finish();
            return segments;
        }
    }
    progress.finish();
    if (!refusal.empty()) {
        error(refusal);
        return kExitFailure;
    }
    if (writeFailed) {
        output.reportWriteFailure(writer->reason());
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        reportReadFailure(input.name(), status);
        return kExitFailure;
    }
    if (!writer) {
        error(input.name() + ": the reader delivered no sound stream");
        return kExitFailure;
    }
    const uint64_t spanBytes = spanFrames * bytesPerFrame;
    if (delivered != spanBytes) {
        error(input.name() + ": the reader delivered " + std::to_string(delivered) + " bytes of the " +
              std::to_string(spanBytes) + " asked for");
        return kExitFailure;
    }
    if (!writer->finish(&why)) {
        output.reportWriteFailure(why);
        return kExitFailure;
    }
    if (!output.commit()) return kExitFailure;
    outcome->written = &writer->writtenType();
    outcome->encoding = writer->encoding();
    outcome->cuesKept = writer->cuesKept();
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
    summary.frames = plan.last - plan.first;
    summary.frameRate = outcome.frameRate;
    summary.channelCount = outcome.channels;
    summary.anchors = outcome.cuesKept;
    if (outcome.written != plan.type)
        summary.warnings.push_back(plan.output.shownName() + ": more than a " + plan.type->name + " file holds (4 GiB), written as " +
                                   outcome.written->name);
    const size_t cueCount = plan.cues.size();
    if (outcome.cuesKept < cueCount)
        summary.warnings.push_back(plan.output.shownName() + ": " + outcome.written->name + " files keep " +
                                   (outcome.written->cues == vorahost::CueKeeping::None ? "no" : "fewer") +
                                   " cue points; " + std::to_string(cueCount - outcome.cuesKept) + " of " +
                                   std::to_string(cueCount) + " anchor" + (cueCount == 1 ? "" : "s") + " not written");
    for (const std::string& warning : summary.warnings) notice(global, warning);
    if (request.json) {
        printSummaryJson(summary);
    } else if (global.verbosity > 0 && !plan.output.toStandardOutput()) {
        std::fprintf(stderr, "%s -> %s: %llu frame%s at %d Hz, %d channel%s, %s, %zu cue point%s\n", summary.input.c_str(),
                     summary.output.c_str(), static_cast<unsigned long long>(summary.frames),
                     summary.frames == 1 ? "" : "s", outcome.frameRate, outcome.channels,
                     outcome.channels == 1 ? "" : "s", outcome.encoding.c_str(), outcome.cuesKept,
                     outcome.cuesKept == 1 ? "" : "s");
    }
}

// One file, from its plan to its summary.
int importFile(const GlobalOptions& global, const ImportRequest& request, const BatchJob& job, int progressFd) {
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
    if (!parseImportRequest(args, &global, &request)) return kExitUsage;
    if (request.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    std::vector<BatchJob> jobs;
    ExitStatus paired = kExitOk;
    if (!pairInputsWithOutputs("import", "IN.rux and OUT", request.files, request.outputDir,
                               "." + vorahost::extensionOf(request.type ? *request.type : *vorahost::soundFileTypeNamed("wav")),
                               &jobs, &paired))
        return paired;
    if (request.json && !jsonFitsStandardOutput("import", jobs)) return kExitUsage;
    if (!checkOutputsBeforeWork("import", jobs, !request.outputDir.empty(), {request.force, request.noClobber}))
        return kExitUsage;
    if (jobs.size() == 1) return importFile(global, request, jobs[0], request.progressFd);
    // In a batch -j counts files: each file is decoded by its one process.
    ImportRequest eachFile = request;
    eachFile.jobs.reset();
    return runBatch("import", jobs, request.jobs.value_or(defaultJobCount()), global, request.progressFd, request.json,
                    [&](const BatchJob& job, int progressFd) { return importFile(global, eachFile, job, progressFd); });
}

}  // namespace ruxtool
