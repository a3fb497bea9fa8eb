// WriteRuxFile over a fuzzed converted format record and anchor set: a stand-in conversion hands
// out the fuzzed record and data, and the anchors come in a host dictionary built from the input
// (layout in write_input.h). The data length is kept to 64 KiB so that a run stays small.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/write_input.h"
#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/format_object.h"
#include "host/test_instrument.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruxfuzz::WriteInput input = ruxfuzz::decodeWriteInput(data, size);
    // One host for the whole run; its conversion hands out what this input says.
    static ruxfuzz::FuzzedConversion conversion;
    static vorahost::Host host;
    static const bool conversionSet = (ruxfuzz::useFuzzedConversion(host, &conversion), true);
    (void)conversionSet;
    conversion.converted = input.converted;
    conversion.converted.dataLength &= 0xFFFF;
    conversion.data = std::move(input.data);
    SoundFormatRecord source{};
    source.frameRate = input.sourceFrameRate;
    source.bitsPerSample = 16;
    source.bytesPerSample = 2;
    source.channelCount = 1;

    const int liveBefore = vorahost::instrument().liveObjects();
    {
        Ref<vorahost::KeyedDictionary> anchors = vorahost::makeHostObject<vorahost::KeyedDictionary>();
        int key = 0;
        for (const ruxfuzz::WriteInputAnchor& entry : input.anchors) {
            const std::string name = std::to_string(++key);
            if (entry.kind == 0) {
                anchors->putInteger(name.c_str(), entry.frameStart);
                continue;
            }
            Ref<vorahost::KeyedDictionary> anchor = vorahost::makeHostObject<vorahost::KeyedDictionary>();
            if (entry.kind != 1) {
                anchor->putInteger(kAnchorKey_FrameStart, entry.frameStart);
                anchor->putString(kAnchorKey_Label, entry.label);
            }
            anchors->putObject(name.c_str(), anchor->as<IVoraKeyedDictionary>());
        }

        Status status = 0;
        Ref<IVoraUnknown> agent = host.createInstance(ruxfuzz::linkedPlugin(), kClassId_RUXAgent, &status);
        if (!agent) __builtin_trap();
        Ref<IVoraWriter> writer = vorahost::queryInstance<IVoraWriter>(agent.get());
        if (!writer) __builtin_trap();
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(source);
        Ref<vorahost::MemoryStream> sound = vorahost::makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
        Ref<vorahost::MemoryStream> output = vorahost::makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
        (void)output->openRaw(2, 0);
        status = writer->WriteRuxFile(sound.get(), format.get(), input.withAnchors ? anchors.get() : nullptr,
                                      output.get());
        if (status == 0) {
            // A whole file: the header, one entry per anchor, then the data length; 16-bit samples
            // lose the odd last byte of a chunk (one chunk of data and one of silence at most).
            const uint64_t full = 324 + 36 * static_cast<uint64_t>(input.withAnchors ? input.anchors.size() : 0) +
                                  static_cast<uint32_t>(conversion.converted.dataLength);
            const bool swap16 =
                conversion.converted.compressorId.isNull() && conversion.converted.bitsPerSample == 16;
            const uint64_t written = output->bytes().size();
            if (written > full || written + (swap16 ? 2 : 0) < full) __builtin_trap();
        }
    }
    ruxfuzz::requireBalanced(liveBefore, "WriteRuxFile");
    return 0;
}
