#include "host/codecs/audio_decoder.h"

namespace vorahost {

// Not built yet: the class is not registered.
void registerAudioDecoderClass(Host&) {}

}  // namespace vorahost
