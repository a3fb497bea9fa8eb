// RUXAgent's IVoraStreamReader: parses an open RUX byte stream and delivers its anchors, its
// format and its data to the connected receptors.
#pragma once

#include "module/interface_object.h"
#include "platform/agent_interfaces.h"
#include "platform/ref.h"

namespace rux {

class RUXAgent_IVoraStreamReader final : public InterfaceObject<RUXAgent_IVoraStreamReader, IVoraStreamReader> {
public:
    explicit RUXAgent_IVoraStreamReader(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    // Releases the held references in field order: the data stream, the sound receptor, the
    // anchor receptor.
    ~RUXAgent_IVoraStreamReader() {
        dataStream_.reset();
        streamReceptor_.reset();
        blocksReceptor_.reset();
        anchorReceptor_.reset();
    }

    Status ConnectReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept override;
    Status GetReceptorCount(int32_t* count) noexcept override;
    Status GetReceptor(int32_t index, IVoraReceptor** receptor) noexcept override;
    Status Deliver(IVoraByteStream* stream) noexcept override;
    Status ReadHeader(IVoraByteStream* stream, IVoraReceptorAnchor* anchorReceptor,
                      SoundFormatRecord* record) noexcept override;
    Status ReservedA(void* first, void* second) noexcept override;
    Status ReservedB(void* first, void* second) noexcept override;
    Status ReservedC(void* first, void* second, void* third) noexcept override;
    Status ReservedD(void* first, void* second) noexcept override;
    Status CopyBlocks(IVoraByteStream* source, IVoraReceptorSoundBlocks* receptor, uint32_t count) noexcept override;
    Status OpenDecompressed() noexcept override;

private:
    // The sound receptor of the connection, one of two kinds: the connection's receptor id says
    // which table it has, and it is held under that kind.
    IVoraReceptorSound* soundReceptor() const noexcept;

    Ref<IVoraByteStream> dataStream_;  // only while Deliver runs
    Guid receptorId_{};                // the id the sound receptor was connected under
    // The sound receptor: at most one of the two is set.
    Ref<IVoraReceptorSoundStream> streamReceptor_;
    Ref<IVoraReceptorSoundBlocks> blocksReceptor_;
    Ref<IVoraReceptorAnchor> anchorReceptor_;
    int32_t receptorCount_ = 0;        // successful ConnectReceptor calls
};

}  // namespace rux
