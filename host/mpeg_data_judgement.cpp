/*
 * Compares the header's frame count, rate and channels with what the frame index and the stream
 * facts say, and turns each difference into readable text without decoding audio. Differences that
 * still let the output be delivered become notes; one that keeps the header's length from being
 * delivered in place becomes the shortfall. The steps run in order: format notes, then damaged
 * places, then the length comparison, which uses the sound count that the salvage step may have
 * raised. Unsalvaged damage ends the judgement before any length is compared.
 */
#include "host/mpeg_data_judgement.h"

#include <cstdio>

namespace vorahost {
namespace {

std::string channelWord(int32_t channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

}  // namespace

// The validity check has to come before the layer name is looked up: a valid header has layer 1 to
// 3, which index the table directly, with entry 0 only a filler.
std::string describeMpegStream(uint32_t header) {
    const MpegHeaderInfo info = describeMpegHeader(header);
    if (!info.valid) return "no MPEG frame";
    const char* layers[] = {"", "I", "II", "III"};
    return std::string(info.version) + " Layer " + layers[info.layer] + ", " + std::to_string(info.sampleRate) +
           " Hz, " + (info.channels == 1 ? "mono" : "stereo") + (info.freeFormat ? ", free format" : "");
}

// The facts must carry an index, since the pointer is dereferenced unchecked. A zero or negative
// header count is taken as 0, so the unsigned arithmetic below never starts from a wrapped value.
MpegDataJudgement judgeMpegData(const SoundFormatRecord& header, const DecompressStreamFacts& facts, bool salvage) {
    MpegDataJudgement judgement;
    const MpegFrameIndex& index = *facts.index;
    judgement.headerFrames = header.frameCount > 0 ? static_cast<uint64_t>(header.frameCount) : 0;
    judgement.soundFrames = facts.extent.soundSamples;
    judgement.frameSamples = index.samplesPerFrame();

    // At most one channel note is written: a mode change within the stream takes precedence over a
    // mismatch with the header.
    if (index.channelsChange())
        judgement.notes.push_back("the channel mode changes within the stream (" + std::to_string(index.monoFrames()) +
                                  " mono and " + std::to_string(index.frameCount() - index.monoFrames()) +
                                  " stereo frames): decoded as " + channelWord(facts.channels) + " throughout");
    else if (header.channelCount != facts.channels)
        judgement.notes.push_back("the header says " + channelWord(header.channelCount) + " but the frames hold " +
                                  channelWord(facts.channels) + ": the output has " + channelWord(facts.channels));
    if (header.frameRate != index.sampleRate())
        judgement.notes.push_back("the header says " + std::to_string(header.frameRate) + " Hz but the frames are " +
                                  std::to_string(index.sampleRate()) + " Hz: the output is at " +
                                  std::to_string(index.sampleRate()) + " Hz");

    // Takes a position in decoded samples and gives its time in the output, so the codec delay
    // comes off first, clamped at zero. With a delay of 1105 at 44100 Hz, decoded sample 45205 is
    // at 1.000 s.
    const auto timeOf = [&](uint64_t decodedSamples) {
        const uint64_t sound = decodedSamples > facts.extent.delaySamples ? decodedSamples - facts.extent.delaySamples : 0;
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", index.sampleRate() > 0 ? static_cast<double>(sound) / index.sampleRate() : 0.0);
        return std::string(text);
    };
    // Takes a length, not a position, so no delay is subtracted: 1152 samples at 44100 Hz are
    // 0.026 s.
    const auto lengthOf = [&](uint64_t samples) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", index.sampleRate() > 0 ? static_cast<double>(samples) / index.sampleRate() : 0.0);
        return std::string(text);
    };
    const uint32_t spf = index.samplesPerFrame();
    if (!facts.salvage.empty()) {
        // Salvaged: every damaged place is silence in its slot; the sound after it stays in place.
        for (const SalvageStretch& stretch : facts.salvage) {
            if (stretch.lostFrames == 0) continue;
            // In the output, which begins after the codec delay.
            const uint64_t at = (stretch.firstSlot + stretch.frames) * spf, end = at + stretch.lostFrames * spf;
            const uint64_t delay = facts.extent.delaySamples;
            // Both ends are clamped to the delay before subtracting, so only silence that reaches
            // the output counts. One lost slot of 1152 samples at the very start, with a delay of
            // 1105, gives 47 samples.
            const uint64_t silent = (end > delay ? end - delay : 0) - (at > delay ? at - delay : 0);
            judgement.notes.push_back("filled " + lengthOf(silent) + " of silence at " + timeOf(at) +
                                      " (" + std::to_string(stretch.lostFrames) + " damaged frames" +
                                      (&stretch == &facts.salvage.back() ? ")"
                                                                         : "; the frame after it is decoded afresh, "
                                                                           "without the overlap of the one before)"));
        }
        // The slots past the index's own frames (some of a place's slots are frames of the index
        // that lost their main data).
        const SalvageStretch& last = facts.salvage.back();
        // Lost slots can include indexed frames, so adding up lostFrames would count those twice.
        // Instead the total slots of the plan less the indexed frames are added: 102 slots for 100
        // frames add 2 frames' samples.
        judgement.soundFrames += (last.firstSlot + last.frames + last.lostFrames - index.frameCount()) * spf;
    } else if (!index.damages().empty()) {
        // Damaged frames are skipped by the decoder, which moves everything after them earlier.
        const MpegDamage& first = index.damages().front();
        judgement.shortfall = "the MPEG data is damaged: " + std::to_string(first.bytes) + " bytes at byte " +
                              std::to_string(first.position) + " of the data (after frame " +
                              std::to_string(first.framesBefore) + ", near " +
                              timeOf(static_cast<uint64_t>(first.framesBefore) * spf) +
                              ") are no frames, and the decoder would move the sound after them earlier";
        if (index.damageCount() > 1)
            judgement.shortfall += ", and " + std::to_string(index.damageCount() - 1) + " more place" +
                                   (index.damageCount() == 2 ? "" : "s");
        judgement.damaged = true;
        return judgement;
    }
    // More than an encoder's padding past the header's count (LAME's runs to 1152 + 47 samples
    // in untagged streams): the header misstates the sound, which ends at the header's count.
    if (judgement.soundFrames >= judgement.headerFrames + 2 * static_cast<uint64_t>(spf)) {
        const uint64_t beyond = judgement.soundFrames - judgement.headerFrames;
        judgement.notes.push_back("the header states " + std::to_string(judgement.headerFrames) +
                                  " sample frames but the MPEG frames hold " + std::to_string(judgement.soundFrames) +
                                  ": the sound ends at the header's count, and the last " + std::to_string(beyond) +
                                  " (" + lengthOf(beyond) + ") are not decoded");
    }
    if (judgement.soundFrames >= judgement.headerFrames) return judgement;
    const uint64_t missing = judgement.headerFrames - judgement.soundFrames;
    const std::string held = "the MPEG frames hold " + std::to_string(judgement.soundFrames) + " of the header's " +
                             std::to_string(judgement.headerFrames) + " sample frames";
    // The comparison is strict: with 1152 samples a frame, 1151 missing are a note, while 1152 are
    // a shortfall unless salvaging.
    if (missing < judgement.frameSamples || salvage) {
        judgement.notes.push_back(held + ": the last " + std::to_string(missing) + " are silence" +
                                  (missing < judgement.frameSamples ? "" : " (" + lengthOf(missing) + ", salvaged)"));
        return judgement;
    }
    // The index tells a stream that changes format partway from one that simply runs out, and only
    // the latter is called truncated.
    const MpegStreamEnd& end = index.streamEnd();
    if (end.early)
        judgement.shortfall = held + ", and then the stream changes to " + describeMpegStream(end.header) +
                              " at byte " + std::to_string(end.position) + " of the data (after frame " +
                              std::to_string(index.frameCount()) + "), where the decoder stops";
    else
        judgement.shortfall = held + " (" + std::to_string(missing) + " missing): the file is truncated";
    return judgement;
}

}  // namespace vorahost
