// The host's decompressing stream over fuzzed RUX files, on the host with its codecs: the
// plug-in's reader in decompressed mode hands the host's receptor a stream made by
// NewDecompressStream, which positions through the plug-in's decompressor, the host's MPEG frame
// index and its priming frame, and decodes with libmpg123 through the companion decoder.
// Each file is read twice, as decoded and as salvaged. The host's frame index is then built over
// the file's sound data on its own.
//
//   bytes 0-3  where the receptor starts reading, in decoded bytes (big-endian)
//   bytes 4-5  how much it reads: (bytes 4-5) x 16 bytes (big-endian)
//   the rest   the RUX file
// The reading must stay within what was asked; every frame the index holds lies inside the data,
// one after the other; a restart frame lies at or before its frame, and its reservoir ranges
// lie before it and add up to no more than what the frame takes from the reservoir.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/media_object.h"
#include "host/mpeg/frame_index.h"
#include "host/receptors.h"
#include "host/test_instrument.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "ruxfile/rux_layout.h"

namespace {

void checkFrameIndex(const uint8_t* data, size_t size) {
    const vorahost::MpegFrameIndex index = vorahost::MpegFrameIndex::build(data, size);
    uint64_t next = 0;
    for (size_t i = 0; i < index.frameCount(); ++i) {
        const vorahost::MpegFrameEntry& frame = index.frame(i);
        if (frame.position < next || uint64_t{frame.position} + frame.length > size || frame.length < 4) __builtin_trap();
        next = uint64_t{frame.position} + frame.length;
    }
    // A few restarts, spread over the frames.
    for (size_t k = 0; k < index.frameCount(); k += 1 + index.frameCount() / 4) {
        const size_t r = index.restartFrame(k);
        if (r > k) __builtin_trap();
        if (!index.needsPriming(r)) continue;
        std::vector<uint8_t> reservoir;
        uint64_t total = 0;
        for (const auto& [position, count] : index.reservoirRanges(r)) {
            if (uint64_t{position} + count > index.frame(r).position) __builtin_trap();
            reservoir.insert(reservoir.end(), data + position, data + position + count);
            total += count;
        }
        // Less when the frames before r hold less main data than r refers to (damaged data).
        if (total > index.frame(r).mainDataBegin) __builtin_trap();
        if (index.primingFrame(r, reservoir).empty()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const uint32_t start = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    const uint32_t length = ((uint32_t{data[4]} << 8) | data[5]) * 16u;
    auto file = std::make_shared<std::vector<uint8_t>>(data + 6, data + size);

    // One host with its codecs for the whole run, the linked plug-in registered with it (the
    // decompressing stream makes the decompressor from the plug-in that registered it).
    static vorahost::Host* host = [] {
        auto* made = new vorahost::Host;
        Status status = 0;
        made->registerPlugin(ruxfuzz::linkedPlugin(), &status);
        if (status != kVoraStatus_Ok) __builtin_trap();
        return made;
    }();

    // Each file is read as decoded and as salvaged (damage filled with silence in place).
    for (const bool salvage : {false, true}) {
        const int liveBefore = vorahost::instrument().liveObjects();
        {
            Status status = 0;
            Ref<IVoraUnknown> agent = host->createInstance(ruxfuzz::linkedPlugin(), kClassId_RUXAgent, &status);
            if (!agent) __builtin_trap();
            Ref<IVoraReader> reader = vorahost::queryInstance<IVoraReader>(agent.get());
            if (!reader) __builtin_trap();
            Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
            receptor->setMode(vorahost::DeliveryMode::Decompressed);
            receptor->setTakesAnchors(false);
            const uint32_t end = start + length < start ? UINT32_MAX : start + length;
            receptor->setReadRange(start, end);
            uint64_t delivered = 0;
            receptor->setDataSink([&](const uint8_t*, uint32_t count) -> Status {
                delivered += count;
                return kVoraStatus_Ok;
            });
            Ref<vorahost::MediaObject> medium = vorahost::MediaObject::memory(file);
            vorahost::SourceOptions options;
            options.salvageDamage = salvage;
            medium->setOptions(options);
            if (reader->SetSource(medium.get()) != kVoraStatus_Ok) __builtin_trap();
            (void)reader->ReadToReceptor(receptor->as<IVoraReceptor>(), &IVoraReceptorSoundStream::iid);
            if (delivered > end - start) __builtin_trap();
        }
        ruxfuzz::requireBalanced(liveBefore, "decompressing stream");
    }

    // The frame index over the sound data, where the header says it starts.
    const rux::RuxHeader header = rux::decodeRuxHeader(file->data(), file->size());
    if (header.dataOffset() < file->size())
        checkFrameIndex(file->data() + header.dataOffset(), file->size() - static_cast<size_t>(header.dataOffset()));
    return 0;
}
