#include "host/decompress_stream.h"

namespace vorahost {

// Not built yet.
Status newDecompressStream(Host&, const Guid*, const SoundFormatRecord*, IVoraByteStream*, SoundFormatRecord*,
                           IVoraByteStream** stream) {
    *stream = nullptr;
    return kVoraStatus_Unsupported;
}

}  // namespace vorahost
