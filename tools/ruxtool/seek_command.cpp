// ruxtool seek: the plug-in decompressor's frame-scanning Seek, shown.
#include <cstdio>

#include "frame/compressor_interfaces.h"
#include "frame/ids.h"
#include "host/byte_streams.h"
#include "host/decompress_stream.h"
#include "host/format_object.h"
#include "host/mpeg_frame_index.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/rux_reading.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

const char kHelp[] =
    "Usage: ruxtool seek [--json] IN.rux OFFSET\n"
    "\n"
    "Runs the plug-in decompressor's Seek on the MPEG audio frames of IN.rux for OFFSET and\n"
    "prints where it lands: the frame's byte position and index and the remainder, the bytes of\n"
    "that frame's decoded output that lie before OFFSET.\n"
    "\n"
    "OFFSET counts the decompressor's output from its first frame, 2 bytes per sample and channel:\n"
    "  NNNb                   a byte offset\n"
    "  NNNs                   sample frames\n"
    "  [[hh:]mm:]ss[.frac]    a time\n"
    "The exported sound begins after the codec delay (1105 samples) of that output.\n"
    "IN.rux may be '-' for standard input.\n"
    "\n"
    "Options:\n"
    "      --json     a stable machine-readable form (one JSON object)\n"
    "  -h, --help     this text\n";

}  // namespace

int runSeekCommand(const GlobalOptions& global, const std::vector<std::string>& args) {
    bool json = false;
    bool help = false;
    std::vector<std::string> positional;
    if (!parseInspectOptions("seek", args, &json, &help, &positional)) return kExitUsage;
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (positional.size() != 2) {
        error("seek: needs IN.rux and OFFSET (see ruxtool seek --help)");
        return kExitUsage;
    }
    std::string why;
    std::optional<Position> offset = parsePosition(positional[1], true, &why);
    if (!offset) {
        error("seek: " + why);
        return kExitUsage;
    }

    OpenedRux opened(positional[0]);
    if (!openRux(global, &opened)) return kExitFailure;
    const InputFile& input = opened.input;
    const RuxLook& look = opened.look;
    const SoundFormatRecord& format = look.format;
    Session* session = opened.session.get();
    Status status = kVoraStatus_Ok;
    // The data begins where the header says; the record's dataOffset is where the file began.
    const uint32_t dataStart = static_cast<uint32_t>(opened.header.dataOffset());
    if (!look.compressed()) {
        error(input.name() + ": holds uncompressed samples; there are no MPEG frames to seek by");
        return kExitFailure;
    }
    const uint64_t bytesPerOutputFrame = 2 * static_cast<uint64_t>(format.channelCount > 0 ? format.channelCount : 1);
    uint64_t outputBytes = 0;
    if (offset->unit == Position::Unit::Bytes) {
        outputBytes = offset->count;
    } else {
        std::optional<uint64_t> frames = offset->toFrames(static_cast<uint32_t>(format.frameRate));
        if (!frames || format.frameRate <= 0) {
            error("seek: a time needs a frame rate, and the header has none");
            return kExitFailure;
        }
        outputBytes = *frames * bytesPerOutputFrame;
    }
    if (outputBytes > UINT32_MAX) {
        error("seek: the offset lies beyond 4 GiB of decoded output, which the decompressor cannot count");
        return kExitFailure;
    }

    // The decompressor reads the MPEG data from byte 0 of its stream: a window over the file.
    Ref<vorahost::FileStream> file = vorahost::makeHostObject<vorahost::FileStream>(input.path());
    status = file->openRaw(0, 1);
    Ref<vorahost::WindowStream> data = vorahost::makeHostObject<vorahost::WindowStream>(
        Ref<IVoraByteStream>::share(file.get()), dataStart, static_cast<uint32_t>(format.dataLength));
    if (status == kVoraStatus_Ok) status = data->openRaw(0, 2);
    if (status != kVoraStatus_Ok) {
        error(input.name() + ": cannot open the sound data", status);
        return kExitFailure;
    }

    Ref<IVoraUnknown> instance = session->host().createInstance(session->plugin(), kClassId_CRUXdcmp, &status);
    Ref<IVoraSoundDecompress> decompressor;
    if (instance) status = queryInterface(instance.get(), &decompressor);
    if (status != kVoraStatus_Ok) {
        error("the plug-in has no RUX decompressor", status);
        return kExitFailure;
    }
    Ref<vorahost::FormatObject> formatObject = vorahost::makeFormatObject(format);
    status = decompressor->CheckFormat(formatObject.get());
    if (status == kVoraStatus_Ok) status = decompressor->Start(nullptr, data.get(), nullptr, nullptr);
    if (status != kVoraStatus_Ok) {
        error(input.name() + ": the decompressor does not start", status);
        return kExitFailure;
    }
    uint32_t remainder = 0;
    status = decompressor->Seek(static_cast<uint32_t>(outputBytes), data.get(), nullptr, &remainder);
    uint32_t framePosition = 0;
    if (status == kVoraStatus_Ok) status = data->GetPosition(&framePosition);
    decompressor->Stop(data.get(), nullptr);
    if (status == kVoraStatus_EndOfData) {
        error(input.name() + ": offset " + std::to_string(outputBytes) +
                  " lies in the last frame or beyond (a frame is accepted only where another follows)",
              status);
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        error(input.name() + ": the decompressor's seek failed", status);
        return kExitFailure;
    }

    // The frame's index, from the host's own walk of the same frames.
    long long frameIndex = -1;
    vorahost::MpegFrameIndex index;
    if (scanDataFrames(opened, &index) == kVoraStatus_Ok) {
        for (size_t i = 0; i < index.frameCount(); ++i)
            if (index.frame(i).position == framePosition) frameIndex = static_cast<long long>(i);
    }
    const uint64_t frameOutputStart = outputBytes - remainder;
    const uint64_t filePosition = static_cast<uint64_t>(dataStart) + framePosition;

    if (json) {
        JsonWriter out;
        out.beginObject().value("file", input.name());
        out.value("offsetBytes", outputBytes).value("offsetSamples", outputBytes / bytesPerOutputFrame);
        if (frameIndex >= 0) out.value("frameIndex", static_cast<int64_t>(frameIndex));
        else out.null("frameIndex");
        out.value("framePosition", framePosition).value("filePosition", filePosition);
        out.value("frameOutputStartBytes", frameOutputStart).value("remainderBytes", remainder);
        out.value("remainderSamples", remainder / bytesPerOutputFrame);
        out.endObject();
        std::fputs(out.text().c_str(), stdout);
    } else {
        std::printf("offset %llu bytes of decoded output (sample %llu)\n",
                    static_cast<unsigned long long>(outputBytes),
                    static_cast<unsigned long long>(outputBytes / bytesPerOutputFrame));
        std::printf("frame %s at byte %u of the sound data (byte %llu of the file)\n",
                    frameIndex >= 0 ? std::to_string(frameIndex).c_str() : "?", framePosition,
                    static_cast<unsigned long long>(filePosition));
        std::printf("remainder %u bytes (%llu samples) into the frame's output, which begins at byte %llu\n",
                    remainder, static_cast<unsigned long long>(remainder / bytesPerOutputFrame),
                    static_cast<unsigned long long>(frameOutputStart));
    }
    return kExitOk;
}

}  // namespace ruxtool
