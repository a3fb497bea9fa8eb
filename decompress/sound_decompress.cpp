#include "decompress/sound_decompress.h"

#include "decompress/frame_scanner.h"
#include "decompress/mpeg_bit_reader.h"
#include "platform/ids.h"

namespace rux {

Status CRUXdcmp_IVoraSoundDecompress::CheckFormat(IVoraKeyedDictionary* format) noexcept {
    Guid sampleType{};
    Status status = format->Get(kVoraType_Guid, &sampleType, sizeof(Guid), kFormatKey_SampleType);
    if (!isOk(status)) return status;
    return sampleType == kSampleType_RUX ? kVoraStatus_Ok : kVoraStatus_WrongSampleType;
}

Status CRUXdcmp_IVoraSoundDecompress::Start(IVoraKeyedDictionary*, IVoraByteStream* stream, IVoraKeyedDictionary*,
                                            void* context) noexcept {
    if (!decoder_) {
        // A failed creation leaves the field as CreateInstance left it.
        Status status =
            hostCallback()->CreateInstance(&kClassId_AudioDecoder, &IVoraAudioDecoder::iid, decoder_.putVoid());
        if (!isOk(status)) return status;
    }
    return decoder_->Start(stream, &kDecoderInputId, context);
}

Status CRUXdcmp_IVoraSoundDecompress::Seek(uint32_t outputOffset, IVoraByteStream* stream, void* context,
                                           uint32_t* remainder) noexcept {
    MpegBitReader reader(stream);  // released on every way out
    if (!decoder_) return kVoraStatus_NotOpen;
    // A call without a stream or a place for the remainder could only crash: it is refused.
    if (stream == nullptr || remainder == nullptr) return kVoraStatus_Unsupported;
    MpegFrameHeader header{};
    Status status = stream->SetPosition(0);
    if (!isOk(status)) return status;

    // The found frame is the first at whose end the running sum of the frames' decoded sizes
    // (2 bytes per sample and channel) exceeds outputOffset. Every accepted frame has at least
    // 384 samples, so the search advances by a frame each time round.
    uint32_t remaining = 0;
    status = FindFrameAtOutputOffset(reader, outputOffset, header, &remaining);
    if (!isOk(status)) return status;

    status = stream->SetPosition(static_cast<uint32_t>(header.headerBitPos / 8));
    if (!isOk(status)) return status;
    status = decoder_->Stop(stream, context);
    if (!isOk(status)) return status;
    status = decoder_->Start(stream, &kDecoderInputId, context);
    if (!isOk(status)) return status;
    *remainder = remaining;
    return kVoraStatus_Ok;
}

Status CRUXdcmp_IVoraSoundDecompress::Process(void* buffer, uint32_t* bytes) noexcept {
    if (!decoder_) return kVoraStatus_NotOpen;
    return decoder_->Process(buffer, bytes);
}

Status CRUXdcmp_IVoraSoundDecompress::Stop(IVoraByteStream* stream, void* context) noexcept {
    if (!decoder_) return kVoraStatus_NotOpen;
    Status status = decoder_->Stop(stream, context);
    if (!isOk(status)) return status;  // the decoder stays; Stop may be called again
    decoder_.reset();
    return kVoraStatus_Ok;
}

Status CRUXdcmp_IVoraSoundDecompress::Idle() noexcept {
    if (!decoder_) return kVoraStatus_NotOpen;
    return decoder_->Idle();
}

}  // namespace rux
