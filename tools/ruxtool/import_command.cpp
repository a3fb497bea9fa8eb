// ruxtool import: a RUX file to an audio file, through the plug-in's reader.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/decompress_stream.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_reading.h"
#include "tools/ruxtool/sample_layout.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool import [OPTIONS] IN.rux OUT\n"
    "\n"
    "Converts the RUX file IN.rux into OUT through the plug-in's reader. The format of OUT\n"
    "follows its extension: .wav, .aif/.aiff, .flac, .caf, .au, .w64; '-' writes WAV to\n"
    "standard output, and IN.rux may be '-' for standard input. Compressed data is decoded\n"
    "sample-exact: OUT holds exactly the header's frame count (or the span asked for), aligned\n"
    "with the sound that was exported. Anchors become cue points (WAV, AIFF).\n"
    "\n"
    "Options:\n"
    "      --from TIME    start at TIME: [[hh:]mm:]ss[.frac], or NNNs sample frames\n"
    "      --to TIME      end at TIME (default: the end of the sound)\n"
    "      --progress FD  machine-readable progress on file descriptor FD\n"
    "  -n, --no-clobber   refuse to replace an existing OUT\n"
    "  -h, --help         this text\n";

enum LongOnly { kOptFrom = 1000, kOptTo, kOptProgress };
const option kLongOptions[] = {{"from", required_argument, nullptr, kOptFrom},
                               {"to", required_argument, nullptr, kOptTo},
                               {"progress", required_argument, nullptr, kOptProgress},
                               {"no-clobber", no_argument, nullptr, 'n'},
                               {"help", no_argument, nullptr, 'h'},
                               {nullptr, 0, nullptr, 0}};

// The libsndfile major format for an output name. Standard output, and a device or FIFO whose
// name says nothing, get WAV.
int majorFormatFor(const std::string& name) {
    if (name == "-") return SF_FORMAT_WAV;
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
    struct stat status;
    if (dot == std::string::npos && stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode))
        return SF_FORMAT_WAV;
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == "wav") return SF_FORMAT_WAV;
    if (extension == "aif" || extension == "aiff" || extension == "aifc") return SF_FORMAT_AIFF;
    if (extension == "flac") return SF_FORMAT_FLAC;
    if (extension == "caf") return SF_FORMAT_CAF;
    if (extension == "au" || extension == "snd") return SF_FORMAT_AU;
    if (extension == "w64") return SF_FORMAT_W64;
    return 0;
}

// Writes delivered sample bytes into a libsndfile file, opened at the first bytes.
class SoundFileSink {
public:
    SoundFileSink(std::string path, int major, SampleLayout layout, int32_t frameRate, int32_t channels)
        : path_(std::move(path)), major_(major), layout_(layout), frameRate_(frameRate), channels_(channels) {}
    ~SoundFileSink() { close(); }

    void setCues(std::vector<vorahost::ReceivedAnchor> cues) { cues_ = std::move(cues); }
    bool cuesDropped() const { return cuesDropped_; }

    Status write(const uint8_t* bytes, uint32_t count) {
        if (!open()) return vorahost::kHostStatus_CannotOpen;
        const size_t frameBytes = static_cast<size_t>(layout_.bytes) * static_cast<size_t>(channels_);
        // Whole frames go straight from the delivered bytes; a frame split between deliveries
        // waits in `pending_` for its rest.
        if (!pending_.empty()) {
            size_t need = frameBytes - pending_.size() % frameBytes;
            size_t take = std::min<size_t>(need, count);
            pending_.insert(pending_.end(), bytes, bytes + take);
            bytes += take;
            count -= static_cast<uint32_t>(take);
            if (pending_.size() % frameBytes == 0) {
                Status status = writeFrames(pending_.data(), pending_.size() / frameBytes);
                pending_.clear();
                if (status != kVoraStatus_Ok) return status;
            }
        }
        const size_t frames = count / frameBytes;
        Status status = writeFrames(bytes, frames);
        if (status != kVoraStatus_Ok) return status;
        pending_.insert(pending_.end(), bytes + frames * frameBytes, bytes + count);
        return kVoraStatus_Ok;
    }

    // Opens (an empty sound still gets a file) and closes; false with libsndfile's reason.
    bool finish(std::string* why) {
        if (!open()) {
            *why = error_;
            return false;
        }
        return close(why);
    }
    uint64_t framesWritten() const { return framesWritten_; }
    // Why opening or writing the file failed; empty while nothing failed.
    const std::string& failure() const { return error_; }

private:
    // 16-bit samples (the decoder's and the common uncompressed case) go to libsndfile as they
    // are; other sizes are widened to 32 bits.
    Status writeFrames(const uint8_t* bytes, size_t frames) {
        if (frames == 0) return kVoraStatus_Ok;
        const size_t count = frames * static_cast<size_t>(channels_);
        sf_count_t written;
        errno = 0;
        if (layout_.bytes == 2) {
            shorts_.resize(count);
            const int high = layout_.bigEndian ? 0 : 1;
            for (size_t i = 0; i < count; ++i)
                shorts_[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i + high] << 8 | bytes[2 * i + 1 - high]));
            written = sf_writef_short(file_, shorts_.data(), static_cast<sf_count_t>(frames));
        } else {
            ints_.resize(count);
            for (size_t i = 0; i < count; ++i) ints_[i] = layout_.sampleAt(bytes + i * static_cast<size_t>(layout_.bytes));
            written = sf_writef_int(file_, ints_.data(), static_cast<sf_count_t>(frames));
        }
        if (written != static_cast<sf_count_t>(frames)) {
            error_ = errno != 0 ? std::strerror(errno) : sf_strerror(file_);
            return vorahost::kHostStatus_IoError;
        }
        framesWritten_ += frames;
        return kVoraStatus_Ok;
    }

    int subtype() const {
        switch (layout_.bytes) {
        case 1: return major_ == SF_FORMAT_WAV || major_ == SF_FORMAT_W64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
        case 3: return SF_FORMAT_PCM_24;
        case 4: return major_ == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32;
        default: return SF_FORMAT_PCM_16;
        }
    }

    bool open() {
        if (file_ != nullptr) return true;
        if (!error_.empty()) return false;
        SF_INFO info{};
        info.samplerate = frameRate_;
        info.channels = channels_;
        info.format = major_ | subtype();
        file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (file_ == nullptr) {
            error_ = sf_strerror(nullptr);
            return false;
        }
        if (!cues_.empty()) {
            // SF_CUES holds 100 points; a larger count needs a larger block of the same layout.
            std::vector<unsigned char> block(sizeof(uint32_t) + cues_.size() * sizeof(SF_CUE_POINT) + sizeof(SF_CUES));
            auto* count = reinterpret_cast<uint32_t*>(block.data());
            *count = static_cast<uint32_t>(cues_.size());
            auto* points = reinterpret_cast<SF_CUE_POINT*>(block.data() + offsetof(SF_CUES, cue_points));
            for (size_t i = 0; i < cues_.size(); ++i) {
                SF_CUE_POINT& point = points[i];
                std::memset(&point, 0, sizeof point);
                point.indx = static_cast<int32_t>(i + 1);
                point.position = cues_[i].frameStart;
                point.fcc_chunk = 0x61746164;  // "data"
                point.sample_offset = cues_[i].frameStart;
                std::snprintf(point.name, sizeof point.name, "%s", cues_[i].label.c_str());
            }
            if (sf_command(file_, SFC_SET_CUE, block.data(), static_cast<int>(block.size())) != SF_TRUE)
                cuesDropped_ = true;
        }
        return true;
    }

    bool close(std::string* why = nullptr) {
        if (file_ == nullptr) return true;
        int result = sf_close(file_);
        file_ = nullptr;
        if (result != 0 && why != nullptr) *why = sf_error_number(result);
        return result == 0;
    }

    std::string path_;
    int major_;
    SampleLayout layout_;
    int32_t frameRate_;
    int32_t channels_;
    std::vector<vorahost::ReceivedAnchor> cues_;
    bool cuesDropped_ = false;
    SNDFILE* file_ = nullptr;
    std::string error_;
    std::vector<uint8_t> pending_;
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    uint64_t framesWritten_ = 0;
};

// libsndfile writes a WAV file's cue points but not their labels: those go into a LIST chunk of
// type "adtl", one "labl" chunk per cue (its index, then the text), appended after the others,
// with the RIFF size grown to match.
bool appendWavLabels(const std::string& path, const std::vector<vorahost::ReceivedAnchor>& cues, std::string* why) {
    auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> list = {'a', 'd', 't', 'l'};
    for (size_t i = 0; i < cues.size(); ++i) {
        const std::string& text = cues[i].label;
        const uint32_t size = static_cast<uint32_t>(4 + text.size() + 1);
        list.insert(list.end(), {'l', 'a', 'b', 'l'});
        le32(list, size);
        le32(list, static_cast<uint32_t>(i + 1));
        list.insert(list.end(), text.begin(), text.end());
        list.push_back(0);
        if (size % 2 != 0) list.push_back(0);
    }
    std::vector<uint8_t> chunk = {'L', 'I', 'S', 'T'};
    le32(chunk, static_cast<uint32_t>(list.size()));
    chunk.insert(chunk.end(), list.begin(), list.end());

    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    uint8_t head[12];
    bool ok = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
              std::memcmp(head + 8, "WAVE", 4) == 0;
    uint32_t riffSize = ok ? (uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24) : 0;
    // A RIFF file's chunks are word-aligned: an odd-sized body ends with a pad byte.
    uint32_t end = 8 + riffSize;
    if (ok) ok = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == static_cast<long>(end) && end % 2 == 0;
    if (ok) ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    if (ok) {
        riffSize += static_cast<uint32_t>(chunk.size());
        uint8_t size[4] = {uint8_t(riffSize), uint8_t(riffSize >> 8), uint8_t(riffSize >> 16), uint8_t(riffSize >> 24)};
        ok = std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
    }
    // A FILE that failed to write may drop its buffer and still close cleanly: its error flag tells.
    if (std::ferror(file)) ok = false;
    if (std::fclose(file) != 0) ok = false;
    if (!ok) *why = "cannot add the cue labels";
    return ok;
}

// What the command line asks.
struct ImportRequest {
    std::optional<Position> from;
    std::optional<Position> to;
    int progressFd = -1;
    bool noClobber = false;
    bool help = false;
    std::vector<std::string> files;
};

// What an import will do, checked against the file: the span in sample frames, the output
// (checked, and waiting for its content) and its format, and the cue points that fall into the
// span.
struct ImportPlan {
    ImportPlan(const std::string& input, const std::string& outputName) : opened(input), output(outputName) {}
    OpenedRux opened;
    OutputFile output;
    int major = 0;
    SampleLayout layout;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t bytesPerFrame = 0;
    std::vector<vorahost::ReceivedAnchor> cues;
};

// What the run left to report.
struct ImportOutcome {
    bool cuesDropped = false;
};

// False after a message: a usage error.
bool parseImportRequest(const std::vector<std::string>& args, ImportRequest* request) {
    return parseOptions("import", args, "nh", kLongOptions, [&](int code, const char* argument) {
        std::string why;
        switch (code) {
        case 'h': request->help = true; return true;
        case 'n': request->noClobber = true; return true;
        case kOptFrom:
        case kOptTo: {
            std::optional<Position> position = parsePosition(argument, false, &why);
            if (!position) {
                error(std::string(code == kOptFrom ? "--from" : "--to") + ": " + why);
                return false;
            }
            (code == kOptFrom ? request->from : request->to) = position;
            return true;
        }
        case kOptProgress: {
            std::optional<int> fd = parseDescriptor(argument);
            request->progressFd = fd.value_or(-1);
            return fd.has_value();
        }
        default: return false;
        }
    }, &request->files);
}

// The output format, the header's sound and the span, checked before anything is written.
ExitStatus planImport(const GlobalOptions& global, const ImportRequest& request, ImportPlan* plan) {
    const std::string& outputName = request.files[1];
    plan->major = majorFormatFor(outputName);
    if (plan->major == 0) {
        error("import: " + outputName + ": unknown output format (use .wav, .aiff, .flac, .caf, .au or .w64)");
        return kExitUsage;
    }
    if (ExitStatus refused = plan->output.create({{request.files[0]}, request.noClobber, request.progressFd});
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
    auto frameOf = [&](const char* option, const std::optional<Position>& position, uint64_t otherwise, uint64_t* frame) {
        std::optional<uint64_t> inSound = position ? position->frameInSound(rate, frameCount) : otherwise;
        if (!inSound)
            error(std::string("import: ") + option + " " + position->text + " lies past the end of the sound (" +
                  std::to_string(frameCount) + " frames at " + std::to_string(rate) + " Hz)");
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
        const uint64_t needed = plan->last * static_cast<uint64_t>(format.bytesPerFrame);
        if (format.dataLength < 0 || static_cast<uint64_t>(format.dataLength) < needed) {
            error(inputName + ": the sound data ends before the header's frame count (" +
                  std::to_string(format.dataLength < 0 ? 0 : format.dataLength) + " of " + std::to_string(needed) +
                  " bytes): the file is truncated");
            return kExitFailure;
        }
    }
    plan->bytesPerFrame = static_cast<uint64_t>(plan->layout.bytes) * static_cast<uint64_t>(format.channelCount);
    uint64_t spanEnd = 0;
    if (__builtin_mul_overflow(plan->last, plan->bytesPerFrame, &spanEnd) || spanEnd > UINT32_MAX) {
        error(inputName + ": the sound is too long for this host (over 4 GiB of samples)");
        return kExitFailure;
    }
    for (const vorahost::ReceivedAnchor& anchor : look.anchors)
        if (anchor.frameStart >= plan->first && anchor.frameStart < std::max(plan->last, plan->first + 1))
            plan->cues.push_back({static_cast<uint32_t>(anchor.frameStart - plan->first), anchor.label});
    return kExitOk;
}

// Decodes the span through the plug-in into the output file and puts it in place.
ExitStatus runImport(const GlobalOptions& global, ImportPlan* checked, int progressFd, ImportOutcome* outcome) {
    const ImportPlan& plan = *checked;
    OutputFile& output = checked->output;
    const InputFile& input = plan.opened.input;
    const SoundFormatRecord& format = plan.opened.look.format;
    std::string why;
    SoundFileSink sink(output.workPath(), plan.major, plan.layout, format.frameRate, format.channelCount);
    sink.setCues(plan.cues);

    verbose(global, std::string(plan.opened.look.compressed() ? "decoding MPEG audio" : "copying samples") +
                        ", frames " + std::to_string(plan.first) + " to " + std::to_string(plan.last));
    Progress progress("import", global.verbosity, progressFd);
    const uint64_t bytesPerFrame = plan.bytesPerFrame;
    const uint64_t spanFrames = plan.last - plan.first;
    const uint64_t spanBytes = spanFrames * bytesPerFrame;
    uint64_t delivered = 0;
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);  // taken from the look already
    receptor->setReadRange(static_cast<uint32_t>(plan.first * bytesPerFrame),
                           static_cast<uint32_t>(plan.last * bytesPerFrame));
    receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) {
        delivered += count;
        progress.update(delivered / bytesPerFrame, spanFrames);
        return sink.write(bytes, count);
    });
    Status status = readThroughPlugin(*plan.opened.session, input.path(), receptor.get());
    progress.finish();
    if (!sink.failure().empty()) {
        output.reportWriteFailure(sink.failure());
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        reportReadFailure(input.name(), status);
        return kExitFailure;
    }
    if (const vorahost::DecompressStreamStats* stats = vorahost::decompressStreamStats(receptor->stream());
        stats != nullptr && stats->silentBytes != 0) {
        error(input.name() + ": the MPEG data ends " + std::to_string(stats->silentBytes / bytesPerFrame) +
              " frames before the header's frame count: the file is truncated");
        return kExitFailure;
    }
    if (delivered != spanBytes) {
        error(input.name() + ": the reader delivered " + std::to_string(delivered) + " bytes of the " +
              std::to_string(spanBytes) + " asked for");
        return kExitFailure;
    }
    if (!sink.finish(&why) || (plan.major == SF_FORMAT_WAV && !plan.cues.empty() && !sink.cuesDropped() &&
                               !appendWavLabels(output.workPath(), plan.cues, &why))) {
        output.reportWriteFailure(why);
        return kExitFailure;
    }
    if (!output.commit()) return kExitFailure;
    outcome->cuesDropped = sink.cuesDropped();
    return kExitOk;
}

// The summary on standard error (none for standard output, which holds the sound).
void reportImport(const GlobalOptions& global, const ImportPlan& plan, const ImportOutcome& outcome) {
    const SoundFormatRecord& format = plan.opened.look.format;
    const size_t cueCount = plan.cues.size();
    if (outcome.cuesDropped && global.verbosity > 0)
        std::fprintf(stderr, "ruxtool: %s: this format keeps no cue points; %zu anchor%s not written\n",
                     plan.output.name().c_str(), cueCount, cueCount == 1 ? "" : "s");
    if (global.verbosity > 0 && !plan.output.toStandardOutput())
        std::fprintf(stderr, "%s -> %s: %llu frames at %d Hz, %d channel%s, %zu cue point%s\n",
                     plan.opened.input.name().c_str(), plan.output.name().c_str(),
                     static_cast<unsigned long long>(plan.last - plan.first), format.frameRate, format.channelCount,
                     format.channelCount == 1 ? "" : "s", outcome.cuesDropped ? 0 : cueCount, cueCount == 1 ? "" : "s");
}

}  // namespace

int runImportCommand(const GlobalOptions& global, const std::vector<std::string>& args) {
    ImportRequest request;
    if (!parseImportRequest(args, &request)) return kExitUsage;
    if (request.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (request.files.size() != 2) {
        error("import: needs IN.rux and OUT (see ruxtool import --help)");
        return kExitUsage;
    }
    ImportPlan plan(request.files[0], request.files[1]);
    if (ExitStatus planned = planImport(global, request, &plan); planned != kExitOk) return planned;
    ImportOutcome outcome;
    if (ExitStatus ran = runImport(global, &plan, request.progressFd, &outcome); ran != kExitOk) return ran;
    reportImport(global, plan, outcome);
    return kExitOk;
}

}  // namespace ruxtool
