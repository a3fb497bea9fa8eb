/*
 * Turns the fields of an MpegDataJudgement into English without reading the MPEG data or changing
 * the judgement. The judgement must be complete first, since the text rests on which flags, counts
 * and shortfall code it has set. Differences that still allow delivery become a list of notes,
 * while a shortfall becomes one separate string. Small helpers word the counts, times and shared
 * phrases for both, and no state is kept between calls.
 */
#include "host/mpeg/data_wording.h"

#include <cstdio>

#include "host/mpeg/mpeg_header.h"

namespace vorahost {
namespace {

using vorahost::MpegDataJudgement;
using vorahost::MpegShortfall;

std::string channelWord(int32_t channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// "1.203 s": sample frames of the output at the frames' rate.
std::string seconds(uint64_t frames, int32_t rate) {
    // The longest text fits: 20 digits for a 64-bit count at 1 Hz, 4 for the fraction, 2 for the
    // unit and the terminator make 27 bytes.
    char text[32];
    // A rate of 0 or less gives "0.000 s" instead of a division by zero.
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    return text;
}

std::string framesHeld(const MpegDataJudgement& j) {
    return "the MPEG frames hold " + std::to_string(j.soundFrames) + " of the header's " +
           std::to_string(j.headerFrames) + " sample frames";
}

// Both times are positions in the output, with the codec delay already taken off, but `lostFrames`
// counts MPEG frames, not sample frames.
std::string filledNote(const vorahost::MpegFilledPlace& place, int32_t rate) {
    return "filled " + seconds(place.silentFrames, rate) + " of silence at " + seconds(place.at, rate) + " (" +
           std::to_string(place.lostFrames) + " damaged frames" +
           (place.decodedAfresh ? "; the frame after it is decoded afresh, without the overlap of the one before)" : ")");
}

std::string damageText(const MpegDataJudgement& j, const std::string& salvageOption) {
    const vorahost::MpegDamage& first = j.firstDamage;
    std::string text = "the MPEG data is damaged: " + std::to_string(first.bytes) + " bytes at byte " +
                       std::to_string(first.position) + " of the data (after frame " +
                       std::to_string(first.framesBefore) + ", near " + seconds(j.firstDamageAt, j.sampleRate) +
                       ") are no frames, and the decoder would move the sound after them earlier";
    // The count includes the place just described, so 2 places add "1 more place" and 3 add "2
    // more places".
    if (j.damagedPlaces > 1)
        text += ", and " + std::to_string(j.damagedPlaces - 1) + " more place" + (j.damagedPlaces == 2 ? "" : "s");
    return text + " (" + salvageOption + " fills them with silence)";
}

}  // namespace

// The last two notes exclude each other: one needs more sound than the header counts, the other
// less.
std::vector<std::string> mpegDataNotes(const MpegDataJudgement& j) {
    std::vector<std::string> notes;
    if (j.channelModeChanges)
        notes.push_back("the channel mode changes within the stream (" + std::to_string(j.monoFrames) + " mono and " +
                        std::to_string(j.stereoFrames) + " stereo frames): decoded as " +
                        channelWord(j.deliveredChannels) + " throughout");
    else if (j.channelsDiffer)
        notes.push_back("the header says " + channelWord(j.headerChannels) + " but the frames hold " +
                        channelWord(j.deliveredChannels) + ": the output has " + channelWord(j.deliveredChannels));
    if (j.rateDiffers)
        notes.push_back("the header says " + std::to_string(j.headerRate) + " Hz but the frames are " +
                        std::to_string(j.sampleRate) + " Hz: the output is at " + std::to_string(j.sampleRate) + " Hz");
    for (const vorahost::MpegFilledPlace& place : j.filled) notes.push_back(filledNote(place, j.sampleRate));
    if (j.framesNotDecoded != 0)
        notes.push_back("the header states " + std::to_string(j.headerFrames) + " sample frames but the MPEG frames hold " +
                        std::to_string(j.soundFrames) + ": the sound ends at the header's count, and the last " +
                        std::to_string(j.framesNotDecoded) + " (" + seconds(j.framesNotDecoded, j.sampleRate) +
                        ") are not decoded");
    // With 1152 samples a frame, 500 missing at an uncut end is worded as plain silence; 1152
    // missing, or a cut last frame, adds the time and "salvaged".
    if (j.silentEnd)
        notes.push_back(framesHeld(j) + ": the last " + std::to_string(j.missingFrames) + " are silence" +
                        (j.missingFrames < j.frameSamples && !j.lastFrameCut ? "" : " (" + seconds(j.missingFrames, j.sampleRate) + ", salvaged)"));
    return notes;
}

// An end read as silence keeps the code at kNone, so a gap there shows up as a note or as a
// shortfall, not both.
std::string mpegDataShortfall(const MpegDataJudgement& j, const std::string& salvageOption) {
    switch (j.shortfall) {
    case MpegShortfall::kNone: return "";
    case MpegShortfall::kDamaged: return damageText(j, salvageOption);
    case MpegShortfall::kStreamChanges:
        return framesHeld(j) + ", and then the stream changes to " + mpegStreamName(j.streamEnd.header) + " at byte " +
               std::to_string(j.streamEnd.position) + " of the data (after frame " +
               std::to_string(j.framesBeforeChange) + "), where the decoder stops";
    case MpegShortfall::kTruncated:
        return framesHeld(j) + " (" + std::to_string(j.missingFrames) + " missing): the file is truncated";
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return "";
}

std::string mpegStreamName(uint32_t header) {
    const vorahost::MpegHeaderInfo info = vorahost::describeMpegHeader(header);
    if (!info.valid) return "no MPEG frame";
    // The empty entry at 0 lets the layer number index the array directly.
    const char* layers[] = {"", "I", "II", "III"};
    return std::string(info.version) + " Layer " + layers[info.layer] + ", " + std::to_string(info.sampleRate) +
           " Hz, " + (info.channels == 1 ? "mono" : "stereo") + (info.freeFormat ? ", free format" : "");
}

}  // namespace vorahost
