// The MPEG frame scanner and the decompressor's Seek over arbitrary bytes.
//
//   bytes 0-3  the output offset to seek to (big-endian)
//   byte 4     bit 0: short reads of at most byte 5 + 1 bytes; bit 1: a silent end
//   byte 5     the short-read size
//   the rest   the stream
// After the Seek the scanner walks the same bytes without the next-frame check, frame by frame,
// as far as it finds frames: every accepted frame lies inside the stream and the walk advances.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompress/frame_scanner.h"
#include "decompress/mpeg_bit_reader.h"
#include "fuzz/fuzz_host.h"
#include "host/byte_streams.h"
#include "host/test_instrument.h"
#include "host/test_streams.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const uint32_t outputOffset = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) |
                                  (uint32_t{data[2]} << 8) | data[3];
    const bool shortReads = (data[4] & 1) != 0;
    const bool silentEnd = (data[4] & 2) != 0;
    const uint32_t readSize = data[5] + 1u;
    std::vector<uint8_t> bytes(data + 6, data + size);
    const int64_t streamBits = 8 * static_cast<int64_t>(bytes.size());

    static vorahost::Host host;  // one for the whole run
    static const bool decoderSet = (ruxfuzz::useIdleDecoder(host), true);
    (void)decoderSet;

    const int liveBefore = vorahost::instrument().liveObjects();
    {
        Status status = 0;
        Ref<IVoraUnknown> instance = host.createInstance(ruxfuzz::linkedPlugin(), kClassId_CRUXdcmp, &status);
        if (!instance) __builtin_trap();
        Ref<IVoraSoundDecompress> decompress = vorahost::queryInstance<IVoraSoundDecompress>(instance.get());
        if (!decompress) __builtin_trap();

        Ref<vorahost::ShapedMemoryStream> stream = vorahost::makeHostObject<vorahost::ShapedMemoryStream>(bytes);
        (void)stream->openRaw(0, 1);
        if (shortReads) stream->setMaxRead(readSize);
        if (silentEnd) stream->setSilentEnd(true);

        if (decompress->Start(nullptr, stream.get(), nullptr, nullptr) != 0) __builtin_trap();
        uint32_t remainder = 0xDEADBEEF;
        status = decompress->Seek(outputOffset, stream.get(), nullptr, &remainder);
        if (status == 0) {
            // The found frame's header lies in the stream, and the remainder inside its decoded size.
            if (stream->positionRaw() + 4 > bytes.size()) __builtin_trap();
            if (remainder >= 1152 * 4) __builtin_trap();
        } else if (remainder != 0xDEADBEEF) {
            __builtin_trap();  // written only on success
        }
        (void)decompress->Stop(stream.get(), nullptr);

        (void)stream->seekRaw(0);
        rux::MpegBitReader reader(stream.get());
        rux::MpegFrameHeader header{};
        int64_t last = -1;
        for (int frames = 0; frames < 100000; ++frames) {
            if (rux::ScanFrameHeader(reader, header, false) != 0) break;
            if (header.headerBitPos <= last || header.headerBitPos % 8 != 0) __builtin_trap();
            if (header.headerBitPos >= streamBits) __builtin_trap();
            last = header.headerBitPos;
        }
    }
    ruxfuzz::requireBalanced(liveBefore, "Seek");
    return 0;
}
