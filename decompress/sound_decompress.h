// CRUXdcmp's IVoraSoundDecompress: takes only RUX sound, owns the companion decoder that the host
// makes, positions stream and decoder by scanning MPEG audio frame headers, and passes decoding
// calls through.
#pragma once

#include "module/interface_object.h"
#include "platform/compressor_interfaces.h"
#include "platform/host_sound.h"
#include "platform/ref.h"

namespace rux {

class CRUXdcmp_IVoraSoundDecompress final
    : public InterfaceObject<CRUXdcmp_IVoraSoundDecompress, IVoraSoundDecompress> {
public:
    explicit CRUXdcmp_IVoraSoundDecompress(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}


    Status CheckFormat(IVoraKeyedDictionary* format) noexcept override;
    Status Start(IVoraKeyedDictionary* sourceFormat, IVoraByteStream* stream, IVoraKeyedDictionary* targetFormat,
                 void* context) noexcept override;
    Status Seek(uint32_t outputOffset, IVoraByteStream* stream, void* context, uint32_t* remainder) noexcept override;
    Status Process(void* buffer, uint32_t* bytes) noexcept override;
    Status Stop(IVoraByteStream* stream, void* context) noexcept override;
    Status Idle() noexcept override;

private:
    Ref<IVoraAudioDecoder> decoder_;  // null: no decoder (the object's first state)
};

}  // namespace rux
