#include "tools/ruxtool/span_plan.h"

#include <algorithm>
#include <cstdio>

#include "host/read_refusals.h"

namespace ruxtool {
namespace {

// "3.000 s, 66150 frames"
std::string lengthText(uint64_t frames, uint32_t rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s, %llu frames", static_cast<double>(frames) / rate,
                  static_cast<unsigned long long>(frames));
    return text;
}

// Turns the bounds of a request into frames of one sound, keeping the warnings it has to give.
class SpanPlanner {
public:
    SpanPlanner(const RuxSource& source, const SpanRequest& request, uint32_t rate, uint64_t frameCount)
        : source_(source), request_(request), rate_(rate), frameCount_(frameCount) {}
    // The frame of `position`, counted from `origin` unless it counts back from the end.
    std::optional<uint64_t> frameOf(const char* option, const Position& position, uint64_t origin);
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    std::string length() const { return lengthText(frameCount_, rate_); }
    // "import: --to 20 reaches past the end of chime.rux (3.000 s, 66150 frames)"
    std::string beyond(const char* option, const Position& position, const char* where) const {
        return std::string(request_.command) + ": " + option + " " + position.text + " " + where + " " + source_.name() +
               " (" + length() + ")";
    }

    const RuxSource& source_;
    const SpanRequest& request_;
    uint32_t rate_;
    uint64_t frameCount_;
    std::vector<std::string> warnings_;
};

}  // namespace

std::string pastTheEnd(const std::string& command, const std::string& what, const std::string& file,
                       const std::string& length, const std::string& text) {
    return command + ": " + what + " lies past the end of " + file + " (" + length + "): " + text;
}

// The frame of a position in a sound of `frameCount` frames. Past the end it is the end, and
// counted back past the start the start, each with a warning; nullopt, after one message, for a
// --from past the end, where no span begins.
std::optional<uint64_t> SpanPlanner::frameOf(const char* option, const Position& position, uint64_t origin) {
    const std::optional<uint64_t> distance = position.toFrames(rate_);
    if (position.fromEnd) {
        if (distance && *distance <= frameCount_) return frameCount_ - *distance;
        warnings_.push_back(beyond(option, position, "lies before the start of") + ": using the start");
        return 0;
    }
    uint64_t frame = 0;
    if (distance && !__builtin_add_overflow(origin, *distance, &frame) && frame <= frameCount_) return frame;
    if (std::string(option) == "--from") {
        error(pastTheEnd(request_.command, option, source_.name(), length(), position.text));
        return std::nullopt;
    }
    warnings_.push_back(beyond(option, position, "reaches past the end of") + ": using the end");
    return frameCount_;
}

ExitStatus planSpan(const RuxSource& source, const SpanRequest& request, SpanPlan* plan) {
    const RuxLook& look = source.look;
    const SoundFormatRecord& format = look.format;
    if (format.frameCount < 0) {
        error(source.name() + ": the header's frame count " + std::to_string(source.header.frameCount) +
              " is more than the 2147483647 a RUX file holds (the plug-in reads it as " +
              std::to_string(format.frameCount) + ")");
        return kExitFailure;
    }
    if (const std::string unplayable = vorahost::unplayableFormat(format, look.compressed()); !unplayable.empty()) {
        error(source.name() + ": " + unplayable);
        return kExitFailure;
    }
    // Times count at the rate the sound is decoded at, which the header may misstate.
    plan->frameRate = source.soundRate();
    SpanPlanner planner(source, request, plan->frameRate, static_cast<uint64_t>(format.frameCount));
    const SpanBounds& bounds = request.bounds;
    const std::optional<uint64_t> first = bounds.from ? planner.frameOf("--from", *bounds.from, 0) : 0;
    if (!first) return kExitUsage;
    plan->first = *first;
    plan->last = bounds.to       ? *planner.frameOf("--to", *bounds.to, 0)
                 : bounds.length ? *planner.frameOf("--length", *bounds.length, plan->first)
                                 : static_cast<uint64_t>(format.frameCount);
    if (plan->last < plan->first) {
        error(std::string(request.command) + ": --to lies before --from");
        return kExitUsage;
    }
    plan->warnings = planner.warnings();
    plan->layout = deliveredLayout(look);
    if (!look.compressed()) {
        if (std::string shortfall = pcmShortfall(source, plan->last); !shortfall.empty()) {
            error(source.name() + ": " + shortfall);
            return kExitFailure;
        }
    }
    // Each anchor at its time in the sound's rate. One whose stored frame passes 32 bits lies past
    // the end, wherever the reader's wrapped frame would put it.
    const uint32_t headerRate = static_cast<uint32_t>(format.frameRate);
    const std::vector<uint32_t> times = source.anchorTimes();
    for (size_t i = 0; i < look.anchors.size(); ++i) {
        vorahost::ReceivedAnchor anchor = look.anchors[i];
        if (i < times.size() && storedAnchorFrame(times[i], headerRate) > UINT32_MAX) continue;
        const uint64_t frame = anchorFrameAt(anchor.frameStart, headerRate, plan->frameRate);
        if (frame >= plan->first && frame < std::max(plan->last, plan->first + 1)) {
            anchor.frameStart = static_cast<uint32_t>(frame);
            plan->anchors.push_back(anchor);
        }
    }
    return kExitOk;
}

}  // namespace ruxtool
