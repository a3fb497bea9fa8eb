#include "agent/export_receptors.h"

#include "frame/creators.h"

namespace rux {

// Not built yet: every operation answers E_NOTIMPL.
Status RUXAgent_IVoraReceptorSoundStream::Attach(IVoraUnknown*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorSoundStream::SetFlags(int32_t) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorSoundStream::Negotiate(int32_t, const int32_t*, int32_t, int32_t, const int32_t*, int32_t,
                                                    Guid*, int32_t, Guid*) noexcept {
    return E_NOTIMPL;
}
Status RUXAgent_IVoraReceptorSoundStream::SetFormat(const SoundFormatRecord*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorSoundStream::SetStream(IVoraByteStream*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorSoundStream::SetAnchors(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorSoundStream::GetDelivery(IVoraByteStream**, IVoraKeyedDictionary**,
                                                      IVoraKeyedDictionary**) noexcept {
    return E_NOTIMPL;
}

Status RUXAgent_IVoraReceptorAnchor::Attach(IVoraUnknown*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorAnchor::SetFlags(int32_t) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorAnchor::BeginAnchors(const int32_t*, const int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorAnchor::AddAnchor(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReceptorAnchor::EndAnchors() noexcept { return E_NOTIMPL; }

Status Create_RUXAgent_IVoraReceptorSoundStream(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraReceptorSoundStream::Create(instance, object);
}

Status Create_RUXAgent_IVoraReceptorAnchor(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraReceptorAnchor::Create(instance, object);
}

}  // namespace rux
