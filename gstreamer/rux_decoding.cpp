// A RUX file read through the plug-in for the GStreamer element (see rux_decoding.h). Map:
//   readRawHeader, codecOf    the header as the medium holds it; the codec's name
//   SpanReading               one decode of a span: the gate before the read, whole frames for
//                             the sink, how the read ended
//   RuxDecoding               open, read (the plug-in's reader over a medium), look, decode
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

// One decode of frames [from, to): the reader's gate before the read, each delivery regrouped into
// whole sample frames for the sink, and how the read ended.
class SpanReading {
public:
    SpanReading(const RuxLook& look, uint64_t from, uint64_t to, bool salvage, const RuxDecoding::Started& started,
                const RuxDecoding::Sink& sink)
        : look_(look), from_(from), to_(to), salvage_(salvage), started_(started), sink_(sink) {}

    // The delivered sound known, the MPEG data judged and the caller told: the read range set, or
    // a refusal.
    Status begin(IVoraByteStream* stream, vorahost::SoundStreamReceptor* receptor) {
        handedOver_ = true;
        const SoundFormatRecord& format = receptor->format();
        sound_.frameRate = format.frameRate;
        sound_.channels = format.channelCount;
        sound_.layout = look_.layout();
        if (!judge(stream)) return vorahost::kHostStatus_Refused;
        sound_.bytesPerFrame = static_cast<uint32_t>(sound_.layout.bytes) * static_cast<uint32_t>(std::max(sound_.channels, 0));
        if (sound_.frameRate <= 0 || sound_.bytesPerFrame == 0) {
            refusal_ = "the reader delivers no playable sound (frame rate " + std::to_string(sound_.frameRate) + ", " +
                       std::to_string(sound_.channels) + " channels)";
            return vorahost::kHostStatus_Refused;
        }
        if (!started_(sound_)) {
            stopped_ = true;
            return vorahost::kHostStatus_Refused;
        }
        receptor->setReadRange(from_ * sound_.bytesPerFrame, to_ * sound_.bytesPerFrame);
        return kVoraStatus_Ok;
    }

    // One delivery, handed on in whole sample frames.
    Status take(const uint8_t* bytes, uint32_t count) {
        delivered_ += count;
        const uint32_t frame = sound_.bytesPerFrame;
        bool goesOn = true;
        if (frames_.empty() && count % frame == 0) {
            goesOn = sink_(bytes, count);
        } else {
            frames_.insert(frames_.end(), bytes, bytes + count);
            const size_t whole = frames_.size() / frame * frame;
            if (whole > 0) goesOn = sink_(frames_.data(), static_cast<uint32_t>(whole));
            frames_.erase(frames_.begin(), frames_.begin() + static_cast<ptrdiff_t>(whole));
        }
        if (goesOn) return kVoraStatus_Ok;
        stopped_ = true;
        return vorahost::kHostStatus_Refused;
    }

    // How the read that returned `status` ended.
    DecodeEnding end(Status status, std::string* why) const {
        if (!refusal_.empty()) {
            *why = refusal_;
            return DecodeEnding::Failed;
        }
        if (stopped_) return DecodeEnding::Stopped;
        if (status != kVoraStatus_Ok) {
            *why = vorahost::describeReadFailure(status);
            return DecodeEnding::Failed;
        }
        if (!handedOver_) {
            *why = vorahost::kNoSoundStreamDelivered;
            return DecodeEnding::Failed;
        }
        *why = vorahost::deliveryShortfall(delivered_, (to_ - from_) * sound_.bytesPerFrame, from_, to_);
        return why->empty() ? DecodeEnding::Done : DecodeEnding::Failed;
    }

private:
    // MPEG data against its header, from the decompressing stream's frame index: false with the
    // refusal; the notes and the codec kept.
    bool judge(IVoraByteStream* stream) {
        vorahost::DecompressStreamFacts facts;
        if (!vorahost::decompressStreamFacts(stream, &facts)) return true;
        const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(look_.format, facts, salvage_);
        refusal_ = vorahost::mpegDataShortfall(judgement, "the salvage property");
        if (!refusal_.empty()) return false;
        sound_.notes = vorahost::mpegDataNotes(judgement);
        sound_.codec = codecOf(*facts.index);
        return true;
    }

    const RuxLook& look_;
    const uint64_t from_, to_;
    const bool salvage_;
    const RuxDecoding::Started& started_;
    const RuxDecoding::Sink& sink_;
    std::string refusal_;      // why the gate refused the span
    bool handedOver_ = false;  // the reader handed its stream over
    bool stopped_ = false;     // the caller's started or sink said stop
    DeliveredSound sound_;
    uint64_t delivered_ = 0;
    std::vector<uint8_t> frames_;  // a sample frame that a delivery split, and what follows it
};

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
    *why = vorahost::unplayableFormat(look->format, look->compressed());
    return why->empty();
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
    SpanReading span(look, from, to, salvage, started, sink);
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);
    receptor->setBeforeRead([&](IVoraByteStream* stream) { return span.begin(stream, receptor.get()); });
    receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) { return span.take(bytes, count); });
    return span.end(read(medium, salvage, receptor.get()), why);
}

}  // namespace ruxgst
