// ruxtool seek: the plug-in decompressor's frame-scanning Seek, shown. Its offsets are 32-bit;
// past 4 GiB of decoded output the host's own walk of the frames finds the frame by the same rule
// and restarts the decoder there through the plug-in, as the decompressing stream does.
//
//   BackgroundWalk      the host's walk of all the frames, beside a seek that lands late
//   planSeek            the file looked at, the offset in bytes of decoded output
//   setUpSeek, runSeek  the plug-in's decompressor over the data, and its Seek
//   seekByIndex         past 4 GiB: the host's walk finds the frame, the decoder restarts there
//   reportSeek          where it landed
//   runSeekCommand      the request (inspect_requests.h), then each file in turn
#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "host/byte_streams.h"
#include "host/decompress_stream.h"
#include "host/format_object.h"
#include "host/helper_threads.h"
#include "host/mpeg/frame_index.h"
#include "host/mpeg/sound_extent.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tools/ruxtool/commands.h"
#include "tools/ruxtool/inspect_requests.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/each_file.h"
#include "tools/ruxtool/rux_source.h"
#include "tools/ruxtool/safe_text.h"
#include "tools/ruxtool/span_plan.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {
namespace {

// What a seek will do: the file looked at, the offset in bytes of decoded output, and where its
// sound data begins.
struct SeekPlan {
    explicit SeekPlan(const std::string& input) : source(input) {}
    RuxSource source;
    uint64_t outputBytes = 0;
    uint64_t bytesPerOutputFrame = 0;
    uint32_t dataStart = 0;
    uint32_t soundRate = 0;  // which a time is counted in (RuxSource::soundRate)
    bool byIndex = false;  // the offset is past what the plug-in's Seek counts
};

// The plug-in's decompressor, started over a window of the file that holds the MPEG data.
struct SeekSetup {
    Ref<IVoraByteStream> data;
    Ref<IVoraSoundDecompress> decompressor;
};

// The host's walk of all the frames, made on a thread of its own while the decompressor seeks:
// when the offset lies late in the sound, both read nearly the whole file, and one waits for the
// other no more. The stream is source and released here; the thread reads it through the raw
// methods alone, which touch nothing shared.
class BackgroundWalk {
public:
    BackgroundWalk() = default;
    BackgroundWalk(const BackgroundWalk&) = delete;
    BackgroundWalk& operator=(const BackgroundWalk&) = delete;
    ~BackgroundWalk() { finish(); }

    void start(const RuxSource& source) {
        if (!vorahost::helperThreadsAllowed() || source.openData(&data_) != kVoraStatus_Ok) return;
        try {
            thread_ = std::thread([this] {
                status_ = vorahost::MpegFrameIndex::walk(data_.get(), &index_, [](size_t, const vorahost::MpegFrameEntry&) { return true; });
            });
        } catch (const std::system_error&) {
            // No thread to be had: the walk up to the landing is made afterwards, as without one.
        }
    }
    // The whole walk's facts and checkpoints (it keeps no frame), once it is done; null when it
    // was not started or failed.
    const vorahost::MpegFrameIndex* finish() {
        if (thread_.joinable()) thread_.join();
        data_ = Ref<IVoraByteStream>();
        return status_ == kVoraStatus_Ok ? &index_ : nullptr;
    }

private:
    Ref<IVoraByteStream> data_;
    std::thread thread_;
    Status status_ = kVoraStatus_NotOpen;
    vorahost::MpegFrameIndex index_;
};

// Where the seek landed.
struct SeekLanding {
    uint32_t framePosition = 0;  // in the sound data
    uint32_t remainder = 0;      // bytes of that frame's output before the offset
    long long frameIndex = -1;   // in the host's walk of the frames, -1 when not found
    // The decoded samples before the sound's first (the codec delay), from the same walk; the
    // offset lies that much earlier in the sound's own time. Not known when the walk failed.
    std::optional<uint32_t> delaySamples;
};

// Bytes of output that all the MPEG frames of the data decode to: what an offset may not reach.
// `walked` is the walk of all the frames when one was made already.
uint64_t decodedLength(const SeekPlan& plan, const vorahost::MpegFrameIndex* walked = nullptr) {
    vorahost::MpegFrameIndex index;
    if (walked == nullptr) {
        if (plan.source.walkFrames(&index, [](size_t, const vorahost::MpegFrameEntry&) { return true; }) != kVoraStatus_Ok)
            return 0;
        walked = &index;
    }
    return static_cast<uint64_t>(walked->frameCount()) * walked->outputBytesPerFrame();
}

// Whether the seek will read more than half of the sound (as the header states its length), so
// that the host's walk of all the frames, on a thread of its own, costs no more time than its
// walk up to the landing afterwards.
bool landsLate(const SeekPlan& plan) {
    const int32_t frames = plan.source.look.format.frameCount;
    return frames > 0 && plan.outputBytes * 2 >= static_cast<uint64_t>(frames) * plan.bytesPerOutputFrame;
}

// An offset that passes the sound, or that cannot even be counted, is a command-line problem. The
// file is named: of several files, the offset may pass only some.
ExitStatus refusePastTheEnd(const SeekPlan& plan, const SeekRequest& request, uint64_t decodedBytes) {
    error(pastTheEnd("seek", "the offset", plan.source.name(), std::to_string(decodedBytes) + " bytes of decoded output",
                     request.offset->text));
    return kExitUsage;
}

// The file looked at through the plug-in, and the offset turned into bytes of decoded output.
ExitStatus planSeek(const GlobalOptions& global, const SeekRequest& request, SeekPlan* plan) {
    if (!plan->source.open(global)) return kExitFailure;
    const SoundFormatRecord& format = plan->source.look.format;
    // The data begins where the header says; the record's dataOffset is where the file began.
    plan->dataStart = static_cast<uint32_t>(plan->source.header.dataOffset());
    if (!plan->source.look.compressed()) {
        error(plan->source.name() + ": holds uncompressed samples; there are no MPEG frames to seek by");
        return kExitFailure;
    }
    plan->bytesPerOutputFrame = 2 * static_cast<uint64_t>(format.channelCount > 0 ? format.channelCount : 1);
    const Position& offset = *request.offset;
    plan->soundRate = plan->source.soundRate();
    if (offset.unit != Position::Unit::Bytes && plan->soundRate == 0) {
        error(plan->source.name() + ": a time needs a frame rate, and the header has none");
        return kExitFailure;
    }
    if (offset.unit == Position::Unit::Bytes) {
        plan->outputBytes = offset.count;
    } else {
        std::optional<uint64_t> frames = offset.toFrames(plan->soundRate);
        if (!frames || __builtin_mul_overflow(*frames, plan->bytesPerOutputFrame, &plan->outputBytes))
            return refusePastTheEnd(*plan, request, decodedLength(*plan));
    }
    plan->byIndex = plan->outputBytes > UINT32_MAX;
    return kExitOk;
}

// Opens the window over the sound data (the decompressor reads the MPEG data from byte 0 of its
// stream) and starts the plug-in's decompressor on it.
ExitStatus setUpSeek(const SeekPlan& plan, SeekSetup* setup) {
    const std::string& name = plan.source.name();
    const SoundFormatRecord& format = plan.source.look.format;
    Session* session = plan.source.session.get();
    Status status = plan.source.openData(&setup->data);
    if (status != kVoraStatus_Ok) {
        error(name + ": cannot open the sound data", status);
        return kExitFailure;
    }
    Ref<IVoraUnknown> instance = session->host().createInstance(session->plugin(), kClassId_CRUXdcmp, &status);
    if (instance) status = queryInterface(instance.get(), &setup->decompressor);
    if (status != kVoraStatus_Ok) {
        error("the plug-in has no RUX decompressor", status);
        return kExitFailure;
    }
    Ref<vorahost::FormatObject> formatObject = vorahost::makeFormatObject(format);
    status = setup->decompressor->CheckFormat(formatObject.get());
    if (status == kVoraStatus_Ok) status = setup->decompressor->Start(nullptr, setup->data.get(), nullptr, nullptr);
    if (status != kVoraStatus_Ok) {
        error(name + ": the decompressor does not start", status);
        return kExitFailure;
    }
    return kExitOk;
}

// Past 4 GiB of decoded output: the host's walk of all the frames finds the one that holds the
// offset by the Seek's own rule (the first at whose end the running sum of frame sizes, each frame
// counted by its own channel mode, passes the offset), and the decoder is restarted there through
// the plug-in's Stop and Start with the stream at the frame's header, as its Seek would.
ExitStatus seekByIndex(const SeekRequest& request, const SeekPlan& plan, SeekSetup* setup, SeekLanding* landing) {
    const std::string& name = plan.source.name();
    // The frames walked up to the one that holds the offset, none of them kept.
    vorahost::MpegFrameIndex facts;
    uint64_t before = 0;  // decoded bytes of the frames before frame i
    std::optional<size_t> found;
    const Status walked = plan.source.walkFrames(&facts, [&](size_t i, const vorahost::MpegFrameEntry& frame) {
        const bool mono = ((frame.header >> 6) & 3) == 3;
        const uint64_t size = uint64_t{facts.samplesPerFrame()} * (mono ? 2 : 4);
        if (plan.outputBytes - before >= size) {
            before += size;
            return true;
        }
        found = i;
        landing->framePosition = frame.position;
        return false;
    });
    if (walked != kVoraStatus_Ok) {
        error(name + ": cannot read the sound data", walked);
        return kExitFailure;
    }
    if (!found) return refusePastTheEnd(plan, request, before);
    landing->remainder = static_cast<uint32_t>(plan.outputBytes - before);
    landing->frameIndex = static_cast<long long>(*found);
    landing->delaySamples = vorahost::mpegSoundExtent(facts).delaySamples;
    Status status = setup->data->SetPosition(landing->framePosition);
    if (status == kVoraStatus_Ok) status = setup->decompressor->Stop(setup->data.get(), nullptr);
    if (status == kVoraStatus_Ok) status = setup->decompressor->Start(nullptr, setup->data.get(), nullptr, nullptr);
    if (status != kVoraStatus_Ok) {
        error(name + ": the decompressor does not start at frame " + std::to_string(*found), status);
        return kExitFailure;
    }
    return kExitOk;
}

// The index of the frame at `position` in the walk of the frames (-1 when no frame begins there),
// and the codec delay: from the whole walk's checkpoint before it where that walk took the same
// frames as a walk up to a little past it, else by that shorter walk; none of the frames kept.
void findLandingFrame(const SeekPlan& plan, const vorahost::MpegFrameIndex* whole, SeekLanding* landing) {
    const uint64_t at = landing->framePosition;
    const vorahost::MpegFrameIndex::FrameVisitor toTheLanding = [&](size_t i, const vorahost::MpegFrameEntry& frame) {
        if (frame.position < at) return true;
        if (frame.position == at) landing->frameIndex = static_cast<long long>(i);
        return false;
    };
    const uint64_t pastTheFrame = at + 3 * 8192;
    const uint64_t walkEnd = std::min<uint64_t>({plan.source.dataBytes, pastTheFrame, UINT32_MAX});
    Ref<IVoraByteStream> data;
    if (whole != nullptr && whole->takesTheSameFramesWithin(walkEnd, at) && plan.source.openData(&data) == kVoraStatus_Ok &&
        whole->walkFrom(data.get(), at, toTheLanding) == kVoraStatus_Ok) {
        landing->delaySamples = vorahost::mpegSoundExtent(*whole).delaySamples;
        return;
    }
    landing->frameIndex = -1;
    vorahost::MpegFrameIndex facts;
    if (plan.source.walkFrames(&facts, toTheLanding, pastTheFrame) == kVoraStatus_Ok)
        landing->delaySamples = vorahost::mpegSoundExtent(facts).delaySamples;
}

// The decompressor's Seek, then the frame's index from the host's own walk of the same frames.
ExitStatus runSeek(const SeekRequest& request, const SeekPlan& plan, SeekSetup* setup, SeekLanding* landing) {
    const std::string& name = plan.source.name();
    if (plan.byIndex) {
        const ExitStatus found = seekByIndex(request, plan, setup, landing);
        setup->decompressor->Stop(setup->data.get(), nullptr);
        return found;
    }
    BackgroundWalk walk;
    if (landsLate(plan)) walk.start(plan.source);
    Status status = setup->decompressor->Seek(static_cast<uint32_t>(plan.outputBytes), setup->data.get(), nullptr,
                                              &landing->remainder);
    if (status == kVoraStatus_Ok) status = setup->data->GetPosition(&landing->framePosition);
    setup->decompressor->Stop(setup->data.get(), nullptr);
    const vorahost::MpegFrameIndex* walked = walk.finish();
    if (status == kVoraStatus_EndOfData) {
        // Only a failed seek walks all the frames, to tell an offset past the sound from one in
        // its last frame.
        if (const uint64_t decodedBytes = decodedLength(plan, walked); plan.outputBytes >= decodedBytes)
            return refusePastTheEnd(plan, request, decodedBytes);
        error(name + ": offset " + std::to_string(plan.outputBytes) +
                  " lies in the last frame or beyond (a frame is accepted only where another follows)",
              status);
        return kExitFailure;
    }
    if (status != kVoraStatus_Ok) {
        error(name + ": the decompressor's seek failed", status);
        return kExitFailure;
    }
    findLandingFrame(plan, walked, landing);
    return kExitOk;
}

// "in the sound: sample 31970 (1.450 s), after 1105 samples of codec delay": where the offset lies
// in the sound's own time, which import --from, anchors and waveform count in.
std::string soundTimeText(uint64_t outputSample, uint32_t delay, double rate) {
    char text[160];
    if (outputSample < delay)
        std::snprintf(text, sizeof text, "in the sound: %llu samples before its first, inside the %u samples of codec delay",
                      static_cast<unsigned long long>(delay - outputSample), delay);
    else
        std::snprintf(text, sizeof text, "in the sound: sample %llu (%.3f s), after %u samples of codec delay",
                      static_cast<unsigned long long>(outputSample - delay), static_cast<double>(outputSample - delay) / rate,
                      delay);
    return text;
}

// JSON into `json` (an object, alone or in the array of several files); text at once, under the
// file's name when there are several.
void reportSeek(const SeekRequest& request, const SeekPlan& plan, const SeekLanding& landing, bool first,
                JsonWriter& out) {
    const uint64_t outputBytes = plan.outputBytes;
    const uint64_t bytesPerOutputFrame = plan.bytesPerOutputFrame;
    const uint64_t frameOutputStart = outputBytes - landing.remainder;
    const uint64_t filePosition = static_cast<uint64_t>(plan.dataStart) + landing.framePosition;
    const double rate = plan.soundRate;
    if (request.json) {
        out.beginObject().value("file", plan.source.name());
        out.value("offsetBytes", outputBytes).value("offsetSamples", outputBytes / bytesPerOutputFrame);
        if (landing.frameIndex >= 0) out.value("frameIndex", static_cast<int64_t>(landing.frameIndex));
        else out.null("frameIndex");
        out.value("framePosition", landing.framePosition).value("filePosition", filePosition);
        out.value("frameOutputStartBytes", frameOutputStart).value("remainderBytes", landing.remainder);
        out.value("remainderSamples", landing.remainder / bytesPerOutputFrame);
        out.value("foundBy", plan.byIndex ? "frameIndex" : "plugin");
        if (landing.delaySamples) {
            const int64_t inSound = static_cast<int64_t>(outputBytes / bytesPerOutputFrame) - *landing.delaySamples;
            out.value("codecDelaySamples", *landing.delaySamples).value("soundSample", inSound);
            out.value("soundSeconds", static_cast<double>(inSound) / rate);
        } else {
            out.null("codecDelaySamples").null("soundSample").null("soundSeconds");
        }
        out.endObject();
    } else {
        if (request.files.size() > 1) std::printf("%s%s:\n", first ? "" : "\n", terminalText(plan.source.name()).c_str());
        std::printf("offset %llu bytes of decoded output (sample %llu)\n",
                    static_cast<unsigned long long>(outputBytes),
                    static_cast<unsigned long long>(outputBytes / bytesPerOutputFrame));
        std::printf("frame %s at byte %u of the sound data (byte %llu of the file)\n",
                    landing.frameIndex >= 0 ? std::to_string(landing.frameIndex).c_str() : "?",
                    landing.framePosition, static_cast<unsigned long long>(filePosition));
        std::printf("remainder %u bytes (%llu samples) into the frame's output, which begins at byte %llu\n",
                    landing.remainder, static_cast<unsigned long long>(landing.remainder / bytesPerOutputFrame),
                    static_cast<unsigned long long>(frameOutputStart));
        if (plan.byIndex)
            std::printf("found by the host's walk of the frames: the plug-in's Seek counts offsets up to 4 GiB\n");
        if (landing.delaySamples) std::printf("%s\n", soundTimeText(outputBytes / bytesPerOutputFrame, *landing.delaySamples, rate).c_str());
    }
}

// One file, from its plan to its report.
ExitStatus seekFile(const GlobalOptions& global, const SeekRequest& request, const std::string& file, bool first,
                    JsonWriter& json) {
    SeekPlan plan(file);
    if (ExitStatus planned = planSeek(global, request, &plan); planned != kExitOk) return planned;
    SeekSetup setup;
    if (ExitStatus started = setUpSeek(plan, &setup); started != kExitOk) return started;
    SeekLanding landing;
    if (ExitStatus ran = runSeek(request, plan, &setup, &landing); ran != kExitOk) return ran;
    reportSeek(request, plan, landing, first, json);
    return kExitOk;
}

}  // namespace

int runSeekCommand(GlobalOptions global, const std::vector<std::string>& args) {
    SeekRequest request;
    std::vector<std::string> operands;
    if (std::optional<ExitStatus> stop = parseCommand("seek", seekOptions(), args, &global, &request, &operands))
        return *stop;
    if (ExitStatus taken = takeSeekOperands(operands, &request); taken != kExitOk) return taken;
    return showEachFile(request.files, request.json, [&](const std::string& file, bool first, JsonWriter& json) {
        return seekFile(global, request, file, first, json);
    });
}

}  // namespace ruxtool
