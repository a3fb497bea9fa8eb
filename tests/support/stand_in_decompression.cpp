/*
 * Replaces two operations of the host's sound services and forwards the rest to the real ones. A
 * test fills the shared state with an id and decoded bytes, installs the class, and later reads
 * from the same state what each decompression call received. The state must not be null, since
 * both operations use it unchecked.
 */
#include "tests/support/stand_in_decompression.h"

#include "host/byte_streams.h"
#include "host/sound_services.h"
#include "platform/ids.h"

namespace ruxtest {
namespace {

using vorahost::instrument;

class StandInSoundServices final : public vorahost::ForwardingSoundServices<StandInSoundServices> {
public:
    StandInSoundServices(vorahost::Host& host, std::shared_ptr<StandInDecompression> state)
        : ForwardingSoundServices(host), state_(std::move(state)) {}

    Status CompleteFormatRecord(int32_t zero, int32_t three, SoundFormatRecord* record,
                                Guid* compressorId) noexcept override {
        Status status = real_->CompleteFormatRecord(zero, three, record, compressorId);
        // The id goes out through the separate argument; the record stays as the real service
        // filled it. After a failure the id is not touched.
        if (!failed(status)) *compressorId = state_->compressorId;
        return status;
    }
    Status NewDecompressStream(const Guid* compressorId, const SoundFormatRecord* source,
                               IVoraByteStream* sourceStream, int32_t zero, SoundFormatRecord* target,
                               IVoraByteStream** stream) noexcept override {
        *stream = nullptr;
        Status status = instrument().enter("IVoraSoundServices::NewDecompressStream",
                                           [&] { return compressorId->toString(); });
        // A status other than Ok ends the call before it is recorded: `calls` gains no entry, the
        // target stays unchanged and the stream stays null.
        if (status != kVoraStatus_Ok) return status;
        StandInDecompression::Call call;
        call.compressorId = *compressorId;
        // Copied before the target is rewritten below. When source and target are one record, the
        // original values would otherwise be lost.
        call.source = *source;
        call.sourceIsTarget = source == target;
        call.zero = zero;
        if (vorahost::ByteStream* own = vorahost::ByteStream::from(sourceStream)) {
            call.sourceStreamOpen = own->isOpen();
            // Reading to the end moves the stream, so its position is saved here and put back
            // afterwards; the caller finds the stream where it left it. If `own` is null, the call
            // is still recorded, with no bytes and sourceStreamOpen false.
            const uint64_t position = own->positionRaw();
            vorahost::readAll(sourceStream, &call.sourceBytes);
            own->seekRaw(position);
        }
        state_->calls.push_back(std::move(call));

        // Eight decoded bytes at the default 16 bits give dataLength 8 and bitsPerSample 16; the
        // target's other fields are left alone.
        target->dataLength = static_cast<int32_t>(state_->decoded.size());
        target->bitsPerSample = state_->decodedBitsPerSample;
        Ref<vorahost::MemoryStream> decoded = vorahost::makeHostObject<vorahost::MemoryStream>(state_->decoded);
        decoded->setLabel("decoded stream");
        *stream = decoded.detach();
        return instrument().answer(kVoraStatus_Ok);
    }

private:
    std::shared_ptr<StandInDecompression> state_;
};

}  // namespace

void installStandInDecompression(vorahost::Host& host, std::shared_ptr<StandInDecompression> state) {
    vorahost::replaceSoundServices<StandInSoundServices>(host, std::move(state));
}

}  // namespace ruxtest
