// ruxtool info: what a RUX file holds, as the file has it and as the plug-in reads it.
//
//   FrameTally          what the MPEG frames of the data show, frame by frame
//   printSummary        what people ask first: duration, rate, channels, data, size, anchors
//   printText/printJson the whole record: the header, format, anchors and frames of one file
//   runInfo             the file looked at through the plug-in, its frames walked and judged
//   runInfoCommand      the request (inspect_requests.h), then each file in turn
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/decompress_stream.h"
#include "host/mpeg/data_judgement.h"
#include "host/mpeg/frame_index.h"
#include "host/mpeg/sound_extent.h"
#include "host/names.h"
#include "platform/ids.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/inspect_requests.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/each_file.h"
#include "host/mpeg/data_wording.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/safe_text.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

// What the frames of compressed data show.
struct FrameSummary {
    size_t count = 0;
    const char* version = "";
    int layer = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t minKbps = 0, maxKbps = 0;
    double meanKbps = 0;
    uint64_t decodedSamples = 0;  // per channel, all frames
    bool infoFrame = false;
    bool freeFormat = false;
    size_t monoFrames = 0;
    vorahost::MpegSoundExtent extent;  // where the sound lies in the decoded frames
};

// The summary, frame by frame as the walk takes them (nothing of the frames is kept), then from
// the walk's facts.
class FrameTally {
public:
    explicit FrameTally(const vorahost::MpegFrameIndex& facts) : facts_(facts) {}

    bool add(size_t i, const vorahost::MpegFrameEntry& entry) {
        const uint32_t header = entry.header;
        Described& slot = described_[(header >> 9) & 1];
        if (!slot.made || slot.header != header) slot = {true, header, vorahost::describeMpegHeader(header)};
        const vorahost::MpegHeaderInfo& frame = slot.info;
        if (i == 0) {
            summary_.version = frame.version;
            summary_.layer = frame.layer;
            summary_.sampleRate = frame.sampleRate;
            summary_.channels = frame.channels;
            if (facts_.firstIsInfoFrame()) return true;  // it holds no sound
        }
        if (summary_.minKbps == 0 || frame.bitrateKbps < summary_.minKbps) summary_.minKbps = frame.bitrateKbps;
        if (frame.bitrateKbps > summary_.maxKbps) summary_.maxKbps = frame.bitrateKbps;
        bytes_ += entry.length;
        summary_.decodedSamples += frame.samplesPerFrame;
        return true;
    }

    FrameSummary finish() {
        summary_.count = facts_.frameCount();
        if (facts_.empty()) return summary_;
        summary_.infoFrame = facts_.firstIsInfoFrame();
        summary_.freeFormat = facts_.freeFormat();
        summary_.monoFrames = facts_.monoFrames();
        summary_.extent = vorahost::mpegSoundExtent(facts_);
        if (summary_.decodedSamples != 0 && summary_.sampleRate != 0)
            summary_.meanKbps = static_cast<double>(bytes_) * 8.0 * summary_.sampleRate / summary_.decodedSamples / 1000.0;
        return summary_;
    }

private:
    const vorahost::MpegFrameIndex& facts_;
    FrameSummary summary_;
    uint64_t bytes_ = 0;
    // The headers of a stream differ mostly in the padding bit: one description kept for each.
    struct Described {
        bool made = false;
        uint32_t header = 0;
        vorahost::MpegHeaderInfo info;
    } described_[2];
};

double seconds(uint64_t frames, int32_t rate) { return rate > 0 ? static_cast<double>(frames) / rate : 0.0; }

std::string noticeText(const rux::RuxHeader& header) {
    return std::string(header.notice, strnlen(header.notice, sizeof header.notice));
}

// "MPEG-2 Layer 3 at 64 kbit/s", "MPEG-1 Layer 3 at 112 to 320 kbit/s (variable, mean 190.2)",
// "16-bit samples": what the sound data is.
std::string dataText(const RuxLook& look, const FrameSummary* frames) {
    if (frames == nullptr) return std::to_string(8 * look.format.bytesPerSample) + "-bit samples";
    if (frames->count == 0) return "no MPEG audio frames";
    char text[128];
    const int length = std::snprintf(text, sizeof text, "%s Layer %d at ", frames->version, frames->layer);
    char* rate = text + length;
    const size_t room = sizeof text - static_cast<size_t>(length);
    if (frames->freeFormat)
        std::snprintf(rate, room, "a free-format bit rate (mean %.1f kbit/s)", frames->meanKbps);
    else if (frames->minKbps == frames->maxKbps)
        std::snprintf(rate, room, "%d kbit/s", frames->minKbps);
    else
        std::snprintf(rate, room, "%d to %d kbit/s (variable, mean %.1f)", frames->minKbps, frames->maxKbps, frames->meanKbps);
    return text;
}

// What people ask of a sound file first, as soxi answers it: the duration, rate and channels of
// the sound as it plays (the header's count at the rate it is decoded at: where the header states
// another rate, a warning says so), what the data is, the file's size, the anchors, and the
// warnings.
void printSummary(const std::string& name, const RuxSource& source, const FrameSummary* frames,
                  const std::vector<std::string>& warnings) {
    const SoundFormatRecord& f = source.look.format;
    // The header's count as stored: one past the record's signed field is shown, and warned of.
    const uint64_t frameCount = source.header.frameCount;
    const int32_t rate = static_cast<int32_t>(source.soundRate());
    std::printf("%s\n", terminalText(name).c_str());
    std::printf("  duration  %s (%llu frames)\n", clockTime(frameCount, rate).c_str(),
                static_cast<unsigned long long>(frameCount));
    std::printf("  rate      %d Hz\n", rate);
    std::printf("  channels  %d%s\n", f.channelCount, f.channelCount == 1 ? " (mono)" : f.channelCount == 2 ? " (stereo)" : "");
    std::printf("  data      %s\n", dataText(source.look, frames).c_str());
    std::printf("  size      %llu bytes\n", static_cast<unsigned long long>(source.fileBytes));
    std::printf("  anchors   %zu\n", source.look.anchors.size());
    for (const vorahost::ReceivedAnchor& anchor : source.look.anchors)
        std::printf("    %s  \"%s\"\n", clockTime(anchor.frameStart, f.frameRate).c_str(), terminalText(anchor.label).c_str());
    for (const std::string& warning : warnings) std::printf("  warning   %s\n", terminalText(warning).c_str());
}


void printText(const std::string& name, const rux::RuxHeader& header, const RuxLook& look,
               const FrameSummary* frames, uint64_t dataBytes, const std::vector<uint32_t>& anchorTimes) {
    const SoundFormatRecord& f = look.format;
    std::printf("%s\n", terminalText(name).c_str());
    std::printf("header:\n");
    std::printf("  version           %u (%s header)\n", header.version, header.isShort() ? "short" : "full");
    std::printf("  header size       %u (sound data from byte %llu)\n", header.headerSize,
                static_cast<unsigned long long>(header.dataOffset()));
    std::printf("  frame rate        %u\n", header.frameRate);
    std::printf("  bit rate          %u\n", header.bitRate);
    std::printf("  aux value         %u\n", header.auxValue);
    std::printf("  frame count       %u (%.3f s)\n", header.frameCount, seconds(header.frameCount, static_cast<int32_t>(header.frameRate)));
    auto range = [](uint32_t v) { return v == rux::kRuxNoRange ? std::string("none") : std::to_string(v); };
    std::printf("  range             start %s, end %s\n", range(header.rangeStart).c_str(), range(header.rangeEnd).c_str());
    std::printf("  bytes per sample  %d\n", header.bytesPerSample);
    std::printf("  channels          %d\n", header.channelCount);
    if (!header.isShort()) {
        std::printf("  codec class       %s (%s)\n", header.codecClassId.toString().c_str(),
                    vorahost::classLabel(header.codecClassId).c_str());
        std::printf("  notice            \"%s\"\n", terminalText(noticeText(header)).c_str());
        std::printf("  anchor count      %u\n", header.anchorCount);
    }
    std::printf("format (as the plug-in reads it):\n");
    std::printf("  data              %llu bytes (data offset %d: where the file begins in its stream)\n",
                static_cast<unsigned long long>(dataBytes), f.dataOffset);
    if (f.frameCount >= 0)
        std::printf("  frames            %d at %d per second (%.3f s)\n", f.frameCount, f.frameRate,
                    seconds(static_cast<uint64_t>(f.frameCount), f.frameRate));
    else
        std::printf("  frames            %d at %d per second (the header's %u, past a signed 32-bit field)\n",
                    f.frameCount, f.frameRate, header.frameCount);
    std::printf("  byte rate         %d\n", f.byteRate);
    std::printf("  compressor        %s\n", look.compressed() ? (f.compressorId.toString() + " (MPEG audio frames)").c_str()
                                                            : "none (uncompressed samples)");
    std::printf("  bits per sample   %d\n", f.bitsPerSample);
    std::printf("  bytes per sample  %d, channels %d, bytes per frame %d\n", f.bytesPerSample, f.channelCount,
                f.bytesPerFrame);
    std::printf("  sample type       %s\n", f.sampleType.toString().c_str());
    std::printf("  marked range      %d to %d frames (%d to %d bytes)\n", f.rangeStartFrames, f.rangeEndFrames,
                f.rangeStartBytes, f.rangeEndBytes);
    std::printf("anchors: %zu\n", look.anchors.size());
    for (size_t i = 0; i < look.anchors.size(); ++i) {
        std::printf("  %-3zu frame %-10u %9.3f s  \"%s\"", i + 1, look.anchors[i].frameStart,
                    seconds(look.anchors[i].frameStart, f.frameRate), terminalText(look.anchors[i].label).c_str());
        if (i < anchorTimes.size() && storedAnchorFrame(anchorTimes[i], header.frameRate) != look.anchors[i].frameStart)
            std::printf(" (stored at %u ms: frame %llu, wrapped to 32 bits)", anchorTimes[i],
                        static_cast<unsigned long long>(storedAnchorFrame(anchorTimes[i], header.frameRate)));
        std::printf("\n");
    }
    if (frames != nullptr) {
        std::printf("mpeg frames:\n");
        if (frames->count == 0) {
            std::printf("  none found\n");
            return;
        }
        std::printf("  count             %zu%s\n", frames->count, frames->infoFrame ? " (the first an info frame)" : "");
        std::printf("  stream            %s Layer %d, %d Hz, %s%s\n", frames->version, frames->layer, frames->sampleRate,
                    frames->monoFrames == 0 ? "stereo" : frames->monoFrames == frames->count ? "mono" : "mono and stereo",
                    frames->freeFormat ? ", free format" : "");
        if (frames->freeFormat)
            std::printf("  bit rate          free format (mean %.1f kbit/s)\n", frames->meanKbps);
        else if (frames->minKbps == frames->maxKbps)
            std::printf("  bit rate          %d kbit/s (constant)\n", frames->minKbps);
        else
            std::printf("  bit rate          %d to %d kbit/s (variable, mean %.1f)\n", frames->minKbps, frames->maxKbps,
                        frames->meanKbps);
        std::printf("  decoded duration  %.3f s (the sound begins after %u samples of codec delay, %s)\n",
                    seconds(frames->decodedSamples, frames->sampleRate), frames->extent.delaySamples,
                    frames->extent.delayFromTag ? "the encoder's as its LAME tag states" : "the layer's usual");
        std::printf("  sound             %llu frames (%.3f s)\n",
                    static_cast<unsigned long long>(frames->extent.soundSamples),
                    seconds(frames->extent.soundSamples, frames->sampleRate));
    }
}

// One JSON object, written into `json` (alone, or as an element of the array of several files).
void printJson(JsonWriter& json, const std::string& name, const rux::RuxHeader& header, const RuxLook& look,
               const FrameSummary* frames, uint64_t dataBytes, const std::vector<uint32_t>& anchorTimes,
               const std::vector<std::string>& warnings) {
    const SoundFormatRecord& f = look.format;
    json.beginObject();
    json.value("file", name);
    json.beginObject("header");
    json.value("version", header.version);
    json.value("headerSize", header.headerSize);
    json.value("frameRate", header.frameRate);
    json.value("bitRate", header.bitRate);
    json.value("auxValue", header.auxValue);
    json.value("frameCount", header.frameCount);
    if (header.frameRate > 0) json.value("durationSeconds", seconds(header.frameCount, static_cast<int32_t>(header.frameRate)));
    else json.null("durationSeconds");
    json.value("rangeStart", header.rangeStart);
    json.value("rangeEnd", header.rangeEnd);
    json.value("bytesPerSample", static_cast<int32_t>(header.bytesPerSample));
    json.value("channelCount", static_cast<int32_t>(header.channelCount));
    if (header.isShort()) {
        json.null("codecClassId").null("notice").value("anchorCount", 0u);
    } else {
        json.value("codecClassId", header.codecClassId.toString());
        json.value("notice", noticeText(header));
        json.value("anchorCount", header.anchorCount);
    }
    json.endObject();
    json.beginObject("format");
    json.value("dataOffset", f.dataOffset).value("dataLength", dataBytes).value("auxValue", f.auxValue);
    json.value("rangeStartBytes", f.rangeStartBytes).value("rangeStartFrames", f.rangeStartFrames);
    json.value("rangeEndBytes", f.rangeEndBytes).value("rangeEndFrames", f.rangeEndFrames);
    json.value("dataEnd", f.dataEnd).value("frameEnd", f.frameEnd).value("frameCount", f.frameCount);
    json.value("frameRate", f.frameRate).value("byteRate", f.byteRate);
    json.value("compressorId", f.compressorId.toString()).value("compressed", look.compressed());
    json.value("bitsPerSample", f.bitsPerSample).value("bytesPerSample", f.bytesPerSample);
    json.value("channelCount", f.channelCount).value("bytesPerFrame", f.bytesPerFrame);
    json.value("sampleType", f.sampleType.toString());
    json.endObject();
    json.beginArray("anchors");
    for (size_t i = 0; i < look.anchors.size(); ++i) {
        const vorahost::ReceivedAnchor& anchor = look.anchors[i];
        json.beginObject().value("frameStart", anchor.frameStart).value("label", anchor.label);
        json.value("seconds", seconds(anchor.frameStart, f.frameRate));
        if (i < anchorTimes.size()) json.value("timeMs", anchorTimes[i]);
        else json.null("timeMs");
        json.endObject();
    }
    json.endArray();
    if (frames == nullptr || frames->count == 0) {
        json.null("mpeg");
    } else {
        json.beginObject("mpeg");
        json.value("frameCount", static_cast<uint64_t>(frames->count)).value("infoFrame", frames->infoFrame);
        json.value("version", frames->version).value("layer", frames->layer);
        json.value("sampleRate", frames->sampleRate).value("channels", frames->channels);
        json.value("minBitrateKbps", frames->minKbps).value("maxBitrateKbps", frames->maxKbps);
        json.value("meanBitrateKbps", frames->meanKbps).value("constantBitrate", frames->minKbps == frames->maxKbps);
        json.value("decodedSamples", frames->decodedSamples);
        json.value("decodedSeconds", seconds(frames->decodedSamples, frames->sampleRate));
        json.value("codecDelaySamples", frames->extent.delaySamples);
        json.value("delayFromTag", frames->extent.delayFromTag);
        json.value("soundSamples", frames->extent.soundSamples);
        json.value("freeFormat", frames->freeFormat);
        json.value("monoFrames", static_cast<uint64_t>(frames->monoFrames));
        json.endObject();
    }
    json.beginArray("warnings");
    for (const std::string& warning : warnings) json.value(nullptr, warning);
    json.endArray();
    json.endObject();
}

// What there is to show of one file: its look through the plug-in, its header, its frames.
struct InfoReport {
    explicit InfoReport(const std::string& input) : source(input) {}
    RuxSource source;
    FrameSummary frames;
    std::vector<uint32_t> anchorTimes;  // as the file stores them
    // Where the data falls short of the header or the header misstates it.
    std::vector<std::string> warnings;
};

// Values the file stores that the plug-in's 32-bit fields cannot hold as they are: a frame count
// past the signed field (the plug-in reads it as negative) and anchors whose frame passes 32 bits
// (it wraps).
void warnOfStoredValuesPast32Bits(InfoReport* report) {
    const RuxSource& source = report->source;
    const rux::RuxHeader& header = source.header;
    if (header.frameCount > static_cast<uint32_t>(INT32_MAX))
        report->warnings.push_back("the header's frame count " + std::to_string(header.frameCount) +
                                   " is more than the 2147483647 a RUX file holds: the plug-in reads it as " +
                                   std::to_string(source.look.format.frameCount) + ", and import refuses it");
    report->anchorTimes = source.anchorTimes();
    for (size_t i = 0; i < report->anchorTimes.size(); ++i) {
        const uint64_t frame = storedAnchorFrame(report->anchorTimes[i], header.frameRate);
        if (frame == source.look.anchors[i].frameStart) continue;
        report->warnings.push_back("anchor " + std::to_string(i + 1) + " (\"" + terminalText(source.look.anchors[i].label) +
                                   "\") is stored at " + std::to_string(report->anchorTimes[i]) + " ms, frame " +
                                   std::to_string(frame) + ", past what a 32-bit frame counts: the plug-in reads it as frame " +
                                   std::to_string(source.look.anchors[i].frameStart));
    }
}

// Looks at the file through the plug-in and, for compressed data, walks its MPEG frames.
ExitStatus runInfo(const GlobalOptions& global, InfoReport* report) {
    RuxSource& source = report->source;
    if (!source.open(global)) return kExitFailure;
    warnOfStoredValuesPast32Bits(report);
    if (!source.look.compressed()) {
        if (std::string shortfall = pcmShortfall(source, source.header.frameCount); !shortfall.empty())
            report->warnings.push_back(shortfall);
        return kExitOk;
    }
    vorahost::MpegFrameIndex index;
    FrameTally tally(index);
    if (Status status = source.walkFrames(&index, [&](size_t i, const vorahost::MpegFrameEntry& f) { return tally.add(i, f); });
        status != kVoraStatus_Ok) {
        error(source.name() + ": cannot read the sound data", status);
        return kExitFailure;
    }
    report->frames = tally.finish();
    if (index.empty()) {
        report->warnings.push_back("no MPEG audio frames in the sound data");
        return kExitOk;
    }
    // A count past the signed field reads as negative: the warning above says so, and the frames
    // are measured against no length.
    if (source.look.format.frameCount < 0) return kExitOk;
    const vorahost::DecompressStreamFacts facts{&index, report->frames.extent,
                                                vorahost::deliveredChannels(index), {}};
    const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(source.look.format, facts);
    report->warnings = vorahost::mpegDataNotes(judgement);
    if (std::string shortfall = vorahost::mpegDataShortfall(judgement, "--salvage"); !shortfall.empty()) report->warnings.push_back(shortfall);
    return kExitOk;
}

// Text goes out at once, a blank line between files; JSON is gathered into `json`.
void printInfo(const InfoRequest& request, const InfoReport& report, bool first, JsonWriter& json) {
    const RuxSource& source = report.source;
    const FrameSummary* frames = source.look.compressed() ? &report.frames : nullptr;
    if (request.json) {
        printJson(json, source.name(), source.header, source.look, frames, source.dataBytes, report.anchorTimes,
                  report.warnings);
    } else if (request.all) {
        if (!first) std::fputs("\n", stdout);
        printText(source.name(), source.header, source.look, frames, source.dataBytes, report.anchorTimes);
        if (!report.warnings.empty()) std::printf("warnings:\n");
        for (const std::string& warning : report.warnings) std::printf("  %s\n", warning.c_str());
    } else {
        if (!first) std::fputs("\n", stdout);
        printSummary(source.name(), source, frames, report.warnings);
    }
    for (const std::string& warning : report.warnings) error(source.name() + ": warning: " + warning);
}

// info -D: the duration in seconds, alone on its line, as soxi -D gives it: the header's count at
// the rate the sound is decoded at, so that it is the length an import writes.
ExitStatus printDuration(const GlobalOptions& global, const std::string& file) {
    RuxSource source(file);
    if (!source.open(global)) return kExitFailure;
    const SoundFormatRecord& format = source.look.format;
    const uint32_t rate = source.soundRate();
    if (rate == 0) {
        error(source.name() + ": the header states no frame rate, so the sound has no duration");
        return kExitFailure;
    }
    std::printf("%.6f\n", seconds(static_cast<uint32_t>(format.frameCount), static_cast<int32_t>(rate)));
    return kExitOk;
}

}  // namespace

int runInfoCommand(GlobalOptions global, const std::vector<std::string>& args) {
    InfoRequest request;
    if (std::optional<ExitStatus> stop = parseCommand("info", infoOptions(), args, &global, &request, &request.files))
        return *stop;
    if (ExitStatus checked = checkInfoFiles(request); checked != kExitOk) return checked;
    request.all = request.all || global.verbosity > 1;
    if (request.duration) return showEachFile(request.files, false, [&](const std::string& file, bool, JsonWriter&) {
        return printDuration(global, file);
    });
    return showEachFile(request.files, request.json, [&](const std::string& file, bool first, JsonWriter& json) {
        InfoReport report(file);
        if (ExitStatus ran = runInfo(global, &report); ran != kExitOk) return ran;
        printInfo(request, report, first, json);
        return kExitOk;
    });
}

}  // namespace ruxtool
