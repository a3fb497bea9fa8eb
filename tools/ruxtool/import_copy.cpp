// ruxtool import --copy: a RUX file's MPEG frames back into an MP3 file, as they are. Map:
//   CopyImportPlan, planCopySpan, planFrames, planChapters
//                         the span, the frames the cut keeps (host/mpeg/frame_cut.h), the anchors
//                         as ID3v2 chapters
//   CopyWriter, readData, leadFrame, infoFacts, keptRuns
//                         the output's bytes, the synthetic lead frame and the Info frame's facts
//   the CRC               the LAME tag's checksum of the kept frames, worked out beside the copy
//   writeCopy             the tag, the Info frame, the lead frame and the kept frames, written
//   reportCopyImport, copyOutputRefusal, importCopyFile
#include "tools/ruxtool/import_copy.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include "host/byte_streams.h"
#include "host/codecs/id3_chapters.h"
#include "host/codecs/sound_file_writer.h"
#include "host/helper_threads.h"
#include "host/host_status.h"
#include "host/mpeg/frame_cut.h"
#include "host/mpeg/info_frame.h"
#include "host/mpeg/mpeg_header.h"
#include "host/mpeg/sound_extent.h"
#include "host/mpeg/data_wording.h"
#include "host/write_behind_file.h"
#include "ruxfile/rux_layout.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/span_plan.h"
#include "tools/ruxtool/summary.h"

namespace ruxtool {
namespace {

constexpr uint32_t kCopyChunk = 1 << 20;

// Where the checksums run: beside the copy, or in the copy's own thread when it waits for them.
std::launch beside() { return vorahost::helperThreadsAllowed() ? std::launch::async : std::launch::deferred; }

struct CopyImportPlan {
    explicit CopyImportPlan(const BatchJob& job) : opened(job.input), output(job.output) {}
    RuxSource opened;
    OutputFile output;
    vorahost::MpegFrameIndex index;
    SpanPlan span;
    uint64_t first = 0, last = 0;  // the span, in sample frames of the sound
    vorahost::FrameCut cut;
    std::vector<vorahost::Id3Chapter> chapters;
    std::string notice;
};

std::string layerName(const vorahost::MpegFrameIndex& index) {
    const vorahost::MpegHeaderInfo info = vorahost::describeMpegHeader(index.frame(0).header);
    return std::string(info.version) + " Layer " + (info.layer == 3 ? "III" : "II");
}

// The span in sample frames, by the span planner; an empty one is refused here, since an MPEG
// audio file holds at least one frame of sound.
ExitStatus planCopySpan(const GlobalOptions& global, const CopyImportRequest& request, CopyImportPlan* plan) {
    if (ExitStatus planned = planSpan(plan->opened, {"import", request.span}, &plan->span); planned != kExitOk)
        return planned;
    for (const std::string& warning : plan->span.warnings) notice(global, warning);
    plan->first = plan->span.first;
    plan->last = plan->span.last;
    if (plan->last <= plan->first) {
        error("import: --copy: the span from " + std::to_string(plan->first) + " to " + std::to_string(plan->last) +
              " holds no sound, and an MPEG audio file holds at least one frame of it");
        return kExitUsage;
    }
    return kExitOk;
}

// The frames walked and judged for a copy; a usage or processing failure after a message.
ExitStatus planFrames(CopyImportPlan* plan) {
    const std::string& name = plan->opened.input.name();
    if (!plan->opened.look.compressed()) {
        error(name + ": the sound data is uncompressed samples, not MPEG audio frames, so --copy has nothing to copy: "
                     "leave --copy out to encode them");
        return kExitUsage;
    }
    Status status = plan->opened.scanFrames(&plan->index);
    if (status != kVoraStatus_Ok) {
        error("reading the frames of " + name, status);
        return kExitFailure;
    }
    const vorahost::MpegFrameIndex& index = plan->index;
    const size_t audio = index.firstIsInfoFrame() ? 1 : 0;
    if (index.frameCount() <= audio) {
        error(name + ": the sound data holds no MPEG audio frames");
        return kExitFailure;
    }
    if (index.layer() == 1 || index.freeFormat()) {
        error(name + ": " + vorahost::mpegStreamName(index.frame(0).header) +
              (index.freeFormat() ? " in free format" : "") +
              " frames have no Info frame to state their delay: leave --copy out to encode them");
        return kExitUsage;
    }
    if (index.damageCount() != 0 || index.streamEnd().early) {
        const uint64_t at = index.damageCount() != 0 ? index.damages()[0].position : index.streamEnd().position;
        error(name + ": the MPEG data is damaged or changes its stream at byte " + std::to_string(at) +
              " of the sound data, and copied frames would play shifted from there: leave --copy out (with --salvage "
              "for damage)");
        return kExitFailure;
    }
    return kExitOk;
}

// Anchors in the span as chapters, each to the next one's start or the span's end, at the rate
// the span's frames count in (the frames' own, where the header states another).
void planChapters(CopyImportPlan* plan) {
    std::vector<vorahost::ChapterMark> marks;
    for (const vorahost::ReceivedAnchor& anchor : plan->span.anchors)
        if (anchor.frameStart >= plan->first && anchor.frameStart < plan->last)
            marks.push_back({anchor.frameStart - plan->first, anchor.label});
    plan->chapters = vorahost::chaptersOf(marks, static_cast<int32_t>(plan->span.frameRate), plan->last - plan->first);
    const char* notice = plan->opened.header.notice;
    plan->notice.assign(notice, strnlen(notice, sizeof plan->opened.header.notice));
}

ExitStatus planCopyImport(const GlobalOptions& global, const CopyImportRequest& request, int progressFd,
                          CopyImportPlan* plan) {
    if (ExitStatus refused = plan->output.create({{plan->opened.input.name()}, request.noClobber, progressFd});
        refused != kExitOk)
        return refused;
    if (!plan->opened.open(global)) return kExitFailure;
    if (ExitStatus judged = planFrames(plan); judged != kExitOk) return judged;
    if (ExitStatus spanned = planCopySpan(global, request, plan); spanned != kExitOk) return spanned;
    const bool whole = plan->first == 0 && plan->last == static_cast<uint64_t>(plan->opened.look.format.frameCount);
    if (plan->index.layer() != 3 && !whole) {
        // Decoders read no Info frame in Layer II streams: the span could not be stated.
        error("import: --copy: a span of Layer II frames cannot be cut sample-exact, since decoders read the delay "
              "and padding of no Info frame in Layer II: copy it whole, or leave --copy out");
        return kExitUsage;
    }
    const uint64_t soundStart = vorahost::mpegSoundExtent(plan->index).delaySamples;
    plan->cut = vorahost::planFrameCut(plan->index, soundStart, plan->first, plan->last, whole);
    if (plan->index.layer() != 3) {
        // Layer II whole: the frames as they are, every one, and nothing before them.
        plan->cut.firstFrame = plan->index.firstIsInfoFrame() ? 1 : 0;
        plan->cut.endFrame = plan->index.frameCount();
        plan->cut.lead = vorahost::CutLead::kNone;
    }
    if (plan->index.layer() == 3 && !plan->cut.stated) {
        error(plan->opened.input.name() + ": no choice of frames lets an Info frame state where this span begins");
        return kExitFailure;
    }
    if (plan->index.layer() == 3 && plan->cut.missingSamples != 0) {
        error(plan->opened.input.name() + ": the frames end " + std::to_string(plan->cut.missingSamples) +
              " samples before the span does (the header's frame count is more than they hold): leave --copy out to "
              "have the rest as silence");
        return kExitFailure;
    }
    planChapters(plan);
    return kExitOk;
}

// Writes bytes to the output, remembering the first failure. The bytes are written behind the
// copy, on a thread of its own that also starts the disk's writeback as it goes, so that the
// sync before the output takes its name finds little left to wait for.
class CopyWriter {
public:
    explicit CopyWriter(const std::string& path) { file_.open(path, &failure_); }
    bool put(const uint8_t* bytes, size_t count) {
        if (count == 0) return failure_.empty();
        if (failure_.empty() && !file_.write(bytes, count)) keepFailure();
        return failure_.empty();
    }
    bool putAt(uint64_t at, const std::vector<uint8_t>& bytes) {
        if (failure_.empty() && !file_.seek(at)) keepFailure();
        return put(bytes.data(), bytes.size());
    }
    uint64_t position() const { return file_.position(); }
    bool close() {
        std::string why;
        if (file_.isOpen() && !file_.finish(&why) && failure_.empty()) failure_ = why;
        return failure_.empty();
    }
    const std::string& failure() const { return failure_; }

private:
    void keepFailure() {
        failure_ = file_.failure();
        if (failure_.empty()) failure_ = std::strerror(EIO);
    }

    vorahost::WriteBehindFile file_;
    std::string failure_;
};

// Reads `count` bytes at `at` of the sound data. The walk found frames there: data that ends
// before them has shrunk since.
Status readData(vorahost::ByteStream& data, uint64_t at, uint8_t* bytes, uint32_t count) {
    Status status = data.seekRaw(static_cast<uint32_t>(at));
    for (uint32_t done = 0; status == kVoraStatus_Ok && done < count;) {
        uint32_t got = 0;
        status = data.readRaw(bytes + done, count - done, &got);
        if (status == kVoraStatus_EndOfData || (status == kVoraStatus_Ok && got == 0)) status = vorahost::kHostStatus_FramesRanOut;
        done += got;
    }
    return status;
}

// The synthetic frame before the kept ones, if the cut has one.
Status leadFrame(const CopyImportPlan& plan, vorahost::ByteStream& data, std::vector<uint8_t>* frame) {
    const vorahost::FrameCut& cut = plan.cut;
    frame->clear();
    if (cut.lead != vorahost::CutLead::kReservoir) return kVoraStatus_Ok;
    std::vector<uint8_t> reservoir;
    for (const auto& [at, count] : plan.index.reservoirRanges(cut.firstFrame)) {
        reservoir.resize(reservoir.size() + count);
        if (Status status = readData(data, at, reservoir.data() + reservoir.size() - count, count); status != kVoraStatus_Ok)
            return status;
    }
    *frame = plan.index.primingFrame(cut.firstFrame, reservoir);
    return kVoraStatus_Ok;
}

// What the Info frame states of the frames that follow it (the lead frame, then the kept ones).
vorahost::InfoFrameFacts infoFacts(const CopyImportPlan& plan, const std::vector<uint8_t>& lead) {
    const vorahost::FrameCut& cut = plan.cut;
    vorahost::InfoFrameFacts facts;
    facts.templateHeader = plan.index.frame(cut.firstFrame).header;
    facts.frames = static_cast<uint32_t>(cut.endFrame - cut.firstFrame + (lead.empty() ? 0 : 1));
    facts.audioBytes = lead.size();
    std::vector<uint64_t> starts;  // of each frame after the Info frame
    if (!lead.empty()) starts.push_back(0);
    const uint32_t rateBits = facts.templateHeader >> 12 & 15;
    for (size_t i = cut.firstFrame; i < cut.endFrame; ++i) {
        starts.push_back(facts.audioBytes);
        facts.audioBytes += plan.index.frame(i).length;
        if ((plan.index.frame(i).header >> 12 & 15) != rateBits) facts.variableBitRate = true;
    }
    for (size_t percent = 0; percent <= 100; ++percent)
        facts.percentPositions.push_back(starts[std::min(starts.size() - 1, starts.size() * percent / 100)]);
    facts.kbps = static_cast<uint32_t>(vorahost::describeMpegHeader(facts.templateHeader).bitrateKbps);
    facts.delay = cut.delay;
    facts.padding = cut.padding;
    return facts;
}

// The kept frames as runs of adjoining ones, [from, to) in the sound data.
std::vector<std::pair<uint64_t, uint64_t>> keptRuns(const CopyImportPlan& plan) {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (size_t i = plan.cut.firstFrame; i < plan.cut.endFrame; ++i) {
        const vorahost::MpegFrameEntry& frame = plan.index.frame(i);
        if (!runs.empty() && runs.back().second == frame.position) runs.back().second += frame.length;
        else runs.emplace_back(frame.position, frame.position + frame.length);
    }
    return runs;
}

// The LAME tag's CRC of the bytes of `runs` (offsets in the sound data, which begins at
// `dataOffset` in the file), read in pieces that stay in the cache: this runs beside the copy, on
// a thread that makes no host object, reading the one open file at its own positions. A file
// that has shrunk since the frames were walked fails with a status (a mapping of it would fault).
std::pair<Status, uint16_t> checksumRuns(const vorahost::ReadableFile& file, uint64_t dataOffset,
                                         const std::vector<std::pair<uint64_t, uint64_t>>& runs) {
    constexpr uint32_t kPiece = 256 * 1024;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);  // written by each read before it is read
    uint16_t crc = 0;
    for (const auto& [from, to] : runs)
        for (uint64_t at = from; at < to;) {
            const auto count = static_cast<uint32_t>(std::min<uint64_t>(kPiece, to - at));
            const long long got = file.readAt(dataOffset + at, piece.get(), count);
            if (got != count) return {got < 0 ? vorahost::kHostStatus_IoError : vorahost::kHostStatus_FramesRanOut, 0};
            crc = vorahost::mpegTagCrc(piece.get(), count, crc);
            at += count;
        }
    return {kVoraStatus_Ok, crc};
}

// The CRC of the runs' bytes after `crc`, worked out in parts at once (a byte at a time it costs
// more than the copy), the parts' CRCs joined in order.
std::pair<Status, uint16_t> checksumInParts(const RuxSource& opened, const std::vector<std::pair<uint64_t, uint64_t>>& runs,
                                            uint16_t crc) {
    std::shared_ptr<const vorahost::ReadableFile> file = opened.file();
    int openError = 0;
    if (!file) file = vorahost::ReadableFile::open(opened.input.path(), &openError);
    if (!file) return {vorahost::kHostStatus_IoError, 0};
    const uint64_t dataOffset = opened.header.dataOffset();
    constexpr int kParts = 4;
    uint64_t total = 0;
    for (const auto& run : runs) total += run.second - run.first;
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> parts(kParts);
    uint64_t before = 0;
    for (const auto& [from, to] : runs)
        for (uint64_t at = from; at < to;) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(before * kParts / std::max<uint64_t>(total, 1), kParts - 1));
            const uint64_t partEnd = (part + 1) * total / kParts;  // in bytes before it
            const uint64_t end = std::min(to, at + std::max<uint64_t>(partEnd - before, 1));
            parts[part].emplace_back(at, end);
            before += end - at;
            at = end;
        }
    std::vector<std::future<std::pair<Status, uint16_t>>> sums;
    for (const auto& part : parts)
        sums.push_back(std::async(beside(), [&file, dataOffset, &part] { return checksumRuns(*file, dataOffset, part); }));
    Status status = kVoraStatus_Ok;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto [checked, partCrc] = sums[i].get();
        uint64_t length = 0;
        for (const auto& run : parts[i]) length += run.second - run.first;
        if (status == kVoraStatus_Ok) status = checked;
        crc = vorahost::mpegTagCrcJoin(crc, partCrc, length);
    }
    return {status, crc};
}

// The tag, the Info frame (written again once the frames' checksum is known), the lead frame and
// the kept frames, each run of adjoining frames in pieces.
ExitStatus writeCopy(const GlobalOptions& global, CopyImportPlan& plan, int progressFd) {
    const std::string& name = plan.opened.input.name();
    Ref<IVoraByteStream> stream;
    Status status = plan.opened.openData(&stream);
    vorahost::ByteStream* data = vorahost::ByteStream::from(stream.get());
    std::vector<uint8_t> lead;
    if (status == kVoraStatus_Ok) status = leadFrame(plan, *data, &lead);
    if (status != kVoraStatus_Ok) {
        error("reading the frames of " + name, status);
        return kExitFailure;
    }
    vorahost::InfoFrameFacts facts = infoFacts(plan, lead);
    // Layer II streams get none: decoders would play it as a frame of silence.
    const bool tagged = plan.index.layer() == 3;
    const std::vector<uint8_t> info = tagged ? vorahost::makeInfoFrame(facts) : std::vector<uint8_t>();
    if (tagged && info.empty()) {
        error(name + ": no Info frame can state this span of " + layerName(plan.index) + " frames");
        return kExitFailure;
    }
    CopyWriter out(plan.output.workPath());
    const std::vector<uint8_t> tag = vorahost::renderId3Tag(plan.chapters, plan.notice);
    out.put(tag.data(), tag.size());
    const uint64_t infoAt = out.position();
    out.put(info.data(), info.size());
    out.put(lead.data(), lead.size());
    // The tag's checksum of the frames is worked out beside the copy, from a stream of its own:
    // a byte at a time it costs as much as the copy itself.
    const std::vector<std::pair<uint64_t, uint64_t>> runs = keptRuns(plan);
    std::future<std::pair<Status, uint16_t>> checksum = std::async(beside(), [&] {
        return checksumInParts(plan.opened, runs, vorahost::mpegTagCrc(lead.data(), lead.size()));
    });
    Progress progress("import", global.verbosity, progressFd);
    std::vector<uint8_t> chunk;
    uint64_t done = 0;
    for (const auto& [from, to] : runs) {
        for (uint64_t at = from; at < to && status == kVoraStatus_Ok && out.failure().empty();) {
            const auto count = static_cast<uint32_t>(std::min<uint64_t>(kCopyChunk, to - at));
            chunk.resize(count);
            if ((status = readData(*data, at, chunk.data(), count)) != kVoraStatus_Ok) break;
            out.put(chunk.data(), count);
            at += count;
            done += count;
            progress.update(done, facts.audioBytes);
        }
    }
    const auto [checked, crc] = checksum.get();
    facts.musicCrc = crc;
    if (status == kVoraStatus_Ok) status = checked;
    progress.finish();
    if (status != kVoraStatus_Ok) {
        error("reading the frames of " + name, status);
        return kExitFailure;
    }
    if (tagged) out.putAt(infoAt, vorahost::makeInfoFrame(facts));
    if (!out.close()) {
        plan.output.reportWriteFailure(out.failure());
        return kExitFailure;
    }
    return plan.output.commit() ? kExitOk : kExitFailure;
}

void reportCopyImport(const GlobalOptions& global, const CopyImportRequest& request, const CopyImportPlan& plan) {
    ConversionSummary summary;
    summary.input = plan.opened.input.name();
    summary.output = plan.output.name();
    summary.type = plan.index.layer() == 3 ? "mp3" : "mp2";
    summary.encoding = layerName(plan.index) + ", frames " + std::to_string(plan.cut.firstFrame) + " to " +
                       std::to_string(plan.cut.endFrame - 1) + " copied";
    summary.frames = plan.last - plan.first;
    summary.frameRate = plan.index.sampleRate();
    summary.channelCount = plan.index.channelsChange() ? 2 : plan.index.channels();
    summary.anchors = plan.chapters.size();
    if (request.json) {
        printSummaryJson(summary);
    } else if (global.verbosity > 0 && !plan.output.toStandardOutput()) {
        std::fprintf(stderr, "%s -> %s: %llu frame%s at %d Hz, %d channel%s, %s, %zu chapter%s\n", summary.input.c_str(),
                     summary.output.c_str(), static_cast<unsigned long long>(summary.frames),
                     summary.frames == 1 ? "" : "s", summary.frameRate, summary.channelCount,
                     summary.channelCount == 1 ? "" : "s", summary.encoding.c_str(), summary.anchors,
                     summary.anchors == 1 ? "" : "s");
    }
}

}  // namespace

std::string copyExtensionFor(const std::string& input) {
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ".mp3";
    struct stat about {};
    uint8_t head[rux::kRuxHeaderBufferSize] = {};
    uint8_t first[4] = {};
    bool layer2 = false;
    if (::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
        const rux::RuxHeader header = rux::decodeRuxHeader(head, sizeof head);
        if (::pread(fd, first, sizeof first, static_cast<off_t>(header.dataOffset())) == static_cast<ssize_t>(sizeof first)) {
            const vorahost::MpegHeader frame = vorahost::readMpegHeader(vorahost::mpegHeaderAt(first));
            layer2 = frame.valid && frame.layer == 2;
        }
    }
    ::close(fd);
    return layer2 ? ".mp2" : ".mp3";
}

std::string copyOutputRefusal(const std::string& output, const std::string& typeName) {
    if (!typeName.empty())
        return typeName == "mp3" ? "" : "import: --copy writes MPEG audio frames: -t " + typeName + " (say -t mp3, or leave --copy out)";
    if (OutputFile::writesStraight(output)) return "";
    const size_t dot = output.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : output.substr(dot + 1);
    if (strcasecmp(extension.c_str(), "mp3") == 0 || strcasecmp(extension.c_str(), "mp2") == 0) return "";
    const vorahost::SoundFileType* type = vorahost::soundFileTypeForPath(output);
    return "import: " + output + ": --copy writes MPEG audio frames, and this name says " +
           (type ? std::string(type->name) : "no MPEG audio") + " (name it .mp3 or .mp2, or say -t mp3)";
}

int importCopyFile(const GlobalOptions& global, const CopyImportRequest& request, const BatchJob& job, int progressFd) {
    CopyImportPlan plan(job);
    if (ExitStatus planned = planCopyImport(global, request, progressFd, &plan); planned != kExitOk) return planned;
    if (ExitStatus ran = writeCopy(global, plan, progressFd); ran != kExitOk) return ran;
    reportCopyImport(global, request, plan);
    return kExitOk;
}

}  // namespace ruxtool
