#include "gstreamer/rux_decoding.h"

#include <algorithm>

#include "host/byte_streams.h"
#include "host/decompress_stream.h"
#include "host/host_status.h"
#include "host/mpeg/data_judgement.h"
#include "host/mpeg/frame_index.h"
#include "host/mpeg/mpeg_header.h"
#include "host/read_refusals.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "host/mpeg/data_wording.h"

namespace ruxgst {
namespace {

// The header's bytes as the medium holds them, and the medium's length (UINT64_MAX while unknown);
// false with *why.
bool readRawHeader(vorahost::MediaObject* medium, rux::RuxHeader* header, uint64_t* length, std::string* why) {
    *length = UINT64_MAX;
    Ref<vorahost::ByteStream> stream = medium->newStream();
    if (Status status = stream->openRaw(0, 0); failed(status)) {
        *why = "cannot be read: " + vorahost::describeStatus(status);
        return false;
    }
    uint8_t bytes[rux::kRuxHeaderBufferSize] = {};
    uint32_t got = 0;
    Status status = kVoraStatus_Ok;
    while (got < sizeof bytes) {
        uint32_t n = 0;
        status = stream->readRaw(bytes + got, static_cast<uint32_t>(sizeof bytes) - got, &n);
        got += n;
        if (failed(status) || n == 0) break;
    }
    uint64_t end = 0;
    const Status ended = stream->endRaw(&end);
    stream->closeRaw();
    if (failed(status) && status != kVoraStatus_EndOfData) {
        *why = "cannot be read: " + vorahost::describeStatus(status);
        return false;
    }
    if (failed(ended)) {
        *why = "cannot be read: " + vorahost::describeStatus(ended);
        return false;
    }
    *length = end;
    *header = rux::decodeRuxHeader(bytes, got);
    return true;
}

// "MPEG-2 Layer 3", as the first frame says.
std::string codecOf(const vorahost::MpegFrameIndex& index) {
    if (index.empty()) return "MPEG audio";
    const vorahost::MpegHeaderInfo info = vorahost::describeMpegHeader(index.frame(0).header);
    return info.valid ? std::string(info.version) + " Layer " + std::to_string(info.layer) : "MPEG audio";
}

}  // namespace

vorahost::SampleLayout RuxLook::layout() const {
    vorahost::SampleLayout layout;
    if (!compressed()) {
        layout.bytes = format.bytesPerSample;
        layout.bigEndian = format.bytesPerSample == 2;
    }
    return layout;
}

std::unique_ptr<RuxDecoding> RuxDecoding::open(const std::string& modulePath, std::string* why) {
    std::unique_ptr<RuxDecoding> decoding(new RuxDecoding);
    decoding->plugin_ = vorahost::Plugin::load(modulePath, why);
    if (!decoding->plugin_) return nullptr;
    decoding->host_ = std::make_unique<vorahost::Host>();
    Status status = kVoraStatus_Ok;
    decoding->host_->registerPlugin(*decoding->plugin_, &status);
    if (failed(status)) {
        *why = "registering the classes of " + modulePath + ": " + vorahost::describeStatus(status);
        return nullptr;
    }
    return decoding;
}

Status RuxDecoding::read(const MediumMaker& medium, bool salvage, vorahost::SoundStreamReceptor* receptor) {
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> agent = host_->createInstance(*plugin_, kClassId_RUXAgent, &status);
    if (!agent) return status;
    Ref<IVoraReader> reader = vorahost::queryInstance<IVoraReader>(agent.get(), &status);
    if (!reader) return status;
    Ref<vorahost::MediaObject> source = medium();
    vorahost::SourceOptions options;
    options.salvageDamage = salvage;
    source->setOptions(options);
    if ((status = reader->SetSource(source.get())) != kVoraStatus_Ok) return status;
    return reader->ReadToReceptor(receptor->as<IVoraReceptor>(), &IVoraReceptorSoundStream::iid);
}

bool RuxDecoding::look(const MediumMaker& medium, RuxLook* look, std::string* why) {
    // The header's bytes and the medium's length first: a medium shorter than the shortest header
    // is no RUX file, whatever the reader would find missing in it first.
    uint64_t length = 0;
    std::string unread;
    const bool readHeader = readRawHeader(medium().get(), &look->header, &length, &unread);
    if (length < rux::kRuxShortHeaderSize) {
        *why = vorahost::tooShortForRux(length, rux::kRuxShortHeaderSize);
        return false;
    }
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Data);
    receptor->setReadsData(false);
    if (Status status = read(medium, false, receptor.get()); status != kVoraStatus_Ok) {
        *why = vorahost::describeReadFailure(status);
        return false;
    }
    look->format = receptor->format();
    look->anchors = receptor->anchors();
    if (!readHeader) {
        *why = unread;
        return false;
    }
    look->dataBytes = length > look->header.dataOffset() ? length - look->header.dataOffset() : 0;
    const SoundFormatRecord& format = look->format;
    if (format.frameRate <= 0 || format.channelCount <= 0 || format.frameCount < 0 ||
        (!look->compressed() && (format.bytesPerSample < 1 || format.bytesPerSample > 4))) {
        *why = "the header describes no playable sound (frame rate " + std::to_string(format.frameRate) + ", " +
               std::to_string(format.channelCount) + " channels, " + std::to_string(format.bytesPerSample) +
               " bytes per sample)";
        return false;
    }
    return true;
}

DecodeEnding RuxDecoding::decode(const MediumMaker& medium, const RuxLook& look, uint64_t from, uint64_t to,
                                 bool salvage, const Started& started, const Sink& sink, std::string* why) {
    to = std::min(to, look.frameCount());
    from = std::min(from, to);
    if (!look.compressed()) {
        // Uncompressed data that ends before the span does is a damaged file.
        const int32_t bytesPerFrame = look.format.bytesPerFrame;
        *why = vorahost::uncompressedShortfall(look.dataBytes,
                                               to * static_cast<uint64_t>(bytesPerFrame > 0 ? bytesPerFrame : 0));
        if (!why->empty()) return DecodeEnding::Failed;
    }
    std::string refusal;
    bool handedOver = false;
    bool stopped = false;
    DeliveredSound sound;
    uint64_t delivered = 0;
    std::vector<uint8_t> frames;  // a sample frame that a delivery split, and what follows it
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);
    receptor->setBeforeRead([&](IVoraByteStream* stream) -> Status {
        handedOver = true;
        const SoundFormatRecord& format = receptor->format();
        sound.frameRate = format.frameRate;
        sound.channels = format.channelCount;
        sound.layout = look.layout();
        vorahost::DecompressStreamFacts facts;
        if (vorahost::decompressStreamFacts(stream, &facts)) {
            const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(look.format, facts, salvage);
            refusal = vorahost::mpegDataShortfall(judgement, "the salvage property");
            if (!refusal.empty()) return vorahost::kHostStatus_Refused;
            sound.notes = vorahost::mpegDataNotes(judgement);
            sound.codec = codecOf(*facts.index);
        }
        sound.bytesPerFrame = static_cast<uint32_t>(sound.layout.bytes) * static_cast<uint32_t>(std::max(sound.channels, 0));
        if (sound.frameRate <= 0 || sound.bytesPerFrame == 0) {
            refusal = "the reader delivers no playable sound (frame rate " + std::to_string(sound.frameRate) + ", " +
                      std::to_string(sound.channels) + " channels)";
            return vorahost::kHostStatus_Refused;
        }
        if (!started(sound)) {
            stopped = true;
            return vorahost::kHostStatus_Refused;
        }
        receptor->setReadRange(from * sound.bytesPerFrame, to * sound.bytesPerFrame);
        return kVoraStatus_Ok;
    });
    receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) -> Status {
        delivered += count;
        const uint32_t frame = sound.bytesPerFrame;
        bool goesOn = true;
        if (frames.empty() && count % frame == 0) {
            goesOn = sink(bytes, count);
        } else {
            frames.insert(frames.end(), bytes, bytes + count);
            const size_t whole = frames.size() / frame * frame;
            if (whole > 0) goesOn = sink(frames.data(), static_cast<uint32_t>(whole));
            frames.erase(frames.begin(), frames.begin() + static_cast<ptrdiff_t>(whole));
        }
        if (goesOn) return kVoraStatus_Ok;
        stopped = true;
        return vorahost::kHostStatus_Refused;
    });
    const Status status = read(medium, salvage, receptor.get());
    if (!refusal.empty()) {
        *why = refusal;
        return DecodeEnding::Failed;
    }
    if (stopped) return DecodeEnding::Stopped;
    if (status != kVoraStatus_Ok) {
        *why = vorahost::describeReadFailure(status);
        return DecodeEnding::Failed;
    }
    if (!handedOver) {
        *why = "the reader delivered no sound stream";
        return DecodeEnding::Failed;
    }
    const uint64_t asked = (to - from) * sound.bytesPerFrame;
    if (delivered != asked) {
        *why = "the reader delivered " + std::to_string(delivered) + " bytes of the " + std::to_string(asked) +
               " asked for, frames " + std::to_string(from) + " to " + std::to_string(to);
        return DecodeEnding::Failed;
    }
    return DecodeEnding::Done;
}

}  // namespace ruxgst
