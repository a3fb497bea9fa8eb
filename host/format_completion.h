// What the host's CompleteFormatRecord does with a record that the RUX reader filled from a file
// (only its status reaches the module).
//
// The reader fills every RUX record alike (compressorId null, bitsPerSample 0), whether the file
// holds MPEG audio frames or uncompressed samples, and this operation receives no stream, so the
// record alone must tell them apart. The rule (dataLength taken as unsigned 32-bit, as stream
// positions are, so that 2 to 4 GiB of data count right):
//
//   uncompressed  iff  bytesPerFrame > 0, frameCount >= 0, and
//                      dataLength == frameCount x bytesPerFrame (64-bit product), or
//                      byteRate is the samples' own (frameRate x bytesPerFrame, as the writer
//                      stores it: eight times it in 32 bits, read back divided by 8) and
//                      dataLength < (frameCount + 481) x bytesPerFrame
//
// - The writer writes exactly frameCount x bytesPerFrame bytes for uncompressed data, and the
//   samples' byte rate; data after them (a pad byte) or missing (a truncated file) leaves the byte
//   rate telling.
// - MPEG audio data has the encoder's bit rate as its byte rate, a small fraction of the samples'
//   (a tenth at 128 kbit/s for CD-quality stereo). Where the two happen to agree (8 kHz mono
//   16-bit at 128 kbit/s), the frames hold the encoder's and decoder's delay on top of the sound
//   (at least 481 samples: the filter bank of Layers I and II; Layer III adds more), so MPEG data
//   is at least (frameCount + 481) x bytesPerFrame bytes long, and uncompressed data is shorter.
// - Where the byte rates agree and the length is not exactly the samples', the data itself
//   decides when the host knows the medium being read (Host::lastSource): data that begins with a
//   chain of MPEG frames is MPEG data (an encoder that lowered the bit rate it was asked for
//   leaves the asked-for rate in the header, and data shorter than the samples would be).
// Then:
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
