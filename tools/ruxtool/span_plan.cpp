#include "tools/ruxtool/span_plan.h"

#include <algorithm>
#include <cstdio>

namespace ruxtool {
namespace {

bool playable(const RuxLook& look) {
    const SoundFormatRecord& format = look.format;
    return format.frameRate > 0 && format.channelCount > 0 && format.frameCount >= 0 &&
           (look.compressed() || (format.bytesPerSample >= 1 && format.bytesPerSample <= 4));
}

// "3.000 s, 66150 frames"
std::string lengthText(uint64_t frames, uint32_t rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s, %llu frames", static_cast<double>(frames) / rate,
                  static_cast<unsigned long long>(frames));
    return text;
}

}  // namespace

std::string pastTheEnd(const std::string& command, const std::string& what, const std::string& file,
                       const std::string& length, const std::string& text) {
    return command + ": " + what + " lies past the end of " + file + " (" + length + "): " + text;
}

ExitStatus planSpan(const RuxSource& source, const SpanRequest& request, SpanPlan* plan) {
    const RuxLook& look = source.look;
    const SoundFormatRecord& format = look.format;
    if (!playable(look)) {
        error(source.name() + ": the header describes no playable sound (frame rate " + std::to_string(format.frameRate) +
              ", " + std::to_string(format.channelCount) + " channels, " + std::to_string(format.bytesPerSample) +
              " bytes per sample)");
        return kExitFailure;
    }
    const uint64_t frameCount = static_cast<uint64_t>(format.frameCount);
    plan->frameRate = static_cast<uint32_t>(format.frameRate);
    // Nothing wraps into the sound: a position too far to count lies past its end too.
    auto frameOf = [&](const char* option, const std::optional<Position>& position, uint64_t otherwise, uint64_t* frame) {
        std::optional<uint64_t> inSound = position ? position->frameInSound(plan->frameRate, frameCount) : otherwise;
        if (!inSound)
            error(pastTheEnd(request.command, option, source.name(), lengthText(frameCount, plan->frameRate), position->text));
        *frame = inSound.value_or(0);
        return inSound.has_value();
    };
    if (!frameOf("--from", request.from, 0, &plan->first) || !frameOf("--to", request.to, frameCount, &plan->last))
        return kExitUsage;
    if (plan->last < plan->first) {
        error(std::string(request.command) + ": --to lies before --from");
        return kExitUsage;
    }
    plan->layout = deliveredLayout(look);
    if (!look.compressed()) {
        if (std::string shortfall = pcmShortfall(source, plan->last); !shortfall.empty()) {
            error(source.name() + ": " + shortfall);
            return kExitFailure;
        }
    }
    for (const vorahost::ReceivedAnchor& anchor : look.anchors)
        if (anchor.frameStart >= plan->first && anchor.frameStart < std::max(plan->last, plan->first + 1))
            plan->anchors.push_back(anchor);
    return kExitOk;
}

}  // namespace ruxtool
