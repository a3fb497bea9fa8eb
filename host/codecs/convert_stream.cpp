#include "host/codecs/convert_stream.h"

namespace vorahost {

// Not built yet.
Status checkCompressor(const Guid*, const Guid*) { return kVoraStatus_Unsupported; }

Status newConvertStream(Host&, const SoundFormatRecord*, IVoraByteStream*, const Guid*, IVoraKeyedDictionary*,
                        SoundFormatRecord*, IVoraByteStream** stream) {
    *stream = nullptr;
    return kVoraStatus_Unsupported;
}

}  // namespace vorahost
