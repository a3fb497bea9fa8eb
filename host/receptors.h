// The host's receptors: the objects into which a plug-in's reader delivers a sound on import.
//
//   SoundStreamReceptor  IVoraReceptorSoundStream  is handed a sound stream and pulls the data
//   SoundBlocksReceptor  IVoraReceptorSoundBlocks  lends buffers that the reader fills
//   AnchorReceptor       IVoraReceptorAnchor       collects the anchors (frame start, label)
//
// A sound receptor records what the reader offered in Negotiate and the format record given with
// SetFormat, and hands the data bytes to its data sink (by default it keeps them, see bytes()).
// A reader gives the format before the data, so a sink can look at format() when bytes arrive
// (to write a sound file header, say).
// Each sound receptor owns an anchor receptor and hands it out when asked for IVoraReceptorAnchor,
// unless told that it takes no anchors (then it answers kVoraStatus_NoInterface).
//
// How the data is taken is the receptor's pick in Negotiate, set with setMode():
//   Data          the sound data as the file stores it: sample type and compressor the null GUID
//   WholeFile     the whole file, header included: sample type RUX, compressor the null GUID
//   Decompressed  the decoded sound: the first compressor the reader offers other than the null
//                 GUID; where it offers none (the data is not compressed), the data as stored
//
// Every interface operation is instrumented (call log, fault plan) like the rest of the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "host/host_status.h"
#include "platform/receptor_interfaces.h"
#include "platform/records.h"
#include "platform/ref.h"

namespace vorahost {

enum class DeliveryMode { Data, WholeFile, Decompressed };

// One anchor as an anchor receptor took it.
struct ReceivedAnchor {
    uint32_t frameStart;
    std::string label;
};

// The frame at `rate` of an anchor that the reader gives at `readerFrame`, a frame at the header's
// rate (its stored time x that rate / 1000, truncated): the time is taken back from it (the first
// millisecond that gives it: exact at rates of 1000 Hz and more), then counted at `rate`. What
// every host places an anchor by where the sound's rate is not the header's.
inline uint64_t anchorFrameAt(uint64_t readerFrame, uint32_t headerRate, uint32_t rate) {
    if (rate == headerRate || headerRate == 0) return readerFrame;
    return (readerFrame * 1000 + headerRate - 1) / headerRate * rate / 1000;
}

// Collects the anchors of one collection (BeginAnchors, AddAnchor..., EndAnchors). Each anchor is
// read out of its dictionary when it is added; the dictionary is not kept.
class AnchorReceptor final : public HostObject<AnchorReceptor, IVoraReceptorAnchor> {
public:
    AnchorReceptor() : HostObject("anchor receptor") {}

    // Records the partner (the sound receptor its anchors belong to) for identification only: it
    // is not counted, since a sound receptor owns its anchor receptor and a reference back would
    // keep both alive. The owner forgets itself here when it goes.
    Status Attach(IVoraUnknown* partner) noexcept override;
    Status SetFlags(int32_t flags) noexcept override;
    // Starts a new collection: earlier anchors are dropped.
    Status BeginAnchors(const int32_t* first, const int32_t* second) noexcept override;
    // kVoraStatus_NoAnchorDictionary outside a collection; kHostStatus_KeyNotFound (or the
    // dictionary's status) when the anchor lacks "Anchor_FrameStart" or "Anchor_Label".
    Status AddAnchor(IVoraKeyedDictionary* anchor) noexcept override;
    // kVoraStatus_NoAnchorDictionary outside a collection.
    Status EndAnchors() noexcept override;

    const std::vector<ReceivedAnchor>& anchors() const { return anchors_; }
    int beginCount() const { return beginCount_; }
    int endCount() const { return endCount_; }
    // Whether a collection was begun and not yet ended.
    bool collecting() const { return collecting_; }
    IVoraUnknown* partner() const { return partner_; }
    void forgetPartner(const IVoraUnknown* partner) {
        if (partner_ == partner) partner_ = nullptr;
    }

private:
    std::vector<ReceivedAnchor> anchors_;
    int beginCount_ = 0;
    int endCount_ = 0;
    bool collecting_ = false;
    IVoraUnknown* partner_ = nullptr;  // not counted, see Attach
};

// Takes the data bytes a sound receptor receives; a failure ends the delivery with that status.
using DataSink = std::function<Status(const uint8_t* bytes, uint32_t count)>;

// What the reader offered in the last Negotiate, and what the receptor picked.
struct Negotiation {
    std::vector<int32_t> frameRates;
    int32_t value = 0;
    std::vector<int32_t> sampleSizes;
    std::vector<Guid> sampleTypes;
    std::vector<Guid> compressors;
    Guid pickedSampleType{};
    Guid pickedCompressor{};
};

// What both kinds of sound receptor share: the mode, the negotiation, the format, the data sink
// and the owned anchor receptor.
class SoundReceptorState {
public:
    SoundReceptorState();

    Status negotiate(int32_t frameRateCount, const int32_t* frameRates, int32_t value, int32_t sampleSizeCount,
                     const int32_t* sampleSizes, int32_t sampleTypeCount, Guid* sampleTypes, int32_t compressorCount,
                     Guid* compressors);
    void setFormat(const SoundFormatRecord& record);
    Status deliver(const uint8_t* bytes, uint32_t count);
    bool queryAnchors(const Guid& interfaceId, void** object);

    DeliveryMode mode = DeliveryMode::Data;
    bool takesAnchors = true;
    int32_t flags = 0;
    IVoraUnknown* partner = nullptr;  // from Attach; not counted
    Negotiation negotiation;
    int negotiateCount = 0;
    bool hasFormat = false;
    SoundFormatRecord format{};
    std::vector<uint8_t> bytes;
    DataSink sink;  // empty: keep the bytes
    Ref<AnchorReceptor> anchors;
};

// The sound receptor operations and accessors common to both kinds, over SoundReceptorState.
template <class Derived, class Interface>
class SoundReceptor : public HostObject<Derived, Interface> {
public:
    Status Attach(IVoraUnknown* partner) noexcept override {
        Status status = instrument().enter("IVoraReceptor::Attach", [&] { return this->label(); });
        if (status != kVoraStatus_Ok) return status;
        state_.partner = partner;
        return instrument().answer(kVoraStatus_Ok);
    }
    Status SetFlags(int32_t flags) noexcept override {
        Status status = instrument().enter("IVoraReceptor::SetFlags", [&] { return std::to_string(flags); });
        if (status != kVoraStatus_Ok) return status;
        state_.flags = flags;
        return instrument().answer(kVoraStatus_Ok);
    }
    // Records the offer and writes the pick of the receptor's mode over element 0 of the two lists.
    Status Negotiate(int32_t frameRateCount, const int32_t* frameRates, int32_t value, int32_t sampleSizeCount,
                     const int32_t* sampleSizes, int32_t sampleTypeCount, Guid* sampleTypes, int32_t compressorCount,
                     Guid* compressors) noexcept override {
        Status status = instrument().enter("IVoraReceptorSound::Negotiate", [&] { return this->label(); });
        if (status != kVoraStatus_Ok) return status;
        return instrument().answer(state_.negotiate(frameRateCount, frameRates, value, sampleSizeCount, sampleSizes,
                                                    sampleTypeCount, sampleTypes, compressorCount, compressors));
    }
    // Keeps a copy of the record.
    Status SetFormat(const SoundFormatRecord* record) noexcept override {
        Status status = instrument().enter("IVoraReceptorSound::SetFormat", [&] { return this->label(); });
        if (status != kVoraStatus_Ok) return status;
        if (record == nullptr) return kHostStatus_BadArgument;
        state_.setFormat(*record);
        return instrument().answer(kVoraStatus_Ok);
    }

    // --- configuration
    void setMode(DeliveryMode mode) { state_.mode = mode; }
    // false: QueryInterface for IVoraReceptorAnchor answers kVoraStatus_NoInterface.
    void setTakesAnchors(bool takes) { state_.takesAnchors = takes; }
    // Where the data bytes go; by default they are kept in bytes().
    void setDataSink(DataSink sink) { state_.sink = std::move(sink); }

    // --- what was received
    DeliveryMode mode() const { return state_.mode; }
    const Negotiation& negotiation() const { return state_.negotiation; }
    int negotiateCount() const { return state_.negotiateCount; }
    bool hasFormat() const { return state_.hasFormat; }
    const SoundFormatRecord& format() const { return state_.format; }
    // The data bytes, when no sink was set.
    const std::vector<uint8_t>& bytes() const { return state_.bytes; }
    int32_t flags() const { return state_.flags; }
    IVoraUnknown* partner() const { return state_.partner; }
    AnchorReceptor* anchorReceptor() const { return state_.anchors.get(); }
    const std::vector<ReceivedAnchor>& anchors() const { return state_.anchors->anchors(); }

    // The owned anchor receptor, for IVoraReceptorAnchor.
    bool queryExtra(const Guid& interfaceId, void** object) { return state_.queryAnchors(interfaceId, object); }

protected:
    explicit SoundReceptor(const char* kind) : HostObject<Derived, Interface>(kind) {}
    ~SoundReceptor() override {
        state_.anchors->forgetPartner(static_cast<IVoraUnknown*>(static_cast<Interface*>(this)));
    }

    SoundReceptorState state_;
};

// Is handed a sound stream (SetStream) and reads it to its end at once, into the data sink: the
// stream is the reader's and may not outlive the delivery. It also keeps the stream, for
// GetDelivery.
class SoundStreamReceptor final : public SoundReceptor<SoundStreamReceptor, IVoraReceptorSoundStream> {
public:
    SoundStreamReceptor() : SoundReceptor("sound stream receptor") {}

    // Reads the stream from its position to the end of its data; a failing read (or sink) is the
    // result. The stream is kept, counted.
    Status SetStream(IVoraByteStream* stream) noexcept override;
    // Keeps a counted reference to an anchor collection that a foreign anchor receptor hands over.
    Status SetAnchors(IVoraKeyedDictionary* anchors) noexcept override;
    // The stream, a new format object of the record given with SetFormat, and the collection given
    // with SetAnchors; each with a new reference, null when there is none.
    Status GetDelivery(IVoraByteStream** stream, IVoraKeyedDictionary** format,
                       IVoraKeyedDictionary** anchors) noexcept override;

    IVoraByteStream* stream() const { return stream_.get(); }
    IVoraKeyedDictionary* anchorCollection() const { return anchorCollection_.get(); }

    // Reads only bytes [start, end) of the stream (end clamped to the stream's end), positioning
    // it at `start` first; by default all of it. Our own streams are read past 4 GiB; a foreign
    // stream, positioned through SetPosition, from a start within them.
    void setReadRange(uint64_t start, uint64_t end) {
        rangeStart_ = start;
        rangeEnd_ = end;
    }
    // false: the stream is kept but not read (for a look at the format and anchors only).
    void setReadsData(bool reads) { readsData_ = reads; }
    // Called in SetStream before anything is read, with the stream (the format is there already):
    // it may judge what was delivered (a failure ends SetStream with that status, nothing read)
    // and set the read range in the delivered format's bytes.
    void setBeforeRead(std::function<Status(IVoraByteStream* stream)> gate) { beforeRead_ = std::move(gate); }

private:
    std::function<Status(IVoraByteStream*)> beforeRead_;
    uint64_t rangeStart_ = 0;
    uint64_t rangeEnd_ = UINT64_MAX;
    bool readsData_ = true;
    Ref<IVoraByteStream> stream_;
    Ref<IVoraKeyedDictionary> anchorCollection_;
};

// Lends one buffer of a fixed size (setBlockSize; 64 KiB by default) for every GetBlock, whatever
// the count asked, as a receptor with fixed buffers does. PutBlock gives it back filled; the bytes
// go to the data sink.
class SoundBlocksReceptor final : public SoundReceptor<SoundBlocksReceptor, IVoraReceptorSoundBlocks> {
public:
    SoundBlocksReceptor() : SoundReceptor("sound blocks receptor"), buffer_(kDefaultBlockSize) {}

    static constexpr uint32_t kDefaultBlockSize = 65536;

    Status GetBlock(uint32_t count, void** buffer, uint32_t* size) noexcept override;
    // kHostStatus_BadArgument for a buffer that is not the lent one, or more bytes than it holds.
    Status PutBlock(void* buffer, uint32_t count) noexcept override;

    // 0 lends an empty block (no address, size 0), as a receptor out of memory would.
    void setBlockSize(uint32_t bytes) { buffer_.assign(bytes, 0); }
    // The counts asked for by each GetBlock and given with each PutBlock, in order.
    const std::vector<uint32_t>& requests() const { return requests_; }
    const std::vector<uint32_t>& fills() const { return fills_; }

private:
    std::vector<uint8_t> buffer_;
    bool lent_ = false;
    std::vector<uint32_t> requests_;
    std::vector<uint32_t> fills_;
};

}  // namespace vorahost
