// The host's sound file reader over libsndfile, through libsndfile's virtual I/O over the
// fuzzer's bytes (a memory medium): whatever container libsndfile recognises, its cue points as
// anchors, and the sample stream read to its end into a sound-stream receptor.
//
//   byte 0     the receptor reads from byte (byte 0) x 37 of the samples on (a seek, often into
//              the middle of a frame)
//   the rest   the file
// What the reader delivers must agree with the record it gave: no more than dataLength bytes
// after the start, and an anchor collection that was begun is ended.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/codecs/sound_file_reader.h"
#include "host/media_object.h"
#include "host/receptors.h"
#include "host/test_instrument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t start = data[0] * 37u;
    auto bytes = std::make_shared<std::vector<uint8_t>>(data + 1, data + size);
    // A sound is read to its end; 4 MiB of samples is far more than any input here decodes to
    // honestly, so more is a runaway and ends the delivery.
    constexpr uint64_t kMostBytes = 4u << 20;

    const int liveBefore = vorahost::instrument().liveObjects();
    {
        Ref<vorahost::SoundFileReader> reader = vorahost::makeHostObject<vorahost::SoundFileReader>(std::string());
        if (reader->SetSource(vorahost::MediaObject::memory(bytes).get()) != kVoraStatus_Ok) __builtin_trap();
        Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
        uint64_t delivered = 0;
        receptor->setDataSink([&](const uint8_t*, uint32_t count) -> Status {
            delivered += count;
            return delivered > kMostBytes ? kVoraStatus_EndOfData : kVoraStatus_Ok;
        });
        receptor->setReadRange(start, UINT32_MAX);
        const Status status = reader->ReadToReceptor(receptor->as<IVoraReceptor>(), &IVoraReceptorSoundStream::iid);
        if (status == kVoraStatus_Ok) {
            const SoundFormatRecord& format = receptor->format();
            if (format.bytesPerFrame <= 0 || format.dataLength < 0) __builtin_trap();
            if (static_cast<int64_t>(format.frameCount) * format.bytesPerFrame != format.dataLength) __builtin_trap();
            const uint64_t length = static_cast<uint64_t>(format.dataLength);
            if (delivered > (start < length ? length - start : 0)) __builtin_trap();
        }
        if (receptor->anchorReceptor()->collecting()) __builtin_trap();
    }
    ruxfuzz::requireBalanced(liveBefore, "SoundFileReader");
    return 0;
}
