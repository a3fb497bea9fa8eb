// Conversion of a sound to a target sample type (resampling, requantising, MPEG audio encoding),
// made by NewConvertStream, and the compressors the host can make.
#pragma once

#include "frame/host_objects.h"
#include "frame/records.h"

namespace vorahost {

class Host;

Status checkCompressor(const Guid* compressorId, const Guid* sampleType);
Status newConvertStream(Host& host, const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                        const Guid* targetSampleType, IVoraKeyedDictionary* options, SoundFormatRecord* target,
                        IVoraByteStream** stream);

}  // namespace vorahost
