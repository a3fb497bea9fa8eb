/*
 * Gathers the registration of the host classes in one call; the audio decoder joins only when
 * VORAHOST_WITH_CODECS is nonzero.
 */
#include "host/host_classes.h"

#include "host/sound_services.h"
#include "host/stream_services.h"
#if VORAHOST_WITH_CODECS
#include "host/codecs/audio_decoder.h"
#endif

namespace vorahost {

void registerHostClasses(Host& host) {
    registerSoundServicesClass(host);
    registerStreamServicesClass(host);
#if VORAHOST_WITH_CODECS
    registerAudioDecoderClass(host);
#endif
}

}  // namespace vorahost
