#include "tests/support/stand_in_decompression.h"

#include "frame/ids.h"
#include "host/byte_streams.h"
#include "host/sound_services.h"

namespace ruxtest {
namespace {

using vorahost::instrument;

class StandInSoundServices final : public vorahost::HostObject<StandInSoundServices, IVoraSoundServices> {
public:
    StandInSoundServices(vorahost::Host& host, std::shared_ptr<StandInDecompression> state)
        : HostObject("sound services"), real_(vorahost::makeHostObject<vorahost::SoundServices>(host)),
          state_(std::move(state)) {}

    Status NewDictionary(IVoraKeyedDictionary** dictionary) noexcept override { return real_->NewDictionary(dictionary); }
    Status NewFormatFromRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept override {
        return real_->NewFormatFromRecord(record, format);
    }
    Status SetFormatRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept override {
        return real_->SetFormatRecord(record, format);
    }
    Status GetFormatRecord(IVoraKeyedDictionary* format, SoundFormatRecord* record) noexcept override {
        return real_->GetFormatRecord(format, record);
    }
    Status Reserved0() noexcept override { return real_->Reserved0(); }
    Status Reserved1() noexcept override { return real_->Reserved1(); }
    Status Reserved2() noexcept override { return real_->Reserved2(); }
    Status CheckCompressor(const Guid* compressorId, const Guid* sampleType, int32_t zero1, int32_t zero2,
                           int32_t* value) noexcept override {
        return real_->CheckCompressor(compressorId, sampleType, zero1, zero2, value);
    }
    Status CompleteFormatRecord(int32_t zero, int32_t three, SoundFormatRecord* record,
                                Guid* compressorId) noexcept override {
        Status status = real_->CompleteFormatRecord(zero, three, record, compressorId);
        if (status == kVoraStatus_Ok) *compressorId = state_->compressorId;
        return status;
    }
    Status NewDecompressStream(const Guid* compressorId, const SoundFormatRecord* source,
                               IVoraByteStream* sourceStream, int32_t zero, SoundFormatRecord* target,
                               IVoraByteStream** stream) noexcept override {
        *stream = nullptr;
        Status status = instrument().enter("IVoraSoundServices::NewDecompressStream",
                                           [&] { return compressorId->toString(); });
        if (status != kVoraStatus_Ok) return status;
        StandInDecompression::Call call;
        call.compressorId = *compressorId;
        call.source = *source;
        call.sourceIsTarget = source == target;
        call.zero = zero;
        if (vorahost::ByteStream* own = vorahost::ByteStream::from(sourceStream)) {
            call.sourceStreamOpen = own->isOpen();
            uint32_t position = own->positionRaw();
            vorahost::readAll(sourceStream, &call.sourceBytes);
            own->seekRaw(position);
        }
        state_->calls.push_back(std::move(call));

        target->dataLength = static_cast<int32_t>(state_->decoded.size());
        target->bitsPerSample = state_->decodedBitsPerSample;
        Ref<vorahost::MemoryStream> decoded = vorahost::makeHostObject<vorahost::MemoryStream>(state_->decoded);
        decoded->setLabel("decoded stream");
        *stream = decoded.detach();
        return kVoraStatus_Ok;
    }
    Status Reserved3() noexcept override { return real_->Reserved3(); }
    Status Reserved4() noexcept override { return real_->Reserved4(); }
    Status Reserved5() noexcept override { return real_->Reserved5(); }
    Status NewConvertStream(const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                            const Guid* targetSampleType, IVoraKeyedDictionary* options, SoundFormatRecord* target,
                            IVoraByteStream** stream) noexcept override {
        return real_->NewConvertStream(source, sourceStream, targetSampleType, options, target, stream);
    }
    Status NewSoundStream(const SoundFormatRecord* record, IVoraByteStream* byteStream, int32_t one, int32_t zero,
                          IVoraByteStream** stream) noexcept override {
        return real_->NewSoundStream(record, byteStream, one, zero, stream);
    }

private:
    Ref<vorahost::SoundServices> real_;
    std::shared_ptr<StandInDecompression> state_;
};

}  // namespace

void installStandInDecompression(vorahost::Host& host, std::shared_ptr<StandInDecompression> state) {
    host.registerClass(kClassId_HostSoundServices,
                       [state](vorahost::Host& owner, const Guid& interfaceId, void** object) -> Status {
                           if (interfaceId != IVoraSoundServices::iid) return kVoraStatus_NoInterface;
                           *object = vorahost::makeHostObject<StandInSoundServices>(owner, state)
                                         .detach()
                                         ->as<IVoraSoundServices>();
                           return kVoraStatus_Ok;
                       });
}

}  // namespace ruxtest
