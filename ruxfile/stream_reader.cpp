/*
 * Answers the stream reader's operations with the constant status E_NOTIMPL and gives out its
 * interface object through a creator function. The operations neither read their arguments nor
 * write their out-parameters.
 */
#include "ruxfile/stream_reader.h"

#include "frame/creators.h"

namespace rux {

// Not built yet: every operation answers E_NOTIMPL.
Status RUXAgent_IVoraStreamReader::ConnectReceptor(IVoraReceptor*, const Guid*) noexcept { return E_NOTIMPL; }
// The count keeps whatever the caller had in it, so the status must be tested before the value is
// used.
Status RUXAgent_IVoraStreamReader::GetReceptorCount(int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::GetReceptor(int32_t, IVoraReceptor**) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::Deliver(IVoraByteStream*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::ReadHeader(IVoraByteStream*, IVoraReceptorAnchor*, SoundFormatRecord*) noexcept {
    return E_NOTIMPL;
}
Status RUXAgent_IVoraStreamReader::ReservedA(void*, void*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::ReservedB(void*, void*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::ReservedC(void*, void*, void*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::ReservedD(void*, void*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraStreamReader::CopyBlocks(IVoraByteStream*, IVoraReceptorSoundBlocks*, uint32_t) noexcept {
    return E_NOTIMPL;
}
Status RUXAgent_IVoraStreamReader::OpenDecompressed() noexcept { return E_NOTIMPL; }

// A free function over the class's static Create, whose status is handed back unchanged.
Status Create_RUXAgent_IVoraStreamReader(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraStreamReader::Create(instance, object);
}

}  // namespace rux
