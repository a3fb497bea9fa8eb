/*
 * Takes in what a reader delivers: the offer, the format record, the data and the anchors. Data
 * arrives by two routes, the pull loop in SetStream and the lent buffer of PutBlock, and both end
 * in SoundReceptorState::deliver. Anchors go to the separate AnchorReceptor that queryAnchors
 * hands out. Nothing here checks that Negotiate or SetFormat came before the data; only the anchor
 * collection and the block loan keep a flag that refuses calls out of order.
 */
#include "host/receptors.h"

#include <algorithm>
#include <optional>

#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/format_object.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// Copies the reader's array, so the record stays valid after the call. A null array or a count of
// zero or less gives an empty list.
template <class T>
std::vector<T> listOf(int32_t count, const T* items) {
    if (count <= 0 || items == nullptr) return {};
    return std::vector<T>(items, items + count);
}

}  // namespace

// --- AnchorReceptor

Status AnchorReceptor::Attach(IVoraUnknown* partner) noexcept {
    Status status = instrument().enter("IVoraReceptor::Attach", [&] { return label(); });
    // Anything but Ok from enter is returned before the receptor's state changes; the other
    // operations follow the same pattern.
    if (status != kVoraStatus_Ok) return status;
    partner_ = partner;
    return instrument().answer(kVoraStatus_Ok);
}

Status AnchorReceptor::SetFlags(int32_t flags) noexcept {
    // The flags go only into the call's log text; this receptor does not store them.
    return instrument().answer(instrument().enter("IVoraReceptor::SetFlags", [&] { return std::to_string(flags); }));
}

Status AnchorReceptor::BeginAnchors(const int32_t*, const int32_t*) noexcept {
    Status status = instrument().enter("IVoraReceptorAnchor::BeginAnchors", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    // A begin during an open collection starts over: the anchors so far are dropped and
    // beginCount_ runs ahead of endCount_.
    anchors_.clear();
    collecting_ = true;
    ++beginCount_;
    return instrument().answer(kVoraStatus_Ok);
}

Status AnchorReceptor::AddAnchor(IVoraKeyedDictionary* anchor) noexcept {
    Status status = instrument().enter("IVoraReceptorAnchor::AddAnchor", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    if (!collecting_) return kVoraStatus_NoAnchorDictionary;
    if (anchor == nullptr) return kHostStatus_BadArgument;
    std::optional<int32_t> frameStart = readInteger(anchor, kAnchorKey_FrameStart);
    std::optional<std::string> text = readString(anchor, kAnchorKey_Label);
    // Both values are needed. If either is missing, nothing is added and the collection stays open
    // for further anchors.
    if (!frameStart || !text) return kHostStatus_KeyNotFound;
    anchors_.push_back({static_cast<uint32_t>(*frameStart), std::move(*text)});
    return instrument().answer(kVoraStatus_Ok);
}

Status AnchorReceptor::EndAnchors() noexcept {
    Status status = instrument().enter("IVoraReceptorAnchor::EndAnchors", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    if (!collecting_) return kVoraStatus_NoAnchorDictionary;
    // The anchors stay readable after the end, until the next BeginAnchors clears them.
    collecting_ = false;
    ++endCount_;
    return instrument().answer(kVoraStatus_Ok);
}

// --- SoundReceptorState

SoundReceptorState::SoundReceptorState() : anchors(makeHostObject<AnchorReceptor>()) {}

Status SoundReceptorState::negotiate(int32_t frameRateCount, const int32_t* frameRates, int32_t value,
                                     int32_t sampleSizeCount, const int32_t* sampleSizes, int32_t sampleTypeCount,
                                     Guid* sampleTypes, int32_t compressorCount, Guid* compressors) {
    ++negotiateCount;
    // The offer is recorded before it is checked, so a refused one can still be inspected.
    negotiation.frameRates = listOf(frameRateCount, frameRates);
    negotiation.value = value;
    negotiation.sampleSizes = listOf(sampleSizeCount, sampleSizes);
    negotiation.sampleTypes = listOf<Guid>(sampleTypeCount, sampleTypes);
    negotiation.compressors = listOf<Guid>(compressorCount, compressors);
    // The picks are written over element 0 of both lists, so both must have one.
    if (negotiation.sampleTypes.empty() || negotiation.compressors.empty()) return kHostStatus_BadArgument;

    Guid sampleType = kNullGuid;
    Guid compressor = kNullGuid;
    switch (mode) {
    case DeliveryMode::Data: break;
    case DeliveryMode::WholeFile: sampleType = kSampleType_RUX; break;
    case DeliveryMode::Decompressed:
        // Offered the null GUID and then the RUX MPEG compressor, this picks the second. Offered
        // the null GUID alone, it leaves the pick null, which asks for the data as stored.
        for (const Guid& offered : negotiation.compressors) {
            if (!offered.isNull()) {
                compressor = offered;
                break;
            }
        }
        break;
    }
    // This overwrites the reader's own arrays, which is how it learns the pick. The lists in
    // negotiation are copies and still show the original offer.
    sampleTypes[0] = sampleType;
    compressors[0] = compressor;
    negotiation.pickedSampleType = sampleType;
    negotiation.pickedCompressor = compressor;
    return kVoraStatus_Ok;
}

void SoundReceptorState::setFormat(const SoundFormatRecord& record) {
    format = record;
    hasFormat = true;
}

Status SoundReceptorState::deliver(const uint8_t* data, uint32_t count) {
    // With a sink set, bytes stays untouched and the sink's status becomes the result of the
    // delivery.
    if (sink) return sink(data, count);
    bytes.insert(bytes.end(), data, data + count);
    return kVoraStatus_Ok;
}

bool SoundReceptorState::queryAnchors(const Guid& interfaceId, void** object) {
    if (!takesAnchors || interfaceId != IVoraReceptorAnchor::iid) return false;
    // The caller receives a counted reference of its own, besides the one this state holds.
    anchors->AddRef();
    *object = anchors->as<IVoraReceptorAnchor>();
    return true;
}

// --- SoundStreamReceptor

Status SoundStreamReceptor::SetStream(IVoraByteStream* stream) noexcept {
    Status status = instrument().enter("IVoraReceptorSoundStream::SetStream", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    // Kept before anything is read, so GetDelivery can still hand out the stream after a failed or
    // skipped read.
    stream_ = Ref<IVoraByteStream>::share(stream);
    if (stream == nullptr || !readsData_) return instrument().answer(kVoraStatus_Ok);
    if (beforeRead_) {
        // Runs before the range is looked at, because the callback may set it through
        // setReadRange.
        status = beforeRead_(stream);
        if (failed(status)) return instrument().answer(status);
    }

    // Host code reads our own streams through their raw path, which the call log does not show;
    // a foreign stream is read through its interface.
    ByteStream* own = ByteStream::from(stream);
    // A start of 0 does no seek, so reading begins wherever the reader left the stream.
    if (rangeStart_ != 0) {
        // SetPosition takes 32 bits: without this test a start of 4294967296 would be cut to 0 and
        // the wrong bytes read.
        if (!own && rangeStart_ > UINT32_MAX) return instrument().answer(kHostStatus_PastFourGiB);
        status = own ? own->seekRaw(rangeStart_) : stream->SetPosition(static_cast<uint32_t>(rangeStart_));
        if (failed(status)) return instrument().answer(status);
    }
    // An end at or before the start means nothing to read; a plain subtraction would wrap to a
    // huge count.
    uint64_t left = rangeEnd_ > rangeStart_ ? rangeEnd_ - rangeStart_ : 0;
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        if (left == 0) return instrument().answer(kVoraStatus_Ok);
        // With 70000 bytes left, the first pass asks for 65536 and the second for 4464.
        const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), left));
        uint32_t got = 0;
        status = own ? own->readRaw(chunk.data(), size, &got) : stream->Read(chunk.data(), size, &got);
        // EndOfData is let through because the same read may have brought the last bytes, which
        // still have to be delivered.
        if (failed(status) && status != kVoraStatus_EndOfData) return instrument().answer(status);
        // A stream that claims more than it was asked for would make left wrap and deliver run
        // past the chunk.
        if (got > size) return kHostStatus_IoError;
        left -= got;
        if (got != 0) {
            Status delivered = state_.deliver(chunk.data(), got);
            if (failed(delivered)) return instrument().answer(delivered);
        }
        // The end of the data, said or not.
        if (status == kVoraStatus_EndOfData || got == 0) return instrument().answer(kVoraStatus_Ok);
    }
}

Status SoundStreamReceptor::SetAnchors(IVoraKeyedDictionary* anchors) noexcept {
    Status status = instrument().enter("IVoraReceptorSoundStream::SetAnchors", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    anchorCollection_ = Ref<IVoraKeyedDictionary>::share(anchors);
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundStreamReceptor::GetDelivery(IVoraByteStream** stream, IVoraKeyedDictionary** format,
                                        IVoraKeyedDictionary** anchors) noexcept {
    // Cleared first, so the caller finds null in each output it asked for even when the call ends
    // early. A null argument means that part is not wanted.
    if (stream) *stream = nullptr;
    if (format) *format = nullptr;
    if (anchors) *anchors = nullptr;
    Status status = instrument().enter("IVoraReceptorSoundStream::GetDelivery", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    // detach passes the new reference to the caller, who must release it; stream_ keeps its own.
    if (stream) *stream = Ref<IVoraByteStream>::share(stream_.get()).detach();
    if (format && state_.hasFormat) *format = makeFormatObject(state_.format).detach();
    if (anchors) *anchors = Ref<IVoraKeyedDictionary>::share(anchorCollection_.get()).detach();
    return instrument().answer(kVoraStatus_Ok);
}

// --- SoundBlocksReceptor

Status SoundBlocksReceptor::GetBlock(uint32_t count, void** buffer, uint32_t* size) noexcept {
    *buffer = nullptr;
    *size = 0;
    Status status =
        instrument().enter("IVoraReceptorSoundBlocks::GetBlock", [&] { return label() + " " + std::to_string(count); });
    if (status != kVoraStatus_Ok) return status;
    // Recorded even when the block lent is empty, so requests() also shows the calls that got no
    // memory.
    requests_.push_back(count);
    if (buffer_.empty()) return instrument().answer(kVoraStatus_Ok);
    // There is a single buffer: a second GetBlock before PutBlock lends the same address again,
    // and one PutBlock ends the loan for both.
    lent_ = true;
    *buffer = buffer_.data();
    *size = static_cast<uint32_t>(buffer_.size());
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundBlocksReceptor::PutBlock(void* buffer, uint32_t count) noexcept {
    Status status =
        instrument().enter("IVoraReceptorSoundBlocks::PutBlock", [&] { return label() + " " + std::to_string(count); });
    if (status != kVoraStatus_Ok) return status;
    // Only the exact start address of the lent buffer is accepted, with any count up to its size.
    // A refusal leaves the loan open, so the reader can still give the block back properly.
    if (!lent_ || buffer != buffer_.data() || count > buffer_.size()) return kHostStatus_BadArgument;
    lent_ = false;
    fills_.push_back(count);
    // The sink sees the buffer itself, which the next GetBlock lends out again, so a sink that
    // needs the bytes later must copy them. The loan is already over here, even if the sink fails.
    return instrument().answer(state_.deliver(buffer_.data(), count));
}

}  // namespace vorahost
