/*
 * Decides whether an input's MPEG audio frames can go into a RUX file unchanged, and words what
 * the user is told when they are re-encoded instead. planFrameCopy takes its refusals in order (a
 * container, a failed read, an obstacle in the stream, too great a length) and describes the
 * encoding once all are passed. The two re-encoding functions walk the input afresh, share no
 * state with a plan, and return an empty string when there is nothing to say or the walk fails.
 */
#include "tools/ruxtool/export_copy.h"

#include "host/codecs/convert_stream.h"
#include "host/mpeg/sound_extent.h"
#include "host/mpeg/data_wording.h"
#include "tools/ruxtool/sound_file_kind.h"

namespace ruxtool {
namespace {

// A variable stream gets its mean rate, bits times sample rate over sample frames: 240000 bytes at
// 44100 Hz holding 441000 sample frames (ten seconds) give 192.
std::string kbpsText(const vorahost::MpegFileFrames& frames) {
    if (frames.constantBitRate) return std::to_string(frames.kbps) + " kbit/s";
    const uint64_t bits = frames.audioBytes * 8 * static_cast<uint64_t>(frames.index.sampleRate());
    // No sample frames give a mean of 0 instead of a division by zero.
    const uint64_t mean = frames.soundFrames ? bits / frames.soundFrames / 1000 : 0;
    return "about " + std::to_string(mean) + " kbit/s (variable)";
}

// "MPEG-1 Layer III"
std::string streamName(const vorahost::MpegFrameIndex& index) {
    // Reads the first frame's header, so the index must not be empty: callers rule that out
    // before, through kNoFrames or audioFrames.
    const vorahost::MpegHeaderInfo info = vorahost::describeMpegHeader(index.frame(0).header);
    return std::string(info.version) + " Layer " + (info.layer == 3 ? "III" : info.layer == 2 ? "II" : "I");
}

// Why the frames cannot be copied, as the user reads it; empty when they can.
std::string obstacleText(const std::string& name, const vorahost::MpegFileFrames& frames) {
    const std::string otherwise = ": leave --copy out to re-encode it";
    switch (vorahost::copyObstacle(frames)) {
    case vorahost::MpegCopyObstacle::kNone: return "";
    case vorahost::MpegCopyObstacle::kNoFrames: return name + " holds no MPEG audio frames: --copy needs MPEG audio";
    case vorahost::MpegCopyObstacle::kLayerOne:
        return name + " is " + streamName(frames.index) + ": --copy takes Layer II and III" + otherwise;
    case vorahost::MpegCopyObstacle::kFreeFormat:
        return name + " is free-format MPEG audio, whose frames the plug-in's frame scanner cannot find" + otherwise;
    case vorahost::MpegCopyObstacle::kStreamChanges: {
        const vorahost::MpegStreamEnd& end = frames.index.streamEnd();
        // The position counts from where the walk began, so walkStart turns it into an offset in
        // the file: 2048 and 41800 give byte 43848.
        return name + ": the MPEG audio changes from " + vorahost::mpegStreamName(frames.index.frame(0).header) +
               " to " + vorahost::mpegStreamName(end.header) + " at byte " +
               std::to_string(frames.walkStart + end.position) + ", and a RUX file holds one stream" + otherwise;
    }
    case vorahost::MpegCopyObstacle::kDelayDiffers: {
        // Both in decoded samples before the sound; the tag's less the decoder's own delay.
        const int64_t shift = static_cast<int64_t>(frames.statedStart) - frames.assumedStart;
        const std::string assumed = frames.index.layer() == 3
                                        ? "an encoder delay of " + std::to_string(vorahost::kLameEncoderDelaySamples)
                                        : std::to_string(frames.assumedStart) + " samples of delay in all";
        return name + ": its LAME tag states an encoder delay of " +
               std::to_string(frames.statedStart - vorahost::kLayer3DecoderDelaySamples) +
               " samples, and the import of copied " + streamName(frames.index) + " frames assumes " + assumed +
               ": the copy would play " + std::to_string(shift < 0 ? -shift : shift) + " samples " +
               (shift > 0 ? "late" : "early") + otherwise;
    }
    }
    // The switch has no default: a new obstacle needs its own case, because planFrameCopy takes
    // the empty text returned here as leave to copy.
    return "";
}

}  // namespace

ExitStatus planFrameCopy(const InputFile& input, FrameCopyPlan* plan) {
    const std::string& name = input.name();
    if (const std::string container = containerOf(input.path()); !container.empty()) {
        error(name + " is " + container + ": --copy needs MPEG audio");
        return kExitUsage;
    }
    // Set before the read and left in place when a later step refuses, so the exit status, not
    // this pointer, tells whether the plan can be used.
    plan->copy = std::make_shared<vorahost::MpegFrameCopy>();
    Status status = vorahost::prepareMpegFrameCopy(input.path(), plan->copy.get());
    if (status != kVoraStatus_Ok) {
        error("reading " + name, status);
        return kExitFailure;
    }
    const vorahost::MpegFileFrames& frames = plan->copy->frames;
    if (const std::string why = obstacleText(name, frames); !why.empty()) {
        error(why);
        return kExitUsage;
    }
    constexpr auto kMax = static_cast<uint64_t>(vorahost::kMaxConvertedLength);
    // Bytes and sample frames are limited separately, and either one over the limit refuses the
    // file.
    if (frames.audioBytes > kMax || frames.soundFrames > kMax) {
        error(name + ": " + std::to_string(frames.soundFrames) + " sample frames in " + std::to_string(frames.audioBytes) +
              " bytes of MPEG audio; a RUX file holds at most " + std::to_string(kMax) + " of either");
        return kExitFailure;
    }
    plan->encoding = streamName(frames.index) + " at " + kbpsText(frames) + ", its frames copied";
    return kExitOk;
}

std::string reencodingNotice(const InputFile& input, const std::string& outputEncoding) {
    if (!containerOf(input.path()).empty()) return "";
    vorahost::MpegFileFrames frames;
    // A failed walk is silent here: the notice is extra information, not a reason to stop an
    // export.
    if (vorahost::walkMpegFile(input.path(), &frames) != kVoraStatus_Ok || frames.audioFrames == 0) return "";
    return streamName(frames.index) + " at " + kbpsText(frames) + ", re-encoded as " + outputEncoding +
           " (--copy keeps its frames as they are)";
}

std::string reencodingShortfall(const InputFile& input, int64_t decodedFrames) {
    if (!containerOf(input.path()).empty()) return "";
    vorahost::MpegFileFrames frames;
    if (vorahost::walkMpegFile(input.path(), &frames) != kVoraStatus_Ok || frames.audioFrames == 0) return "";
    // An estimate may pass the last frame, or fall short of it by the decoder's delay and the
    // padding a frame holds (a frame of samples each): only a shortfall past that loses sound.
    const uint64_t slack = 2 * static_cast<uint64_t>(frames.index.samplesPerFrame());
    // With 1152 samples a frame the slack is 2304: of 1000000 sample frames, 997696 decoded pass
    // and 997695 are reported. The negative test comes first because the cast would turn -1 into a
    // huge unsigned number.
    if (decodedFrames < 0 || static_cast<uint64_t>(decodedFrames) + slack >= frames.soundFrames) return "";
    return input.name() + ": libsndfile would decode " + std::to_string(decodedFrames) + " of the " +
           std::to_string(frames.soundFrames) + " sample frames its MPEG frames hold (it estimates the length of a file " +
           "without an Xing or Info frame); --copy keeps every frame";
}

}  // namespace ruxtool
