// Sound services for tests of the decompressed delivery while the host's own decompression is not
// at hand: the real services in every operation except two.
//   CompleteFormatRecord  the real one, then the record is marked compressed with `compressorId`,
//                         as a host does that recognises compressed data
//   NewDecompressStream   an unopened memory stream of `decoded` (labelled "decoded stream"); the
//                         target record is rewritten to describe it (dataLength, bitsPerSample),
//                         and what the call was given is recorded
// Both stay instrumented under their real names, so the fault plan reaches them.
#pragma once

#include <memory>
#include <vector>

#include "host/host.h"
#include "platform/guid.h"
#include "platform/records.h"

namespace ruxtest {

struct StandInDecompression {
    Guid compressorId = Guid::parse("{C0DEC000-0000-4000-8000-000000000001}");
    std::vector<uint8_t> decoded;
    int32_t decodedBitsPerSample = 16;

    struct Call {
        Guid compressorId;                 // what the id argument pointed to
        SoundFormatRecord source;          // the source record as given
        bool sourceIsTarget = false;       // one record passed as both
        bool sourceStreamOpen = false;
        std::vector<uint8_t> sourceBytes;  // the source stream from its position to its end
        int32_t zero = -1;
    };
    std::vector<Call> calls;
};

// Replaces the host's sound services class with the stand-in; `state` is shared with the test.
void installStandInDecompression(vorahost::Host& host, std::shared_ptr<StandInDecompression> state);

}  // namespace ruxtest
