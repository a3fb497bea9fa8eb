// The host's decompressing stream: the decoded sound of compressed data, made by
// NewDecompressStream.
#pragma once

#include "frame/host_objects.h"
#include "frame/records.h"

namespace vorahost {

class Host;

Status newDecompressStream(Host& host, const Guid* compressorId, const SoundFormatRecord* source,
                           IVoraByteStream* sourceStream, SoundFormatRecord* target, IVoraByteStream** stream);

}  // namespace vorahost
