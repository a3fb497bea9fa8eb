#include "host/mpeg/data_judgement.h"

namespace vorahost {
namespace {

// Where `decodedSamples` of decoded output lie in the output, which begins after the delay.
uint64_t inOutput(uint64_t decodedSamples, const MpegSoundExtent& extent) {
    return decodedSamples > extent.delaySamples ? decodedSamples - extent.delaySamples : 0;
}

void judgeFormat(const SoundFormatRecord& header, const DecompressStreamFacts& facts, MpegDataJudgement* judgement) {
    const MpegFrameIndex& index = *facts.index;
    judgement->headerChannels = header.channelCount;
    judgement->deliveredChannels = facts.channels;
    judgement->monoFrames = index.monoFrames();
    judgement->stereoFrames = index.frameCount() - index.monoFrames();
    judgement->channelModeChanges = index.channelsChange();
    judgement->channelsDiffer = !index.channelsChange() && header.channelCount != facts.channels;
    judgement->headerRate = header.frameRate;
    judgement->rateDiffers = header.frameRate != index.sampleRate();
}

// Salvaged: every damaged place is silence in its slot; the sound after it stays in place.
void judgeFilledPlaces(const DecompressStreamFacts& facts, MpegDataJudgement* judgement) {
    const uint64_t spf = judgement->frameSamples;
    for (const SalvageStretch& stretch : facts.salvage) {
        if (stretch.lostFrames == 0) continue;
        const uint64_t at = (stretch.firstSlot + stretch.frames) * spf, end = at + stretch.lostFrames * spf;
        MpegFilledPlace place;
        place.at = inOutput(at, facts.extent);
        place.silentFrames = inOutput(end, facts.extent) - place.at;
        place.lostFrames = stretch.lostFrames;
        place.decodedAfresh = &stretch != &facts.salvage.back();
        judgement->filled.push_back(place);
    }
    // The slots past the index's own frames (some of a place's slots are frames of the index
    // that lost their main data).
    const SalvageStretch& last = facts.salvage.back();
    judgement->soundFrames += (last.firstSlot + last.frames + last.lostFrames - facts.index->frameCount()) * spf;
}

// The header's count against what the frames hold, at the end of the sound.
void judgeLength(const MpegFrameIndex& index, bool salvage, MpegDataJudgement* judgement) {
    const uint64_t spf = judgement->frameSamples;
    // More than an encoder's padding past the header's count (LAME's runs to 1152 + 47 samples
    // in untagged streams): the header misstates the sound, which ends at the header's count.
    if (judgement->soundFrames >= judgement->headerFrames + 2 * spf)
        judgement->framesNotDecoded = judgement->soundFrames - judgement->headerFrames;
    if (judgement->soundFrames >= judgement->headerFrames) return;
    judgement->missingFrames = judgement->headerFrames - judgement->soundFrames;
    const MpegStreamEnd& end = index.streamEnd();
    // Less than a frame short is an encoder's padding, unless the data ends inside a frame: then
    // the sound of that frame is missing, however little of it the header counts.
    judgement->lastFrameCut = end.cut;
    if ((judgement->missingFrames < spf && !end.cut) || salvage) {
        judgement->silentEnd = true;
        return;
    }
    judgement->shortfall = end.early ? MpegShortfall::kStreamChanges : MpegShortfall::kTruncated;
    if (end.early) {
        judgement->streamEnd = end;
        judgement->framesBeforeChange = index.frameCount();
    }
}

}  // namespace

MpegDataJudgement judgeMpegData(const SoundFormatRecord& header, const DecompressStreamFacts& facts, bool salvage) {
    MpegDataJudgement judgement;
    const MpegFrameIndex& index = *facts.index;
    judgement.headerFrames = header.frameCount > 0 ? static_cast<uint64_t>(header.frameCount) : 0;
    judgement.soundFrames = facts.extent.soundSamples;
    judgement.frameSamples = index.samplesPerFrame();
    judgement.sampleRate = index.sampleRate();
    judgeFormat(header, facts, &judgement);
    if (!facts.salvage.empty()) {
        judgeFilledPlaces(facts, &judgement);
    } else if (!index.damages().empty()) {
        // Damaged frames are skipped by the decoder, which moves everything after them earlier.
        judgement.shortfall = MpegShortfall::kDamaged;
        judgement.firstDamage = index.damages().front();
        judgement.firstDamageAt =
            inOutput(static_cast<uint64_t>(judgement.firstDamage.framesBefore) * judgement.frameSamples, facts.extent);
        judgement.damagedPlaces = index.damageCount();
        return judgement;
    }
    judgeLength(index, salvage, &judgement);
    return judgement;
}

}  // namespace vorahost
