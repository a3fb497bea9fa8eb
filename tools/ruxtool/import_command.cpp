// ruxtool import: a RUX file to an audio file, through the plug-in's reader.
#include <algorithm>
#include <cstdio>

#include "host/codecs/sound_file_writer.h"
#include "host/decompress_stream.h"
#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/rux_reading.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool import [OPTIONS] IN.rux OUT\n"
    "\n"
    "Converts the RUX file IN.rux into OUT through the plug-in's reader. The type of OUT is\n"
    "-t TYPE, else that of its extension (.wav, .rf64, .w64, .aif/.aiff, .caf, .au, .flac, .ogg,\n"
    ".opus, .mp3); '-' writes to standard output (WAV unless -t says otherwise), and IN.rux may\n"
    "be '-' for standard input. Compressed data is decoded sample-exact: OUT holds exactly the\n"
    "header's frame count (or the span asked for), aligned with the sound that was exported.\n"
    "Anchors become cue points with their labels in WAV, RF64 and AIFF files; other types keep\n"
    "none, and the summary says so. A WAV file that would pass 4 GiB is written as RF64.\n"
    "\n"
    "Options:\n"
    "  -t, --type TYPE    the output's type: wav, rf64, w64, aiff, caf, au, flac, ogg, opus, mp3\n"
    "      --from TIME    start at TIME: [[hh:]mm:]ss[.frac], or NNNs sample frames\n"
    "      --to TIME      end at TIME (default: the end of the sound)\n"
    "      --progress FD  machine-readable progress on file descriptor FD\n"
    "  -h, --help         this text\n";

enum LongOnly { kOptFrom = 1000, kOptTo, kOptProgress };
const option kLongOptions[] = {{"type", required_argument, nullptr, 't'},
                               {"from", required_argument, nullptr, kOptFrom},
                               {"to", required_argument, nullptr, kOptTo},
                               {"progress", required_argument, nullptr, kOptProgress},
                               {"help", no_argument, nullptr, 'h'},
                               {nullptr, 0, nullptr, 0}};

}  // namespace

int runImportCommand(const GlobalOptions& global, const std::vector<std::string>& args) {
    std::optional<Position> from;
    std::optional<Position> to;
    int progressFd = -1;
    bool help = false;
    const vorahost::SoundFileType* type = nullptr;
    std::vector<std::string> files;
    bool parsed = parseOptions("import", args, "ht:", kLongOptions, [&](int code, const char* argument) {
        std::string why;
        switch (code) {
        case 'h': help = true; return true;
        case 't':
            type = vorahost::soundFileTypeNamed(argument);
            if (type == nullptr) error(std::string("import: --type: unknown type '") + argument + "' (use " +
                                       vorahost::soundFileTypeNames() + ")");
            return type != nullptr;
        case kOptFrom:
        case kOptTo: {
            std::optional<Position> position = parsePosition(argument, false, &why);
            if (!position) {
                error(std::string(code == kOptFrom ? "--from" : "--to") + ": " + why);
                return false;
            }
            (code == kOptFrom ? from : to) = position;
            return true;
        }
        case kOptProgress: {
            std::optional<int> fd = parseDescriptor(argument);
            progressFd = fd.value_or(-1);
            return fd.has_value();
        }
        default: return false;
        }
    }, &files);
    if (!parsed) return kExitUsage;
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (files.size() != 2) {
        error("import: needs IN.rux and OUT (see ruxtool import --help)");
        return kExitUsage;
    }
    if (type == nullptr) type = files[1] == "-" ? vorahost::soundFileTypeNamed("wav") : vorahost::soundFileTypeForPath(files[1]);
    if (type == nullptr) {
        error("import: " + files[1] + ": unknown output format (name a type with -t: " + vorahost::soundFileTypeNames() + ")");
        return kExitUsage;
    }

    OpenedRux opened(files[0]);
    if (!openRux(global, &opened)) return kExitFailure;
    const InputFile& input = opened.input;
    const RuxLook& look = opened.look;
    Session* session = opened.session.get();
    const SoundFormatRecord& format = look.format;
    std::string why;
    Status status = kVoraStatus_Ok;
    if (format.frameRate <= 0 || format.channelCount <= 0 || format.frameCount < 0 ||
        (!look.compressed() && (format.bytesPerSample < 1 || format.bytesPerSample > 4))) {
        error(input.name() + ": the header describes no playable sound (frame rate " + std::to_string(format.frameRate) +
              ", " + std::to_string(format.channelCount) + " channels, " + std::to_string(format.bytesPerSample) +
              " bytes per sample)");
        return kExitFailure;
    }

    // The span, in sample frames of the sound.
    const uint64_t frameCount = static_cast<uint64_t>(format.frameCount);
    const uint32_t rate = static_cast<uint32_t>(format.frameRate);
    uint64_t first = from ? std::min(from->toFrames(rate).value_or(0), frameCount) : 0;
    uint64_t last = to ? std::min(to->toFrames(rate).value_or(frameCount), frameCount) : frameCount;
    if (last < first) {
        error("import: --to lies before --from");
        return kExitUsage;
    }

    vorahost::SampleLayout layout;
    if (!look.compressed()) {
        layout.bytes = format.bytesPerSample;
        layout.bigEndian = format.bytesPerSample == 2;
        // Uncompressed data that ends before the header's frame count is a damaged file.
        const uint64_t needed = last * static_cast<uint64_t>(format.bytesPerFrame);
        if (format.dataLength < 0 || static_cast<uint64_t>(format.dataLength) < needed) {
            error(input.name() + ": the sound data ends before the header's frame count (" +
                  std::to_string(format.dataLength < 0 ? 0 : format.dataLength) + " of " + std::to_string(needed) +
                  " bytes): the file is truncated");
            return kExitFailure;
        }
    }
    const uint64_t bytesPerFrame = static_cast<uint64_t>(layout.bytes) * static_cast<uint64_t>(format.channelCount);
    if (last * bytesPerFrame > UINT32_MAX) {
        error(input.name() + ": the sound is too long for this host (over 4 GiB of samples)");
        return kExitFailure;
    }

    std::vector<vorahost::SoundFileCue> cues;
    for (const vorahost::ReceivedAnchor& anchor : look.anchors)
        if (anchor.frameStart >= first && anchor.frameStart < std::max(last, first + 1))
            cues.push_back({static_cast<uint32_t>(anchor.frameStart - first), anchor.label});
    OutputFile output(files[1]);
    if (!output.create(&why)) {
        error(why);
        return kExitFailure;
    }
    vorahost::SoundFileWriter writer(output.workPath(), *type,
                                     {format.frameRate, format.channelCount, layout, last - first}, cues);
    if (!writer.check(&why)) {
        error(output.name() + ": " + why);
        return kExitFailure;
    }

    verbose(global, std::string(look.compressed() ? "decoding MPEG audio" : "copying samples") + ", frames " +
                        std::to_string(first) + " to " + std::to_string(last));
    Progress progress("import", global.verbosity, progressFd);
    const uint64_t spanBytes = (last - first) * bytesPerFrame;
    uint64_t delivered = 0;
    bool writeFailed = false;
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);  // taken from the look already
    receptor->setReadRange(static_cast<uint32_t>(first * bytesPerFrame), static_cast<uint32_t>(last * bytesPerFrame));
    receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) {
        delivered += count;
        progress.update(delivered / bytesPerFrame, last - first);
        const Status written = writer.write(bytes, count);
        writeFailed = failed(written);
        return written;
    });
    status = readThroughPlugin(*session, input.path(), receptor.get());
    progress.finish();
    if (writeFailed) {
        error("writing " + output.name() + ": " + writer.reason());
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
    if (!writer.finish(&why)) {
        error("writing " + output.name() + ": " + why);
        return kExitFailure;
    }
    if (!output.commit(&why)) {
        error(why);
        return kExitFailure;
    }
    if (global.verbosity > 0) {
        if (writer.writtenType().majorFormat != type->majorFormat)
            std::fprintf(stderr, "ruxtool: %s: more than 4 GiB of samples, written as %s\n", output.name().c_str(),
                         writer.writtenType().name);
        if (writer.cuesKept() < writer.cuesGiven())
            std::fprintf(stderr, "ruxtool: %s: %s files keep %s; %zu of %zu anchor%s not written\n", output.name().c_str(),
                         writer.writtenType().name,
                         writer.writtenType().cues == vorahost::CueKeeping::None ? "no cue points" : "fewer cue points",
                         writer.cuesGiven() - writer.cuesKept(), writer.cuesGiven(), writer.cuesGiven() == 1 ? "" : "s");
    }
    if (global.verbosity > 0 && !output.toStandardOutput())
        std::fprintf(stderr, "%s -> %s: %llu frames at %d Hz, %d channel%s, %zu cue point%s\n", input.name().c_str(),
                     output.name().c_str(), static_cast<unsigned long long>(last - first), format.frameRate,
                     format.channelCount, format.channelCount == 1 ? "" : "s", writer.cuesKept(),
                     writer.cuesKept() == 1 ? "" : "s");
    return kExitOk;
}

}  // namespace ruxtool
