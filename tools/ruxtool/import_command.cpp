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
#include "host/write_behind_file.h"
#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/summary.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_reading.h"
#include "tools/ruxtool/sample_layout.h"
#include "tools/ruxtool/segment_claims.h"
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
                               {"json", no_argument, nullptr, kOptJson},
                               {"help", no_argument, nullptr, 'h'},
                               {nullptr, 0, nullptr, 0}};

// What the command line asks.
struct ImportRequest {
    std::optional<Position> from;
    std::optional<Position> to;
    int progressFd = -1;
    bool noClobber = false;   // -n: an existing output is not replaced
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
    explicit ImportPlan(const BatchJob& job) : opened(job.input), output(job.output) {}
    OpenedRux opened;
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
    return parseOptions("import", args, "ho:j:t:n", kLongOptions, [&](int code, const char* argument) {
        std::string why;
        switch (code) {
        case 'h': request->help = true; return true;
        case 'n': request->noClobber = true; return true;
        case 'o': request->outputDir = argument; return true;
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

// A long MPEG span is decoded in segments by separate processes at once. Every restart of the
// decompressing stream is sample-exact, so a segment decoded alone is exactly that stretch of the
// whole decode, and the output is the one a single process writes. (The host serves one decoding
// per process: its instrument is one object for the whole process.) Where the output file holds
// the delivered bytes as they are (16-bit WAV, RF64, W64), each process writes its samples in
// their place in the file; into any other type, the segments are joined in order through the
// writer. Each segment is worth its own start-up (its stream indexes the whole file) from this
// length on.
constexpr uint64_t kSecondsPerSegment = 30;

// Joined in order while they are decoded, all at the same pace, the segments are passed on: the
// first one as it is made, each later one from where it has got to. Each segment to be joined is
// this much longer than the one before, so that the joining has caught up with the next segment
// by the time that one is done. (Segments written in place are all of a length.)
constexpr double kJoinedSegmentGrowth = 1.15;

// The frames at which each of at most `jobs` segments of [first, last) begins, and `last`, each
// segment `growth` times as long as the one before; empty when the span is too short to share out.
std::vector<uint64_t> segmentsOfSpan(uint64_t first, uint64_t last, uint32_t rate, int jobs, double growth) {
    const uint64_t frames = last - first;
    for (uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(jobs), frames / (kSecondsPerSegment * rate)); count >= 2;
         --count) {
        double whole = 0, size = 1;
        for (uint64_t i = 0; i < count; ++i, size *= growth) whole += size;
        if (static_cast<double>(frames) / whole < static_cast<double>(kSecondsPerSegment * rate)) continue;
        std::vector<uint64_t> segments;
        double before = 0;
        size = 1;
        for (uint64_t i = 0; i < count; ++i, size *= growth) {
            segments.push_back(first + static_cast<uint64_t>(static_cast<double>(frames) * (before / whole)));
            before += size;
        }
        segments.push_back(last);
        return segments;
    }
    return {};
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
    if (ExitStatus refused = plan->output.create({{plan->opened.input.name()}, request.noClobber, progressFd});
        refused != kExitOk)
        return refused;
    if (!openRux(global, &plan->opened)) return kExitFailure;
    const std::string& inputName = plan->opened.input.name();
    const RuxLook& look = plan->opened.look;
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
        if (std::string shortfall = pcmShortfall(plan->opened, plan->last); !shortfall.empty()) {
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
                                        vorahost::holdsDeliveredBytes(*plan->type, plan->layout) ? 1.0 : kJoinedSegmentGrowth);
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
    plan.opened.session->host().setSalvageDamage(false);
    return readThroughPlugin(*plan.opened.session, plan.opened.input.path(), receptor.get());
}

// "the reader delivered D bytes of the A asked for, frames F to T".
void reportShortDelivery(const ImportPlan& plan, uint64_t delivered, uint64_t asked, uint64_t from, uint64_t to) {
    error(plan.opened.input.name() + ": the reader delivered " + std::to_string(delivered) + " bytes of the " +
          std::to_string(asked) + " asked for, frames " + std::to_string(from) + " to " + std::to_string(to));
}

// Runs `decode` for each of the plan's segments at once, each in a process of its own, and calls
// `between` in this process while they run (see BatchSegments). A process that fails fails the
// whole (its message passed on).
ExitStatus runSegments(const GlobalOptions& global, const ImportPlan& plan, const std::function<int(size_t segment)>& decode,
                       std::function<bool()> between) {
    const size_t count = plan.segments.size() - 1;
    std::vector<BatchJob> jobs;
    for (size_t segment = 0; segment < count; ++segment)
        jobs.push_back({plan.opened.input.name(), "frames " + std::to_string(plan.segments[segment]) + " to " +
                                                      std::to_string(plan.segments[segment + 1])});
    GlobalOptions quiet = global;  // the segments draw no progress of their own
    quiet.verbosity = std::min(global.verbosity, 0);
    BatchSegments segments;
    segments.nameFailures = false;
    segments.between = std::move(between);
    return static_cast<ExitStatus>(runBatch("import", jobs, static_cast<int>(count), quiet, -1, false, [&](const BatchJob& job, int) {
        return decode(static_cast<size_t>(
            std::find_if(jobs.begin(), jobs.end(), [&](const BatchJob& each) { return each.output == job.output; }) -
            jobs.begin()));
    }, segments));
}

// In a process of its own, the holder of claim `holder`: decodes the stretches of the span it
// claims and writes them in their place in the output's file, whose samples begin at `offset`;
// once its own stretch is done it takes over the back half of the longest one left, as long as
// there is one worth a new start. Returns the exit status, after a message when it failed.
int decodeClaimsInPlace(const ImportPlan& plan, size_t holder, SegmentClaims& claims, uint64_t bytesPerFrame,
                        uint64_t offset, uint32_t least) {
    const OutputFile& output = plan.output;
    const uint64_t spanStart = plan.first * bytesPerFrame;
    SegmentClaims::Stretch writing{};
    auto reportWriteFailure = [&](const std::string& why) {
        output.reportWriteFailure("frames " + std::to_string(plan.first + writing.from / bytesPerFrame) + " to " +
                                  std::to_string(plan.first + writing.to / bytesPerFrame) + ": " + why);
    };
    std::string why;
    // The samples are written out beside the decoding, as the output's writer does.
    vorahost::WriteBehindFile file;
    if (!file.openInPlace(output.workPath(), &why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    std::optional<SegmentClaims::Stretch> stretch = claims.left(holder);
    for (; stretch; stretch = claims.takeOver(holder, static_cast<uint32_t>(bytesPerFrame), least)) {
        const uint32_t from = stretch->from;
        writing = *stretch;
        uint64_t next = from;  // of the span: where the next delivered byte belongs
        bool stopped = false;  // the rest of the stretch was taken over by another
        Status status = readSpan(plan, spanStart + stretch->from, spanStart + stretch->to, [&](const uint8_t* bytes, uint32_t count) -> Status {
            const SegmentClaims::Stretch taken = claims.take(holder, count);
            const uint32_t size = taken.to - taken.from;
            if (size > 0 && ((taken.from != next || file.position() != offset + next) && !file.seek(offset + taken.from)))
                return vorahost::kHostStatus_IoError;
            if (size > 0 && !file.write(bytes, size)) return vorahost::kHostStatus_IoError;
            claims.written(size);
            next = taken.to;
            if (size == count) return kVoraStatus_Ok;
            stopped = true;
            return vorahost::kHostStatus_Refused;
        });
        if (!file.failure().empty()) break;
        if (!stopped && status != kVoraStatus_Ok) {
            reportReadFailure(plan.opened.input.name(), status);
            return kExitFailure;
        }
        if (!stopped && next != stretch->to) {
            reportShortDelivery(plan, next - from, stretch->to - from, plan.first + from / bytesPerFrame,
                                plan.first + stretch->to / bytesPerFrame);
            return kExitFailure;
        }
    }
    if (!file.finish(&why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    return kExitOk;
}

// In a process of its own: decodes frames [from, to) of the plan's sound, as raw samples in the
// delivered layout, into the (empty) file at `path`. Returns the exit status, after a message
// when it failed.
int decodeSegmentToFile(const ImportPlan& plan, uint64_t from, uint64_t to, uint64_t bytesPerFrame, const std::string& path,
                        const std::function<void(const std::string& why)>& reportWriteFailure) {
    std::string why;
    // The samples are written out beside the decoding, as the output's writer does.
    vorahost::WriteBehindFile file;
    if (!file.openInPlace(path, &why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    uint64_t delivered = 0;
    Status status = readSpan(plan, from * bytesPerFrame, to * bytesPerFrame, [&](const uint8_t* bytes, uint32_t count) -> Status {
        if (!file.write(bytes, count)) return vorahost::kHostStatus_IoError;
        delivered += count;
        return kVoraStatus_Ok;
    });
    if (!file.finish(&why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        reportReadFailure(plan.opened.input.name(), status);
        return kExitFailure;
    }
    if (delivered != (to - from) * bytesPerFrame) {
        reportShortDelivery(plan, delivered, (to - from) * bytesPerFrame, from, to);
        return kExitFailure;
    }
    return kExitOk;
}

// Decodes the plan's segments at once straight into the output's file, where the writer has laid
// it out with the samples' room from `offset` on, each process writing what it claims in its place
// (see SegmentClaims). `progressed` is told the bytes written so far.
ExitStatus writeSegmentsInPlace(const GlobalOptions& global, const ImportPlan& plan, uint64_t bytesPerFrame,
                                uint64_t offset, int32_t frameRate, const std::function<void(uint64_t)>& progressed) {
    const size_t count = plan.segments.size() - 1;
    SegmentClaims claims(count);
    if (!claims.made()) {
        error(plan.opened.input.name() + ": cannot share out its decoding: " + std::strerror(errno));
        return kExitFailure;
    }
    auto spanByte = [&](uint64_t frame) { return static_cast<uint32_t>((frame - plan.first) * bytesPerFrame); };
    for (size_t segment = 0; segment < count; ++segment)
        claims.set(segment, {spanByte(plan.segments[segment]), spanByte(plan.segments[segment + 1])});
    // Half of a stretch taken over is worth a new start (a new read, its frame index included) from
    // the length of a segment on.
    const uint32_t least = static_cast<uint32_t>(
        std::min<uint64_t>(UINT32_MAX, kSecondsPerSegment * static_cast<uint64_t>(std::max(frameRate, 1)) * bytesPerFrame));
    ExitStatus decoded = runSegments(
        global, plan, [&](size_t segment) { return decodeClaimsInPlace(plan, segment, claims, bytesPerFrame, offset, least); },
        [&] {
            progressed(claims.written());
            return false;
        });
    if (decoded != kExitOk) return decoded;
    const uint64_t spanBytes = (plan.last - plan.first) * bytesPerFrame;
    progressed(claims.written());
    if (claims.written() != spanBytes) {  // a process ended well with less written than it claimed
        error(plan.opened.input.name() + ": its segments wrote " + std::to_string(claims.written()) + " bytes of the " +
              std::to_string(spanBytes) + " of its frames " + std::to_string(plan.first) + " to " + std::to_string(plan.last));
        return kExitFailure;
    }
    return kExitOk;
}

// Decodes the plan's segments at once, each in a process of its own into a temporary file, and hands
// their samples to `sink` in order while they are made: what the first segment has so far, then the
// next once the first is whole, each file removed once it is passed on. A process that fails
// fails the whole (its message passed on); a false sink stops the joining.
ExitStatus joinSegments(const GlobalOptions& global, const ImportPlan& plan, uint64_t bytesPerFrame,
                        const std::function<bool(const uint8_t*, uint32_t)>& sink) {
    const InputFile& input = plan.opened.input;
    const size_t count = plan.segments.size() - 1;
    std::vector<TemporaryPath> files(count);
    std::vector<int> fds;
    auto closeAll = [&] {
        for (int& fd : fds)
            if (fd >= 0) close(fd);
        fds.clear();
    };
    for (TemporaryPath& file : files) {
        int fd = file.create(temporaryFolder() + "/ruxtool-segment-XXXXXX");
        if (fd < 0) {
            error(input.name() + ": cannot create a temporary file in " + temporaryFolder() + ": " + std::strerror(errno));
            closeAll();
            return kExitFailure;
        }
        fds.push_back(fd);
    }

    // The joining: segment `joined` is passed on up to byte `at` of its file. A segment's file grows
    // while its process writes; what it holds below its size is written already.
    size_t joined = 0;
    uint64_t at = 0;
    bool joinFailed = false;
    std::vector<uint8_t> chunk(1 << 20);
    auto join = [&](uint64_t most) {  // true when more is there to pass on now
        for (uint64_t moved = 0; joined < count && !joinFailed && moved < most;) {
            const uint64_t whole = (plan.segments[joined + 1] - plan.segments[joined]) * bytesPerFrame;
            if (at == whole) {
                close(fds[joined]);
                fds[joined] = -1;
                files[joined].remove();
                ++joined;
                at = 0;
                continue;
            }
            const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk.size(), whole - at));
            ssize_t n = pread(fds[joined], chunk.data(), size, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error(input.name() + ": cannot read back its decoded samples from " + files[joined].path() + ": " +
                      std::strerror(errno));
                joinFailed = true;
                break;
            }
            if (n == 0) return false;  // not made yet
            // What is passed on is given back to the file system at once, before it is written out.
            fallocate(fds[joined], FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), n);
            at += static_cast<uint64_t>(n);
            moved += static_cast<uint64_t>(n);
            if (!sink(chunk.data(), static_cast<uint32_t>(n))) joinFailed = true;
        }
        return joined < count && !joinFailed;
    };

    ExitStatus decoded = runSegments(
        global, plan,
        [&](size_t segment) {
            return decodeSegmentToFile(plan, plan.segments[segment], plan.segments[segment + 1], bytesPerFrame,
                                       files[segment].path(), [&](const std::string& why) {
                                           error(input.name() + ": cannot write its decoded frames " +
                                                 std::to_string(plan.segments[segment]) + " to " +
                                                 std::to_string(plan.segments[segment + 1]) + " to a temporary file in " +
                                                 temporaryFolder() + ": " + why);
                                       });
        },
        [&] { return join(8 << 20); });
    if (decoded == kExitOk) join(UINT64_MAX);
    closeAll();
    if (decoded != kExitOk) return decoded;
    if (joinFailed) return kExitFailure;
    if (joined != count) {  // a segment's process ended well with fewer bytes than it checked
        error(input.name() + ": a decoded segment ends early: " + std::to_string(at) + " bytes of frames " +
              std::to_string(plan.segments[joined]) + " to " + std::to_string(plan.segments[joined + 1]));
        return kExitFailure;
    }
    return kExitOk;
}

// Decodes the span through the plug-in into the output file and puts it in place.
ExitStatus runImport(const GlobalOptions& global, ImportPlan* checked, int progressFd, ImportOutcome* outcome) {
    const ImportPlan& plan = *checked;
    OutputFile& output = checked->output;
    const InputFile& input = plan.opened.input;
    std::string why;
    const uint64_t spanFrames = plan.last - plan.first;
    std::optional<vorahost::SoundFileWriter> writer;

    verbose(global, std::string(plan.opened.look.compressed() ? "decoding MPEG audio" : "copying samples") +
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
        if (std::string shortfall = mpegShortfall(plan.opened, stream, &notes, plan.salvage); !shortfall.empty()) {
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
    plan.opened.session->host().setSalvageDamage(plan.salvage);
    Status status = readThroughPlugin(*plan.opened.session, input.path(), receptor.get());
    if (status == kVoraStatus_Ok && refusal.empty() && writer && !plan.segments.empty()) {
        ExitStatus segments = kExitOk;
        if (writer->holdsDeliveredBytes()) {
            // The segments' processes write their samples straight into the file, in place.
            const std::optional<uint64_t> offset = writer->leaveSamplesInPlace();
            if (!offset) {
                progress.finish();
                output.reportWriteFailure(writer->reason());
                return kExitFailure;
            }
            segments = writeSegmentsInPlace(global, plan, bytesPerFrame, *offset, outcome->frameRate, [&](uint64_t written) {
                delivered = written;
                progress.update(delivered / bytesPerFrame, spanFrames);
            });
        } else {
            segments = joinSegments(global, plan, bytesPerFrame,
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
    summary.input = plan.opened.input.name();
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
    if (jobs.size() == 1) return importFile(global, request, jobs[0], request.progressFd);
    // In a batch -j counts files: each file is decoded by its one process.
    ImportRequest eachFile = request;
    eachFile.jobs.reset();
    return runBatch("import", jobs, request.jobs.value_or(defaultJobCount()), global, request.progressFd, request.json,
                    [&](const BatchJob& job, int progressFd) { return importFile(global, eachFile, job, progressFd); });
}

}  // namespace ruxtool
