// The RUX header and anchor parse through the stream reader's Deliver, on a memory stream, in
// each delivery mode and into both kinds of sound receptor (or through ReadHeader alone).
//
// The first two bytes choose the case; the rest is the file.
//   byte 0  bits 0-1  mode: data, whole file, decompressed, or ReadHeader alone
//           bit 2     a blocks receptor (else a stream receptor)
//           bit 3     an anchor receptor connected
//           bit 4     short reads: every Read delivers at most byte 1 + 1 bytes
//           bit 5     a stream that answers success with no bytes at its end
//           bit 6     the file begins one byte into the stream
//   byte 1  the short-read size, and the blocks receptor's block size ((byte 1 + 1) x 16)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/byte_streams.h"
#include "host/receptors.h"
#include "host/test_instrument.h"
#include "host/test_streams.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"

using vorahost::DeliveryMode;
using vorahost::makeHostObject;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t choice = data[0];
    const uint8_t sizes = data[1];
    const int mode = choice & 3;
    const bool blocks = (choice & 4) != 0;
    const bool anchors = (choice & 8) != 0;
    const bool shortReads = (choice & 16) != 0;
    const bool silentEnd = (choice & 32) != 0;
    const bool offset = (choice & 64) != 0;
    std::vector<uint8_t> bytes(data + 2, data + size);
    if (offset) bytes.insert(bytes.begin(), 0xFF);

    // Two hosts for the whole run, made once: one as it is, one whose decompression hands out
    // the first half of the file as the decoded sound.
    static vorahost::Host plainHost;
    static ruxfuzz::FuzzedDecompression decompression;
    static vorahost::Host* decompressingHost = [] {
        auto* host = new vorahost::Host;
        ruxfuzz::useFuzzedDecompression(*host, &decompression);
        return host;
    }();
    decompression.decoded.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));

    const int liveBefore = vorahost::instrument().liveObjects();
    {
        vorahost::Host& host = mode == 2 ? *decompressingHost : plainHost;

        Status status = 0;
        Ref<IVoraUnknown> agent = host.createInstance(ruxfuzz::linkedPlugin(), kClassId_RUXAgent, &status);
        if (!agent) __builtin_trap();
        Ref<IVoraStreamReader> reader = vorahost::queryInstance<IVoraStreamReader>(agent.get());
        if (!reader) __builtin_trap();

        Ref<vorahost::ShapedMemoryStream> stream = makeHostObject<vorahost::ShapedMemoryStream>(std::move(bytes));
        (void)stream->openRaw(0, 1);
        if (offset) (void)stream->seekRaw(1);
        if (shortReads) stream->setMaxRead(sizes + 1u);
        if (silentEnd) stream->setSilentEnd(true);

        const DeliveryMode delivery = mode == 1 ? DeliveryMode::WholeFile
                                      : mode == 2 ? DeliveryMode::Decompressed
                                                  : DeliveryMode::Data;
        Ref<vorahost::SoundStreamReceptor> streamReceptor = makeHostObject<vorahost::SoundStreamReceptor>();
        Ref<vorahost::SoundBlocksReceptor> blocksReceptor = makeHostObject<vorahost::SoundBlocksReceptor>();
        streamReceptor->setMode(delivery);
        blocksReceptor->setMode(delivery);
        blocksReceptor->setBlockSize((sizes + 1u) * 16u);
        vorahost::AnchorReceptor* anchorReceptor =
            blocks ? blocksReceptor->anchorReceptor() : streamReceptor->anchorReceptor();

        if (mode == 3) {
            SoundFormatRecord record{};
            (void)reader->ReadHeader(stream.get(), anchors ? anchorReceptor->as<IVoraReceptorAnchor>() : nullptr,
                                     &record);
        } else {
            IVoraReceptor* sound = blocks ? static_cast<IVoraReceptor*>(blocksReceptor->as<IVoraReceptorSoundBlocks>())
                                          : streamReceptor->as<IVoraReceptorSoundStream>();
            const Guid& soundId = blocks ? IVoraReceptorSoundBlocks::iid : IVoraReceptorSoundStream::iid;
            if (reader->ConnectReceptor(sound, &soundId) != 0) __builtin_trap();
            if (anchors && reader->ConnectReceptor(anchorReceptor->as<IVoraReceptorAnchor>(),
                                                   &IVoraReceptorAnchor::iid) != 0)
                __builtin_trap();
            (void)reader->Deliver(stream.get());
        }
        // A collection that was begun is always ended.
        if (anchorReceptor->collecting()) __builtin_trap();
    }
    ruxfuzz::requireBalanced(liveBefore, "Deliver");
    return 0;
}
