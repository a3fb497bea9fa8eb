// ruxtool waveform: the request is parsed, then checked against the file's header into a plan
// (the span planner's span, the picture's frame), the span is decoded into the envelope (a sound
// sink) as `import` decodes it, the picture drawn, and moved into place.
#include "tools/ruxtool/waveform_request.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "host/decompress_stream.h"
#include "host/host_status.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/safe_text.h"
#include "tools/ruxtool/span_decode.h"
#include "tools/ruxtool/span_plan.h"

namespace ruxtool {
namespace {

// A frame of the envelope builder holds at most this many channels of 4 bytes.
constexpr int32_t kMaximumChannels = 64;

// What the waveform will draw, checked against the file: the span, and the picture's frame
// (size, span, marks).
struct WaveformPlan {
    explicit WaveformPlan(const std::string& input) : source(input) {}
    RuxSource source;
    SpanPlan span;
    WaveformPicture picture;  // everything but the envelope, which the run fills
    std::vector<std::string> notes;  // the decode's (said as it began, unless -q)
};

// Folds delivered sample bytes into the lowest and highest sample per column.
class EnvelopeBuilder final : public SoundSink {
public:
    EnvelopeBuilder(const std::string& input, WaveformPicture* picture) : input_(input), picture_(picture) {
        picture_->low.assign(static_cast<size_t>(picture_->width), 1.0f);
        picture_->high.assign(static_cast<size_t>(picture_->width), -1.0f);
    }

    // A frame of at most kMaximumChannels samples of at most 4 bytes.
    bool start(const DeliveredSound& sound, std::string* refusal) override {
        if (sound.channels <= 0 || sound.channels > kMaximumChannels) {
            *refusal = input_ + ": " + std::to_string(sound.channels) + " channels are more than a waveform shows";
            return false;
        }
        layout_ = sound.layout;
        frameBytes_ = static_cast<uint32_t>(sound.frameBytes());
        return true;
    }

    Status flow(const uint8_t* bytes, uint32_t count) override {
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
    void stop() override {
        for (size_t x = 0; x < picture_->low.size(); ++x) {
            if (picture_->low[x] <= picture_->high[x]) continue;
            picture_->low[x] = x > 0 ? picture_->low[x - 1] : 0.0f;
            picture_->high[x] = x > 0 ? picture_->high[x - 1] : 0.0f;
        }
    }

private:
    const std::string& input_;
    WaveformPicture* picture_;
    SampleLayout layout_;
    uint32_t frameBytes_ = 0;
    uint8_t pending_[4 * kMaximumChannels] = {};
    uint32_t pendingBytes_ = 0;
    uint64_t frames_ = 0;
};

// The request checked against what the file holds, before anything is decoded or written.
ExitStatus planWaveform(const GlobalOptions& global, const WaveformRequest& request, WaveformPlan* plan) {
    if (!plan->source.open(global)) return kExitFailure;
    if (ExitStatus planned = planSpan(plan->source, {"waveform", request.span}, &plan->span); planned != kExitOk)
        return planned;
    const SpanPlan& span = plan->span;
    for (const std::string& warning : span.warnings) notice(global, warning);
    // A picture needs a frame to draw.
    if (plan->source.look.format.frameCount == 0) {
        error(plan->source.name() + ": the sound is empty: there is nothing to draw");
        return kExitFailure;
    }
    if (span.frames() == 0) {
        error("waveform: the span is empty (frames " + std::to_string(span.first) + " to " + std::to_string(span.last) +
              "): there is nothing to draw");
        return kExitUsage;
    }
    WaveformPicture& picture = plan->picture;
    picture.width = request.width;
    picture.height = request.height;
    picture.firstFrame = span.first;
    picture.lastFrame = span.last;
    picture.frameRate = span.frameRate;
    for (const vorahost::ReceivedAnchor& anchor : span.anchors) picture.marks.push_back({anchor.frameStart, anchor.label});
    layOutLabels(&picture);
    // Labels too close together to show whole are said, with where to read them whole.
    size_t shortened = 0, hidden = 0;
    for (size_t i = 0; i < picture.marks.size(); ++i) {
        if (picture.labels[i].row < 0) ++hidden;
        else if (picture.labels[i].shown != pictureText(picture.marks[i].label)) ++shortened;
    }
    if (shortened + hidden > 0)
        notice(global, "waveform: " + plan->source.name() + ": " + std::to_string(shortened) + " of " +
                           std::to_string(picture.marks.size()) + " labels shortened and " + std::to_string(hidden) +
                           " not drawn, for want of room (waveform --json lists them whole)");
    return kExitOk;
}

// Decodes the span through the plug-in into the envelope, draws the picture and puts it in place.
ExitStatus runWaveform(const GlobalOptions& global, const WaveformRequest& request, WaveformPlan* plan) {
    const SpanPlan& span = plan->span;
    verbose(global, std::string(plan->source.look.compressed() ? "decoding MPEG audio" : "reading samples") +
                        ", frames " + std::to_string(span.first) + " to " + std::to_string(span.last));
    // The output is checked (and its temporary file made) before the decode, so that a picture
    // that cannot be written costs no decoding.
    OutputFile output(request.output);
    if (ExitStatus refused = output.create({{plan->source.input.name()}, request.noClobber}); refused != kExitOk)
        return refused;
    EnvelopeBuilder envelope(plan->source.name(), &plan->picture);
    Progress progress("waveform", global.verbosity, -1);
    SpanDecode decode{span.first, span.last, span.layout, request.salvage};
    decode.tellsNotes = global.verbosity > 0;
    decode.progress = &progress;
    const ExitStatus decoded = decodeSpan(plan->source, decode, envelope, nullptr, &plan->notes);
    progress.finish();
    if (decoded != kExitOk) return decoded;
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
            .value("fromFrame", plan.span.first)
            .value("toFrame", plan.span.last)
            .value("laneTop", picture.laneTop())
            .beginArray("marks");
        for (size_t i = 0; i < picture.marks.size(); ++i) {
            const WaveformMark& mark = picture.marks[i];
            const LabelPlace& label = picture.labels[i];
            json.beginObject().value("frame", mark.frame).value("label", mark.label).value("column", columnOf(picture, mark.frame));
            if (label.row < 0) json.null("labelRow");
            else json.value("labelRow", label.row);
            json.value("labelShown", label.shown).value("labelLeft", label.left).value("labelRight", label.right).endObject();
        }
        json.endArray().beginArray("warnings");
        for (const std::string& warning : plan.span.warnings) json.value(nullptr, warning);
        for (const std::string& note : plan.notes) json.value(nullptr, note);
        json.endArray().endObject();
        std::fputs(json.text().c_str(), stdout);
    } else if (global.verbosity > 0 && request.output != "-") {
        std::fprintf(stderr, "%s -> %s: %dx%d, %.3f s to %.3f s, %zu anchor mark%s\n",
                     terminalText(plan.source.name()).c_str(), terminalText(request.output).c_str(), picture.width,
                     picture.height,
                     static_cast<double>(plan.span.first) / picture.frameRate,
                     static_cast<double>(plan.span.last) / picture.frameRate, picture.marks.size(),
                     picture.marks.size() == 1 ? "" : "s");
    }
}

}  // namespace

int runWaveformCommand(GlobalOptions global, const std::vector<std::string>& args) {
    WaveformRequest request;
    std::vector<std::string> files;
    if (std::optional<ExitStatus> stop = parseCommand("waveform", waveformOptions(), args, &global, &request, &files))
        return *stop;
    if (ExitStatus taken = takeWaveformFiles(files, &request); taken != kExitOk) return taken;
    WaveformPlan plan(request.input);
    if (ExitStatus planned = planWaveform(global, request, &plan); planned != kExitOk) return planned;
    if (ExitStatus ran = runWaveform(global, request, &plan); ran != kExitOk) return ran;
    reportWaveform(global, request, plan);
    return kExitOk;
}

}  // namespace ruxtool
