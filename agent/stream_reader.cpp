// RUXAgent's stream reader (see stream_reader.h). Map:
//   readField, readHeaderPart   the header read one field at a time, as the layout table gives it
//   deliverAnchors              the anchor table, one anchor at a time, to the anchor receptor
//   ConnectReceptor, GetReceptorCount, GetReceptor   the receptors it delivers to
//   Deliver, ReadHeader         the header, the anchors and the data, in the delivery mode asked
//   OpenDecompressed            the decompressed delivery's stream
#include "agent/stream_reader.h"

#include <cstring>

#include "module/agent_instance.h"
#include "module/host_services.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "ruxfile/format_record.h"
#include "ruxfile/rux_layout.h"

namespace rux {
namespace {

// Reads one field. A stream may answer success with fewer bytes than asked (or claim more): then
// the file ended inside the field, and reading on would take zeros or stale bytes for a header
// that is not there, or keep a large anchorCount looping past the end. Either way the header is
// damaged.
Status readField(IVoraByteStream* stream, uint8_t* field, uint32_t size) {
    uint32_t got = 0;
    Status status = stream->Read(field, size, &got);
    if (failed(status)) return status;
    return got == size ? kVoraStatus_Ok : kVoraStatus_BadHeader;
}

// Reads one part of the header into its place in the 324-byte image, piece by piece as the
// layout table gives them (one Read each); the first failure ends it.
Status readHeaderPart(IVoraByteStream* stream, uint8_t* image, RuxHeaderPart part) {
    Status status = kVoraStatus_Ok;
    forEachHeaderPiece(part, true, [&](uint32_t offset, uint32_t size) {
        if (!failed(status)) status = readField(stream, image + offset, size);
    });
    return status;
}

// Reads `count` anchor entries from the stream's position and hands each to the receptor as a new
// dictionary. The first failure ends the loop; the dictionary of that step goes with its holder.
Status deliverAnchors(IVoraByteStream* stream, IVoraSoundServices* services, IVoraReceptorAnchor* receptor,
                      uint32_t frameRate, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t entry[kRuxAnchorEntrySize];
        Status status = readField(stream, entry, 4);
        if (!failed(status)) status = readField(stream, entry + 4, kRuxLabelSize);
        if (failed(status)) return status;

        const uint32_t frameStart = anchorFrameStart(loadBE32(entry), frameRate);
        // A label of 32 bytes has no terminator in the file; the text handed on always has one.
        char label[kRuxLabelSize + 1];
        loadLabel(entry + 4, label);

        Ref<IVoraKeyedDictionary> anchor;
        status = services->NewDictionary(anchor.put());
        if (!failed(status)) status = anchor->Put(kVoraType_Integer, &frameStart, 4, kAnchorKey_FrameStart);
        if (!failed(status)) status = anchor->Put(kVoraType_String, label, kVoraTextPutSize, kAnchorKey_Label);
        if (!failed(status)) status = receptor->AddAnchor(anchor.get());
        if (failed(status)) return status;
    }
    return kVoraStatus_Ok;
}

}  // namespace

// Receptors come in through their base; the id they come with says which table they have, and
// they are held under that kind from here on.
Status RUXAgent_IVoraStreamReader::ConnectReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept {
    if (*receptorId == IVoraReceptorAnchor::iid) {
        if (anchorReceptor_) return kVoraStatus_ReceptorAlreadySet;
        anchorReceptor_ = Ref<IVoraReceptorAnchor>::share(static_cast<IVoraReceptorAnchor*>(receptor));
    } else if (*receptorId == IVoraReceptorSoundStream::iid || *receptorId == IVoraReceptorSoundBlocks::iid) {
        if (soundReceptor() != nullptr) return kVoraStatus_ReceptorAlreadySet;
        if (*receptorId == IVoraReceptorSoundStream::iid)
            streamReceptor_ = Ref<IVoraReceptorSoundStream>::share(static_cast<IVoraReceptorSoundStream*>(receptor));
        else
            blocksReceptor_ = Ref<IVoraReceptorSoundBlocks>::share(static_cast<IVoraReceptorSoundBlocks*>(receptor));
        receptorId_ = *receptorId;
    } else {
        return kVoraStatus_ReceptorNotUnderstood;
    }
    // A null anchor receptor is counted without being kept, so the count can be driven up without
    // bound: it wraps rather than overflow.
    receptorCount_ = static_cast<int32_t>(static_cast<uint32_t>(receptorCount_) + 1u);
    return kVoraStatus_Ok;
}

IVoraReceptorSound* RUXAgent_IVoraStreamReader::soundReceptor() const noexcept {
    if (streamReceptor_) return streamReceptor_.get();
    return blocksReceptor_.get();
}

Status RUXAgent_IVoraStreamReader::GetReceptorCount(int32_t* count) noexcept {
    *count = receptorCount_;
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraStreamReader::GetReceptor(int32_t index, IVoraReceptor**) noexcept {
    return index < receptorCount_ ? kVoraStatus_NotImplemented : kVoraStatus_IndexOutOfRange;
}

Status RUXAgent_IVoraStreamReader::Deliver(IVoraByteStream* stream) noexcept {
    uint32_t start = 0;
    Status status = stream->GetPosition(&start);
    if (failed(status)) return status;

    SoundFormatRecord* format = agentFormat(owner());
    status = self()->ReadHeader(stream, anchorReceptor_.get(), format);
    if (failed(status)) return status;
    IVoraReceptorSound* receptor = soundReceptor();
    if (receptor == nullptr) return kVoraStatus_Ok;

    // The receptor writes its picks over element 0 of the two lists; the numbers are copies.
    const int32_t frameRate = format->frameRate;
    const int32_t bitsPerSample = format->bitsPerSample;
    Guid sampleTypes[2] = {kNullGuid, kSampleType_RUX};
    Guid compressors[2] = {kNullGuid, format->compressorId};
    status = receptor->Negotiate(1, &frameRate, 0, 1, &bitsPerSample, 2, sampleTypes, 2, compressors);
    if (failed(status)) return status;
    const bool decompressed = !compressors[0].isNull();
    const bool wholeFile = !decompressed && !sampleTypes[0].isNull();

    // Positions are unsigned 32-bit; the record's fields take them as they are.
    if (wholeFile) {
        format->dataOffset = static_cast<int32_t>(start);
        uint32_t end = 0;
        status = stream->GetEnd(&end);
        if (failed(status)) return status;
        format->dataLength = static_cast<int32_t>(end - start);
    } else {
        format->dataOffset = static_cast<int32_t>(static_cast<uint32_t>(format->dataOffset) + start);
    }

    Ref<IVoraSoundServices> services;
    status = newSoundServices(hostCallback(), &services);
    if (!failed(status)) status = services->NewSoundStream(format, stream, kNewSoundStreamFirstArg, kNewSoundStreamSecondArg,
                                                                  dataStream_.put());
    if (!failed(status)) status = dataStream_->Open(kOpenMode_Read, kOpenFlags_Data);
    if (!failed(status)) status = dataStream_->SetPosition(0);
    if (!failed(status) && decompressed) status = self()->OpenDecompressed();
    if (!failed(status)) {
        format->dataOffset = static_cast<int32_t>(start);
        status = receptor->SetFormat(format);
    }
    if (!failed(status)) {
        if (blocksReceptor_) {
            uint32_t count = 0;
            status = dataStream_->GetEnd(&count);
            if (!failed(status)) status = self()->CopyBlocks(dataStream_.get(), blocksReceptor_.get(), count);
        } else {
            status = streamReceptor_->SetStream(dataStream_.get());
        }
    }
    // The data stream lives only while Deliver runs; the services go after it, at the return.
    dataStream_.reset();
    return status;
}

Status RUXAgent_IVoraStreamReader::ReadHeader(IVoraByteStream* stream, IVoraReceptorAnchor* anchorReceptor,
                                              SoundFormatRecord* record) noexcept {
    // The caller's stream stays alive for the whole operation, whatever a receptor does with it.
    Ref<IVoraByteStream> held = Ref<IVoraByteStream>::share(stream);
    // The file's offsets count from where it begins, which need not be the stream's start.
    uint32_t fileStart = 0;
    Status status = stream->GetPosition(&fileStart);
    if (failed(status)) return status;
    // Zero, so that anchorCount stays 0 unless a full header brings one.
    uint8_t image[kRuxHeaderBufferSize] = {};

    status = readHeaderPart(stream, image, RuxHeaderPart::Short);
    if (failed(status)) return status;
    RuxHeader header = decodeRuxHeader(image, kRuxShortHeaderSize);
    if (!header.isShort()) {
        status = readHeaderPart(stream, image, RuxHeaderPart::Magic);
        if (failed(status)) return status;
        header = decodeRuxHeader(image, sizeof image);  // the magic; what follows it is still zero
    }
    status = validateRuxHeader(header);
    if (failed(status)) return status;
    if (!header.isShort()) {
        status = readHeaderPart(stream, image, RuxHeaderPart::Full);
        if (failed(status)) return status;
        header = decodeRuxHeader(image, sizeof image);
    }

    uint32_t end = 0;
    status = stream->GetEnd(&end);
    if (failed(status)) return status;
    // Data that would begin past the end of the stream would give a negative data length: the
    // header claims more than the file holds. Refused before the record or any receptor is touched.
    const uint64_t dataStart = static_cast<uint64_t>(fileStart) + header.dataOffset();
    if (dataStart > end) return kVoraStatus_BadHeader;
    // The record's dataOffset stays relative to the file (Deliver adds the start); its length is
    // what lies between the data and the end of the stream.
    fillFormatRecord(header, end - fileStart, record);

    Ref<IVoraSoundServices> services;
    status = newSoundServices(hostCallback(), &services);
    if (failed(status)) return status;
    status = services->CompleteFormatRecord(kCompleteFormatRecordFirstArg, kCompleteFormatRecordSecondArg, record,
                                           &record->compressorId);
    if (failed(status)) return status;

    Status result = kVoraStatus_Ok;
    bool anchorsBegun = false;
    if (header.anchorCount != 0 && anchorReceptor != nullptr) {
        const int32_t zero = 0;
        result = anchorReceptor->BeginAnchors(&zero, &zero);
        if (failed(result)) return result;
        anchorsBegun = true;
        result = deliverAnchors(stream, services.get(), anchorReceptor, header.frameRate, header.anchorCount);
    }
    // After a failed anchor the stream is left where the failure left it.
    if (!failed(result)) result = stream->SetPosition(static_cast<uint32_t>(dataStart));
    if (anchorsBegun) anchorReceptor->EndAnchors();
    return result;
}

Status RUXAgent_IVoraStreamReader::ReservedA(void*, void*) noexcept { return kVoraStatus_Ok; }
Status RUXAgent_IVoraStreamReader::ReservedB(void*, void*) noexcept { return kVoraStatus_Ok; }
Status RUXAgent_IVoraStreamReader::ReservedC(void*, void*, void*) noexcept { return kVoraStatus_Ok; }
Status RUXAgent_IVoraStreamReader::ReservedD(void*, void*) noexcept { return kVoraStatus_Ok; }

Status RUXAgent_IVoraStreamReader::CopyBlocks(IVoraByteStream* source, IVoraReceptorSoundBlocks* receptor,
                                              uint32_t count) noexcept {
    uint32_t remaining = count;
    while (remaining != 0) {
        void* buffer = nullptr;
        uint32_t size = 0;
        Status status = receptor->GetBlock(remaining, &buffer, &size);
        if (failed(status)) return status;
        // A receptor that lends no memory would have the copy ask for nothing for ever.
        if (buffer == nullptr || size == 0) return kVoraStatus_OutOfMemory;
        // A receptor may lend more than it was asked for; reading only what remains keeps the copy
        // to `count` bytes.
        const uint32_t wanted = size < remaining ? size : remaining;
        uint32_t got = 0;
        status = source->Read(buffer, wanted, &got);
        if (failed(status)) return status;
        // No bytes with success: the data ended before `count` without the stream saying so.
        if (got == 0) return kVoraStatus_EndOfData;
        // A count beyond what was asked cannot be trusted, nor handed to the receptor as filled.
        if (got > wanted) return kVoraStatus_Unsupported;
        status = receptor->PutBlock(buffer, got);
        if (failed(status)) return status;
        remaining -= got;
    }
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraStreamReader::OpenDecompressed() noexcept {
    // Released in the reverse order of these declarations: the services, then the reference
    // that `result` brought.
    Ref<IVoraByteStream> result;
    Ref<IVoraSoundServices> services;
    Status status = newSoundServices(hostCallback(), &services);
    if (failed(status)) return status;
    SoundFormatRecord* format = agentFormat(owner());
    // One record is both the source format and the target that the host rewrites.
    status = services->NewDecompressStream(&format->compressorId, format, dataStream_.get(), kNewDecompressStreamFixedArg,
                                           format, result.put());
    if (!failed(status)) {
        dataStream_ = result;
        status = dataStream_->Open(kOpenMode_Read, kOpenFlags_Data);
    }
    return status;
}

}  // namespace rux
