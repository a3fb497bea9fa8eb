// What the host's CompleteFormatRecord does with a record that the RUX reader filled from a file
// (only its status reaches the module).
//
// The reader fills every RUX record alike (compressorId null, bitsPerSample 0), whether the file
// holds MPEG audio frames or uncompressed samples, and this operation receives no stream, so the
// record alone must tell them apart. The rule:
//
//   uncompressed  iff  bytesPerFrame > 0 and dataLength == frameCount x bytesPerFrame
//                      (64-bit product, no overflow)
//
// The writer writes exactly frameCount x bytesPerFrame bytes for uncompressed data; MPEG audio
// data is a small fraction of that (a tenth at 128 kbit/s for CD-quality stereo) and would equal
// it only at a bitrate equal to the PCM rate, which no MPEG layer offers. Then:
// - uncompressed: compressorId stays null and bitsPerSample = 8 x bytesPerSample;
// - compressed: compressorId = the RUX compressor format {4A3C7E60-40D3-11D0-A183-444553540000}
//   (kSampleType_RUX, the "CompressorFormat" that CRUXdcmp registers), so that a receptor can
//   pick it and NewDecompressStream finds CRUXdcmp through the registry; bitsPerSample stays 0.
// The id is written through `compressorId` (the module passes the record's own field) or, when
// that is null, into the record. Status 0; kHostStatus_BadArgument without a record.
#pragma once

#include "platform/records.h"

namespace vorahost {

class Host;

// Whether a record that the RUX reader filled describes uncompressed samples (the rule above).
bool isUncompressedRux(const SoundFormatRecord& record);

Status completeFormatRecord(Host& host, SoundFormatRecord* record, Guid* compressorId);

}  // namespace vorahost
