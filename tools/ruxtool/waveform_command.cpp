// ruxtool waveform: the request is parsed, then checked against the file's header into a plan
// (the span in frames), the span is decoded through the plug-in's reader as `import` decodes it,
// its envelope drawn, and the picture moved into place.
#include "tools/ruxtool/waveform_command.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "host/decompress_stream.h"
#include "host/host_status.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/sample_layout.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool waveform [OPTIONS] IN.rux OUT.png|OUT.svg\n"
    "\n"
    "Draws the decoded sound of IN.rux (decoded through the plug-in's reader, as import does)\n"
    "as a picture: the envelope of all channels across the whole width, each anchor as a red\n"
    "mark with its label, and a time axis. The extension of OUT chooses PNG or SVG; '-' writes\n"
    "PNG to standard output.\n"
    "\n"
    "Options:\n"
    "      --from TIME    start at TIME: [[hh:]mm:]ss[.frac], or NNNs sample frames\n"
    "      --to TIME      end at TIME (default: the end of the sound)\n"
    "      --size WxH     the picture's size in pixels (default 1200x300)\n"
    "      --json         the summary as JSON on standard output: the span, the size, and each\n"
    "                     anchor mark with its column\n"
    "  -n, --no-clobber   refuse to replace an existing output file\n"
    "  -h, --help         this text\n";

enum LongOnly { kOptFrom = 1000, kOptTo, kOptSize, kOptJson };
const option kLongOptions[] = {{"from", required_argument, nullptr, kOptFrom},
                               {"to", required_argument, nullptr, kOptTo},
                               {"size", required_argument, nullptr, kOptSize},
                               {"json", no_argument, nullptr, kOptJson},
                               {"no-clobber", no_argument, nullptr, 'n'},
                               {"help", no_argument, nullptr, 'h'},
                               {nullptr, 0, nullptr, 0}};

// A frame of the envelope builder holds at most this many channels of 4 bytes.
constexpr int32_t kMaximumChannels = 64;
constexpr int kMinimumWidth = 64, kMaximumWidth = 16384;
constexpr int kMinimumHeight = kLabelStripHeight + kAxisStripHeight + 8, kMaximumHeight = 8192;

std::optional<PictureKind> kindFor(const std::string& name) {
    if (name == "-") return PictureKind::Png;
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == "png") return PictureKind::Png;
    if (extension == "svg") return PictureKind::Svg;
    return std::nullopt;
}

// What the waveform will draw, checked against the file: the span in frames of the sound, how
// the delivered bytes hold their samples, and the picture's frame (size, span, marks).
struct WaveformPlan {
    explicit WaveformPlan(const std::string& input) : source(input) {}
    RuxSource source;
    uint64_t first = 0;
    uint64_t last = 0;
    SampleLayout layout;
    WaveformPicture picture;  // everything but the envelope, which the run fills
};

// Folds delivered sample bytes into the lowest and highest sample per column.
class EnvelopeBuilder {
public:
    EnvelopeBuilder(WaveformPicture* picture, SampleLayout layout) : picture_(picture), layout_(layout) {
        picture_->low.assign(static_cast<size_t>(picture_->width), 1.0f);
        picture_->high.assign(static_cast<size_t>(picture_->width), -1.0f);
    }
    // The delivered frame's size, known once the reader hands over the stream; at most
    // 4 x kMaximumChannels bytes.
    void setFrameBytes(uint32_t frameBytes) { frameBytes_ = frameBytes; }

    Status add(const uint8_t* bytes, uint32_t count) {
        if (frameBytes_ == 0 || frameBytes_ > sizeof pending_) return vorahost::kHostStatus_BadArgument;
        for (uint32_t i = 0; i < count; ++i) {
            pending_[pendingBytes_++] = bytes[i];
            if (pendingBytes_ % static_cast<uint32_t>(layout_.bytes) == 0) {
                const float sample = static_cast<float>(layout_.sampleAt(pending_ + pendingBytes_ - layout_.bytes) / 2147483648.0);
                const size_t column = static_cast<size_t>(columnOf(*picture_, picture_->firstFrame + frames_));
                picture_->low[column] = std::min(picture_->low[column], sample);
                picture_->high[column] = std::max(picture_->high[column], sample);
            }
            if (pendingBytes_ == frameBytes_) {
                pendingBytes_ = 0;
                ++frames_;
            }
        }
        return kVoraStatus_Ok;
    }

    // Columns that no frame fell into (a span narrower than the picture) take their left
    // neighbour's values.
    void finish() {
        for (size_t x = 0; x < picture_->low.size(); ++x) {
            if (picture_->low[x] <= picture_->high[x]) continue;
            picture_->low[x] = x > 0 ? picture_->low[x - 1] : 0.0f;
            picture_->high[x] = x > 0 ? picture_->high[x - 1] : 0.0f;
        }
    }
    uint64_t frames() const { return frames_; }

private:
    WaveformPicture* picture_;
    SampleLayout layout_;
    uint32_t frameBytes_ = 0;
    // One frame of at most 4 bytes per sample: the channel count is checked against it.
    uint8_t pending_[4 * kMaximumChannels] = {};
    uint32_t pendingBytes_ = 0;
    uint64_t frames_ = 0;
};

// The request checked against what the file holds, before anything is decoded or written.
ExitStatus planWaveform(const GlobalOptions& global, const WaveformRequest& request, WaveformPlan* plan) {
    if (!plan->source.open(global)) return kExitFailure;
    const RuxLook& look = plan->source.look;
    const SoundFormatRecord& format = look.format;
    const std::string& name = plan->source.name();
    if (format.frameRate <= 0 || format.channelCount <= 0 || format.channelCount > kMaximumChannels ||
        format.frameCount < 0 || (!look.compressed() && (format.bytesPerSample < 1 || format.bytesPerSample > 4))) {
        error(name + ": the header describes no playable sound (frame rate " + std::to_string(format.frameRate) + ", " +
              std::to_string(format.channelCount) + " channels, " + std::to_string(format.bytesPerSample) +
              " bytes per sample)");
        return kExitFailure;
    }
    if (format.frameCount == 0) {
        error(name + ": the sound is empty: there is nothing to draw");
        return kExitFailure;
    }
    const uint64_t frameCount = static_cast<uint64_t>(format.frameCount);
    const uint32_t rate = static_cast<uint32_t>(format.frameRate);
    plan->first = request.from ? request.from->toFrames(rate).value_or(std::numeric_limits<uint64_t>::max()) : 0;
    if (plan->first >= frameCount) {
        error("waveform: --from lies past the end of the sound (" + std::to_string(frameCount) + " frames)");
        return kExitUsage;
    }
    // An end past the end of the sound is refused as a start is: nothing is clamped or wraps.
    std::optional<uint64_t> last = request.to ? request.to->frameInSound(rate, frameCount) : frameCount;
    if (!last) {
        error("waveform: --to lies past the end of the sound (" + std::to_string(frameCount) + " frames)");
        return kExitUsage;
    }
    plan->last = *last;
    if (plan->last <= plan->first) {
        error("waveform: --to must lie after --from");
        return kExitUsage;
    }
    plan->layout = deliveredLayout(look);
    if (!look.compressed()) {
        // Uncompressed data that ends before the header's frame count is a damaged file.
        if (std::string shortfall = pcmShortfall(plan->source, plan->last); !shortfall.empty()) {
            error(name + ": " + shortfall);
            return kExitFailure;
        }
    }
    // (For MPEG data the length is judged against what the frames hold, at the delivery.)

    WaveformPicture& picture = plan->picture;
    picture.width = request.width;
    picture.height = request.height;
    picture.firstFrame = plan->first;
    picture.lastFrame = plan->last;
    picture.frameRate = rate;
    for (const vorahost::ReceivedAnchor& anchor : look.anchors)
        if (anchor.frameStart >= plan->first && anchor.frameStart < plan->last)
            picture.marks.push_back({anchor.frameStart, anchor.label});
    return kExitOk;
}

// Decodes the span through the plug-in into the envelope, draws the picture and puts it in place.
ExitStatus runWaveform(const GlobalOptions& global, const WaveformRequest& request, WaveformPlan* plan) {
    const std::string& name = plan->source.name();
    const uint64_t spanFrames = plan->last - plan->first;
    verbose(global, std::string(plan->source.look.compressed() ? "decoding MPEG audio" : "reading samples") +
                        ", frames " + std::to_string(plan->first) + " to " + std::to_string(plan->last));
    // The output is checked (and its temporary file made) before the decode, so that a picture
    // that cannot be written costs no decoding.
    OutputFile output(request.output);
    if (ExitStatus refused = output.create({{plan->source.name()}, request.noClobber}); refused != kExitOk)
        return refused;
    EnvelopeBuilder envelope(&plan->picture, plan->layout);
    Progress progress("waveform", global.verbosity, -1);
    std::string refusal;
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);  // taken from the look already
    // The span is read in the format that the reader delivers (for MPEG data the frames' own,
    // which the header may misstate); MPEG data that cannot give the header's length is refused
    // here, before anything is decoded.
    receptor->setBeforeRead([&](IVoraByteStream* stream) {
        const SoundFormatRecord& sound = receptor->format();
        std::vector<std::string> notes;  // a picture has no room for them
        if (std::string shortfall = mpegShortfall(plan->source, stream, &notes); !shortfall.empty()) {
            refusal = name + ": " + shortfall;
            return vorahost::kHostStatus_Refused;
        }
        if (sound.channelCount <= 0 || sound.channelCount > kMaximumChannels) {
            refusal = name + ": " + std::to_string(sound.channelCount) + " channels are more than a waveform shows";
            return vorahost::kHostStatus_Refused;
        }
        const uint64_t frameBytes = static_cast<uint64_t>(plan->layout.bytes) * static_cast<uint64_t>(sound.channelCount);
        if (plan->last * frameBytes > UINT32_MAX) {
            refusal = name + ": the sound is too long for this host (over 4 GiB of samples)";
            return vorahost::kHostStatus_Refused;
        }
        envelope.setFrameBytes(static_cast<uint32_t>(frameBytes));
        receptor->setReadRange(static_cast<uint32_t>(plan->first * frameBytes), static_cast<uint32_t>(plan->last * frameBytes));
        return kVoraStatus_Ok;
    });
    receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) {
        Status status = envelope.add(bytes, count);
        progress.update(envelope.frames(), spanFrames);
        return status;
    });
    Status status = plan->source.read(receptor.get());
    progress.finish();
    if (!refusal.empty()) {
        error(refusal);
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        reportReadFailure(name, status);
        return kExitFailure;
    }
    if (envelope.frames() != spanFrames) {
        error(name + ": the reader delivered " + std::to_string(envelope.frames()) + " frames of the " +
              std::to_string(spanFrames) + " asked for");
        return kExitFailure;
    }
    envelope.finish();

    std::string why;
    if (!drawWaveform(plan->picture, request.kind, output.workPath(), &why)) {
        output.reportWriteFailure(why);
        return kExitFailure;
    }
    return output.commit() ? kExitOk : kExitFailure;
}

// The summary on standard error (none for standard output, which holds the picture).
void reportWaveform(const GlobalOptions& global, const WaveformRequest& request, const WaveformPlan& plan) {
    const WaveformPicture& picture = plan.picture;
    if (request.json) {
        JsonWriter json;
        json.beginObject()
            .value("input", plan.source.name())
            .value("output", request.output)
            .value("width", picture.width)
            .value("height", picture.height)
            .value("frameRate", picture.frameRate)
            .value("fromFrame", plan.first)
            .value("toFrame", plan.last)
            .beginArray("marks");
        for (const WaveformMark& mark : picture.marks)
            json.beginObject()
                .value("frame", mark.frame)
                .value("label", mark.label)
                .value("column", columnOf(picture, mark.frame))
                .endObject();
        json.endArray().endObject();
        std::fputs(json.text().c_str(), stdout);
    } else if (global.verbosity > 0 && request.output != "-") {
        std::fprintf(stderr, "%s -> %s: %dx%d, %.3f s to %.3f s, %zu anchor mark%s\n",
                     plan.source.name().c_str(), request.output.c_str(), picture.width, picture.height,
                     static_cast<double>(plan.first) / picture.frameRate,
                     static_cast<double>(plan.last) / picture.frameRate, picture.marks.size(),
                     picture.marks.size() == 1 ? "" : "s");
    }
}

}  // namespace

std::optional<std::pair<int, int>> parsePictureSize(const std::string& text, std::string* why) {
    // Digits, 'x', digits: nothing else, and not so many digits that the number could overflow.
    auto number = [](const std::string& digits, int* value) {
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        *value = std::stoi(digits);
        return true;
    };
    const size_t cross = text.find('x');
    int width = 0, height = 0;
    if (cross == std::string::npos || !number(text.substr(0, cross), &width) || !number(text.substr(cross + 1), &height)) {
        *why = "'" + text + "' is not a size WxH in pixels, e.g. 1200x300";
        return std::nullopt;
    }
    if (width < kMinimumWidth || width > kMaximumWidth || height < kMinimumHeight || height > kMaximumHeight) {
        *why = "'" + text + "': the width must lie from " + std::to_string(kMinimumWidth) + " to " +
               std::to_string(kMaximumWidth) + " and the height from " + std::to_string(kMinimumHeight) + " to " +
               std::to_string(kMaximumHeight) + " pixels";
        return std::nullopt;
    }
    return std::make_pair(width, height);
}

int parseWaveformRequest(const std::vector<std::string>& args, GlobalOptions* global, WaveformRequest* request) {
    std::vector<std::string> files;
    bool parsed = parseOptions("waveform", args, "hn", kLongOptions, [&](int code, const char* argument) {
        std::string why;
        switch (code) {
        case 'h': request->help = true; return true;
        case 'n': request->noClobber = true; return true;
        case kOptFrom: return parseSpanBound("--from", argument, &request->from);
        case kOptTo: return parseSpanBound("--to", argument, &request->to);
        case kOptJson: request->json = true; return true;
        case kOptSize: {
            std::optional<std::pair<int, int>> size = parsePictureSize(argument, &why);
            if (!size) {
                error("--size: " + why);
                return false;
            }
            request->width = size->first;
            request->height = size->second;
            return true;
        }
        default: return false;
        }
    }, &files, global);
    if (!parsed) return kExitUsage;
    if (request->help) return kExitOk;
    if (files.size() != 2) {
        error("waveform: needs IN.rux and OUT.png or OUT.svg (see ruxtool waveform --help)");
        return kExitUsage;
    }
    std::optional<PictureKind> kind = kindFor(files[1]);
    if (!kind) {
        error("waveform: " + files[1] + ": unknown picture format (use .png or .svg)");
        return kExitUsage;
    }
    request->input = files[0];
    if (request->json && files[1] == "-") {
        error("waveform: --json writes to standard output, which the picture takes: name an output file");
        return kExitUsage;
    }
    request->output = files[1];
    request->kind = *kind;
    return kExitOk;
}

int runWaveformCommand(GlobalOptions global, const std::vector<std::string>& args) {
    WaveformRequest request;
    if (int status = parseWaveformRequest(args, &global, &request); status != kExitOk) return status;
    if (request.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    WaveformPlan plan(request.input);
    if (ExitStatus planned = planWaveform(global, request, &plan); planned != kExitOk) return planned;
    if (ExitStatus ran = runWaveform(global, request, &plan); ran != kExitOk) return ran;
    reportWaveform(global, request, plan);
    return kExitOk;
}

}  // namespace ruxtool
