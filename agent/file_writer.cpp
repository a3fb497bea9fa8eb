#include "agent/file_writer.h"

#include <cstring>

#include "module/host_services.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "platform/ref.h"
#include "ruxfile/rux_layout.h"

namespace rux {
namespace {

// The buffer that each anchor's label is fetched into: as large as the header's notice field, so
// that a host may hand over a label far longer than the 32 bytes that the file keeps.
constexpr uint32_t kLabelBufferSize = kRuxNoticeSize;


// The relocatable copy buffer: unlocked and freed on every way out, before the handle memory
// itself is released (it is declared after it).
class CopyBlock {
public:
    explicit CopyBlock(IVoraHandleMemory* memory) : memory_(memory) {}
    ~CopyBlock() {
        if (address_ != nullptr) memory_->Unlock(handle_);
        if (handle_ != nullptr) memory_->FreeHandle(handle_);
    }
    CopyBlock(const CopyBlock&) = delete;
    CopyBlock& operator=(const CopyBlock&) = delete;

    // Asks for `wanted` bytes (at most 1 MiB), halving the request until the host gives a block.
    // The size of the block that came is *size.
    Status allocate(int32_t wanted, uint32_t* size) {
        int32_t request = wanted < kRuxLargestCopyBuffer ? wanted : kRuxLargestCopyBuffer;
        while (request > 0 && handle_ == nullptr) {
            handle_ = memory_->AllocHandle(static_cast<uint32_t>(request));
            *size = static_cast<uint32_t>(request);
            request /= 2;
        }
        if (handle_ == nullptr) return kVoraStatus_OutOfMemory;
        // A host that cannot lock the block gives no address to write through.
        address_ = static_cast<uint8_t*>(memory_->Lock(handle_));
        return address_ != nullptr ? kVoraStatus_Ok : kVoraStatus_OutOfMemory;
    }
    uint8_t* address() const { return address_; }

private:
    IVoraHandleMemory* memory_;
    VoraHandle handle_ = nullptr;
    uint8_t* address_ = nullptr;
};

// Writes `length` bytes of the block: compressed data and samples of other sizes as they are,
// 16-bit samples byte-swapped through a small fixed buffer. An odd last byte of a 16-bit chunk
// is not written. The counts that the writes report are not compared with those asked for.
Status writeChunk(IVoraByteStream* output, const uint8_t* chunk, uint32_t length, bool swap16) {
    if (!swap16) return output->Write(chunk, length, nullptr);
    uint8_t turned[2 * kRuxSwapSamples];
    uint32_t samples = length / 2;
    while (samples != 0) {
        uint32_t piece = samples < kRuxSwapSamples ? samples : kRuxSwapSamples;
        for (uint32_t i = 0; i < piece; ++i) {
            turned[2 * i] = chunk[2 * i + 1];
            turned[2 * i + 1] = chunk[2 * i];
        }
        Status status = output->Write(turned, 2 * piece, nullptr);
        if (!isOk(status)) return status;
        chunk += 2 * piece;
        samples -= piece;
    }
    return kVoraStatus_Ok;
}

Status writeHeader(IVoraByteStream* output, const SoundFormatRecord& converted, uint32_t anchorCount) {
    RuxHeader header;
    header.headerSize = kRuxFixedHeaderSize + kRuxAnchorEntrySize * anchorCount;  // modulo 2^32
    header.version = kRuxWrittenVersion;
    header.frameRate = static_cast<uint32_t>(converted.frameRate);
    header.bitRate = bitRateFromByteRate(converted.byteRate);
    header.auxValue = static_cast<uint32_t>(converted.auxValue);
    header.frameCount = static_cast<uint32_t>(converted.frameCount);
    header.rangeStart = storedRange(converted.rangeStartBytes);
    header.rangeEnd = storedRange(converted.rangeEndBytes);
    header.bytesPerSample = static_cast<int16_t>(static_cast<uint16_t>(converted.bytesPerSample));
    header.channelCount = static_cast<int16_t>(static_cast<uint16_t>(converted.channelCount));
    std::memcpy(header.magic, kRuxMagic, sizeof header.magic);
    header.codecClassId = kClassId_AudioDecoder;
    static_assert(sizeof kRuxNotice <= kRuxNoticeSize, "the notice and its terminator fit the field");
    std::memcpy(header.notice, kRuxNotice, sizeof kRuxNotice);
    header.anchorCount = anchorCount;

    uint8_t image[kRuxHeaderBufferSize];
    encodeRuxHeader(header, image);
    // The header goes out field by field, one Write per piece of the layout table: the codec
    // class id as its 32-bit group, its two 16-bit groups and its 8 bytes, the reserved bytes as
    // two 32-bit zeros.
    Status status = kVoraStatus_Ok;
    for (RuxHeaderPart part : {RuxHeaderPart::Short, RuxHeaderPart::Magic, RuxHeaderPart::Full}) {
        forEachHeaderPiece(part, false, [&](uint32_t offset, uint32_t size) {
            if (isOk(status)) status = output->Write(image + offset, size, nullptr);
        });
    }
    return status;
}

// One anchor entry: its time in milliseconds of the sound it was given with, and its label's
// first 32 bytes. The anchor objects are lent by the dictionary: no reference is taken.
Status writeAnchor(IVoraByteStream* output, IVoraKeyedDictionary* anchors, uint32_t index, uint32_t frameRate,
                   char* label /*kLabelBufferSize*/) {
    int32_t type = 0;
    const char* key = nullptr;
    Status status = anchors->GetEntry(index, &type, 0, &key);
    if (!isOk(status)) return status;
    // Anything but an object would leave no anchor to ask.
    if (type != kVoraType_Object) return kVoraStatus_Unsupported;
    IVoraKeyedDictionary* anchor = nullptr;
    status = anchors->Get(type, &anchor, kVoraObjectValueSize, key);
    if (!isOk(status)) return status;
    if (anchor == nullptr) return kVoraStatus_Unsupported;
    int32_t frameStart = 0;
    status = anchor->Get(kVoraType_Integer, &frameStart, 4, kAnchorKey_FrameStart);
    if (!isOk(status)) return status;
    std::memset(label, 0, kLabelBufferSize);
    status = anchor->Get(kVoraType_String, label, kLabelBufferSize, kAnchorKey_Label);
    if (!isOk(status)) return status;

    uint8_t time[4];
    storeBE32(time, anchorTimeMs(static_cast<uint32_t>(frameStart), frameRate));
    status = output->Write(time, sizeof time, nullptr);
    if (!isOk(status)) return status;
    return output->Write(label, kRuxLabelSize, nullptr);
}

// Copies `dataLength` bytes of the converted stream into the output through the block. Data that
// ends early is an error when compressed (a cut MPEG stream) and is filled with silence when not,
// so that the file holds the length its header implies.
Status copyData(IVoraByteStream* converted, IVoraByteStream* output, uint8_t* block, uint32_t blockSize,
                uint32_t dataLength, bool compressed, bool swap16) {
    uint32_t remaining = dataLength;
    uint32_t chunkSize = blockSize;
    while (remaining != 0) {
        if (chunkSize > remaining) chunkSize = remaining;
        uint32_t got = 0;
        Status status = converted->Read(block, chunkSize, &got);
        if (status == kVoraStatus_EndOfData) break;
        if (!isOk(status)) return status;
        // A stream that delivers nothing and reports no end has ended all the same: waiting for
        // more would never finish.
        if (got == 0) break;
        // Never more than the block holds, whatever the stream claims.
        if (got > chunkSize) got = chunkSize;
        remaining -= got;
        status = writeChunk(output, block, got, swap16);
        if (!isOk(status)) return status;
    }
    if (remaining == 0) return kVoraStatus_Ok;
    if (compressed) return kVoraStatus_EndOfData;
    std::memset(block, 0, chunkSize);
    while (remaining != 0) {
        uint32_t length = chunkSize < remaining ? chunkSize : remaining;
        remaining -= length;
        Status status = writeChunk(output, block, length, swap16);
        if (!isOk(status)) return status;
    }
    return kVoraStatus_Ok;
}

}  // namespace

Status writeRuxFile(IVoraHostCallback* callback, IVoraWriter* writer, IVoraByteStream* sound,
                    IVoraKeyedDictionary* format, IVoraKeyedDictionary* anchors, IVoraByteStream* output) noexcept {
    // Released in the reverse order of these declarations: the handle memory (after the block),
    // the sound services, the preferences, the converted stream, and the output last.
    Ref<IVoraByteStream> outputHeld = Ref<IVoraByteStream>::share(output);
    Ref<IVoraByteStream> converted;
    Ref<IVoraKeyedDictionary> preferences;
    Ref<IVoraSoundServices> services;
    Ref<IVoraHandleMemory> handleMemory;

    Status status = newSoundServices(callback, &services);
    if (!isOk(status)) return status;
    SoundFormatRecord record;
    std::memset(&record, 0, sizeof record);
    status = services->GetFormatRecord(format, &record);
    if (!isOk(status)) return status;
    // Anchor positions count frames of the sound as it was given; the conversion rewrites the
    // record in place, so the rate they count in is kept here.
    const int32_t sourceFrameRate = record.frameRate;
    status = writer->GetPreferences(preferences.put());
    if (!isOk(status)) return status;
    status = services->NewConvertStream(&record, sound, &kSampleType_RUX, preferences.get(), &record, converted.put());
    if (!isOk(status)) return status;
    const bool compressed = !record.compressorId.isNull();
    if (compressed) {
        int32_t unused = 0;
        status = services->CheckCompressor(&record.compressorId, &kSampleType_RUX, kCheckCompressorFixedArg,
                                          kCheckCompressorFixedArg, &unused);
        if (!isOk(status)) return status;
    }
    uint32_t anchorCount = 0;
    if (anchors != nullptr) {
        status = anchors->GetCount(&anchorCount);
        if (!isOk(status)) return status;
    }
    // Without a frame rate an anchor has no time: refused before anything is written.
    if (anchorCount != 0 && (record.frameRate == 0 || sourceFrameRate == 0)) return kVoraStatus_Unsupported;

    status = writeHeader(output, record, anchorCount);
    if (!isOk(status)) return status;
    char label[kLabelBufferSize];
    for (uint32_t i = 0; i < anchorCount; ++i) {
        status = writeAnchor(output, anchors, i, static_cast<uint32_t>(sourceFrameRate), label);
        if (!isOk(status)) return status;
    }

    status = callback->QueryInterface(&IVoraHandleMemory::iid, handleMemory.putVoid());
    if (!isOk(status)) return status;
    CopyBlock block(handleMemory.get());
    uint32_t blockSize = 0;
    status = block.allocate(record.dataLength, &blockSize);
    if (!isOk(status)) return status;
    return copyData(converted.get(), output, block.address(), blockSize, static_cast<uint32_t>(record.dataLength),
                    compressed, !compressed && record.bitsPerSample == 16);
}

}  // namespace rux
