// Ground of the export tests: the agent's writer on the instrumented host, with two stand-ins
// for host parts whose real behaviour cannot show the cases (and which need the codecs):
//   - a sound services whose NewConvertStream hands out a scripted converted format and stream
//     (a stream that ends early, a length of 3000000 bytes, 8-bit data...); every other
//     operation is the real host's;
//   - a host sound reader that delivers a given format, stream and anchors to a receptor the way
//     a reader does: Negotiate, SetFormat, SetStream, then the anchors through the receptor's
//     anchor receptor.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/format_object.h"
#include "host/host.h"
#include "host/media_object.h"
#include "host/sound_services.h"
#include "host/test_streams.h"
#include "platform/agent_interfaces.h"
#include "platform/host_sound.h"
#include "tests/support/export_rux_parser.h"
#include "tests/support/test_host.h"

namespace ruxtest {

// What the scripted conversion gives: the converted record and the stream that delivers it.
struct ConversionScript {
    SoundFormatRecord converted{};
    Ref<IVoraByteStream> stream;
    SoundFormatRecord lastSource{};  // the source record of the last conversion
};

class ScriptedSoundServices final : public vorahost::ForwardingSoundServices<ScriptedSoundServices> {
public:
    ScriptedSoundServices(vorahost::Host& host, ConversionScript* script) : ForwardingSoundServices(host), script_(script) {}

    // The scripted compressor is the export's: {7204A888-...} makes RUX data.
    Status CheckCompressor(const Guid* compressorId, const Guid* sampleType, int32_t, int32_t,
                           int32_t* value) noexcept override {
        Status status = vorahost::instrument().enter("IVoraSoundServices::CheckCompressor");
        if (status != kVoraStatus_Ok) return status;
        *value = 0;
        if (*compressorId != kCompressorId_RuxMpeg || *sampleType != kSampleType_RUX) return kVoraStatus_Unsupported;
        return vorahost::instrument().answer(kVoraStatus_Ok);
    }
    Status NewConvertStream(const SoundFormatRecord* source, IVoraByteStream*, const Guid* targetSampleType,
                            IVoraKeyedDictionary*, SoundFormatRecord* target, IVoraByteStream** stream) noexcept override {
        *stream = nullptr;
        Status status = vorahost::instrument().enter("IVoraSoundServices::NewConvertStream",
                                                     [&] { return targetSampleType->toString(); });
        if (status != kVoraStatus_Ok) return status;
        script_->lastSource = *source;
        *target = script_->converted;
        *stream = Ref<IVoraByteStream>(script_->stream).detach();
        return vorahost::instrument().answer(kVoraStatus_Ok);
    }

private:
    ConversionScript* script_;
};

// A host sound reader that understands the given receptor ids and delivers what it is given.
class DeliveringReader final : public vorahost::HostObject<DeliveringReader, IVoraReader> {
public:
    DeliveringReader() : HostObject("sound reader") {}

    std::vector<Guid> understood{IVoraReceptorSoundStream::iid};
    SoundFormatRecord format{};
    Ref<IVoraByteStream> stream;
    // Anchors as (frame, label); none: the anchor receptor is never asked for.
    std::vector<std::pair<int32_t, std::string>> anchors;

    Status CountUnderstoodReceptors(int32_t* count) noexcept override {
        Status status = vorahost::instrument().enter("IVoraReader::CountUnderstoodReceptors");
        if (status != kVoraStatus_Ok) return status;
        *count = static_cast<int32_t>(understood.size());
        return vorahost::instrument().answer(kVoraStatus_Ok);
    }
    Status GetUnderstoodReceptor(int32_t index, Guid* id) noexcept override {
        Status status = vorahost::instrument().enter("IVoraReader::GetUnderstoodReceptor");
        if (status != kVoraStatus_Ok) return status;
        if (index < 0 || static_cast<size_t>(index) >= understood.size()) return kVoraStatus_Unsupported;
        *id = understood[static_cast<size_t>(index)];
        return vorahost::instrument().answer(kVoraStatus_Ok);
    }
    Status SetSource(IVoraUnknown*) noexcept override { return kVoraStatus_Unsupported; }
    Status SetPreferences(IVoraKeyedDictionary*) noexcept override { return kVoraStatus_Unsupported; }
    Status GetPreferences(IVoraKeyedDictionary** p) noexcept override {
        *p = nullptr;
        return kVoraStatus_Unsupported;
    }
    Status GetDefaultPreferences(IVoraKeyedDictionary** p) noexcept override {
        *p = nullptr;
        return kVoraStatus_Unsupported;
    }
    Status GetOption(int32_t, int32_t* v) noexcept override {
        *v = 0;
        return kVoraStatus_Unsupported;
    }
    Status SetOption(int32_t, int32_t) noexcept override { return kVoraStatus_Unsupported; }
    Status GetItemCount(int32_t* c) noexcept override {
        *c = 0;
        return kVoraStatus_Unsupported;
    }
    Status GetItemName(int32_t, char*, int32_t* l) noexcept override {
        *l = 0;
        return kVoraStatus_Unsupported;
    }
    Status SelectItem(int32_t) noexcept override { return kVoraStatus_Unsupported; }
    Status GetSourceStream(IVoraUnknown*, IVoraByteStream** s) noexcept override {
        *s = nullptr;
        return kVoraStatus_Unsupported;
    }

    Status ReadToReceptor(IVoraReceptor* receptor, const Guid*) noexcept override {
        Status status = vorahost::instrument().enter("IVoraReader::ReadToReceptor");
        if (status != kVoraStatus_Ok) return status;
        // The module's answers stop the delivery only when they are failures.
        auto* sound = static_cast<IVoraReceptorSoundStream*>(receptor);
        const int32_t rates[] = {format.frameRate};
        const int32_t sizes[] = {format.bitsPerSample};
        Guid sampleTypes[] = {kNullGuid};
        Guid compressors[] = {kNullGuid};
        status = sound->Negotiate(1, rates, 0, 1, sizes, 1, sampleTypes, 1, compressors);
        if (failed(status)) return status;
        status = sound->SetFormat(&format);
        if (failed(status)) return status;
        status = sound->SetStream(stream.get());
        if (failed(status)) return status;
        if (anchors.empty()) return kVoraStatus_Ok;
        Ref<IVoraReceptorAnchor> anchorReceptor;
        status = queryInterface(receptor, &anchorReceptor);
        if (failed(status)) return status;
        const int32_t zero = 0;
        status = anchorReceptor->Attach(receptor);
        if (failed(status)) return status;
        status = anchorReceptor->BeginAnchors(&zero, &zero);
        if (failed(status)) return status;
        for (const auto& [frame, label] : anchors) {
            Ref<vorahost::KeyedDictionary> anchor = vorahost::makeHostObject<vorahost::KeyedDictionary>();
            anchor->putInteger(kAnchorKey_FrameStart, frame);
            anchor->putString(kAnchorKey_Label, label);
            status = anchorReceptor->AddAnchor(anchor.get());
            if (failed(status)) return status;
        }
        status = anchorReceptor->EndAnchors();
        return failed(status) ? status : kVoraStatus_Ok;
    }
};

// Uncompressed samples as the host describes them.
inline SoundFormatRecord pcmRecord(int32_t rate, int32_t bits, int32_t channels, int32_t dataLength) {
    SoundFormatRecord record;
    std::memset(&record, 0, sizeof record);
    record.dataLength = dataLength;
    record.dataEnd = dataLength;
    record.frameRate = rate;
    record.bitsPerSample = bits;
    record.bytesPerSample = bits / 8;
    record.channelCount = channels;
    record.bytesPerFrame = bits / 8 * channels;
    const int32_t frameBytes = record.bytesPerFrame > 0 ? record.bytesPerFrame : 1;
    record.frameCount = dataLength / frameBytes;
    record.frameEnd = record.frameCount;
    record.byteRate = rate * record.bytesPerFrame;
    return record;
}

// MPEG audio data as a conversion to RUX describes it.
inline SoundFormatRecord mpegRecord(int32_t rate, int32_t channels, int32_t dataLength, int32_t frameCount) {
    SoundFormatRecord record = pcmRecord(rate, 16, channels, dataLength);
    record.bitsPerSample = 0;
    record.frameCount = frameCount;
    record.frameEnd = frameCount;
    record.byteRate = 16000;
    record.compressorId = kCompressorId_RuxMpeg;
    record.sampleType = kSampleType_RUX;
    return record;
}

// An agent's writer whose host converts as the script says.
class ExportTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        vorahost::replaceSoundServices<ScriptedSoundServices>(*host, &script);
        agent = newInstance(kClassId_RUXAgent);
        writer = query<IVoraWriter>(agent.get());
    }
    void TearDown() override {
        script.stream.reset();
        writer.reset();
        agent.reset();
        HostTest::TearDown();
    }

    // Scripts a conversion whose stream delivers `data`.
    void scriptConversion(const SoundFormatRecord& converted, std::vector<uint8_t> data) {
        script.converted = converted;
        Ref<vorahost::ShapedMemoryStream> stream = vorahost::makeHostObject<vorahost::ShapedMemoryStream>(std::move(data));
        stream->setLabel("converted stream");
        stream->openRaw(0, 0);
        script.stream = std::move(stream);
    }
    vorahost::ShapedMemoryStream& scriptedStream() {
        return dynamic_cast<vorahost::ShapedMemoryStream&>(*vorahost::ByteStream::from(script.stream.get()));
    }

    // WriteRuxFile of a source described by `source`, into a new memory stream.
    Status writeFile(const SoundFormatRecord& source, IVoraKeyedDictionary* anchors, std::vector<uint8_t>* file) {
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(source);
        Ref<vorahost::MemoryStream> sound = vorahost::makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
        Ref<vorahost::MemoryStream> output = vorahost::makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
        output->setLabel("output");
        output->openRaw(2, 0);
        Status status = writer->WriteRuxFile(sound.get(), format.get(), anchors, output.get());
        *file = output->bytes();
        return status;
    }
    Status writeFile(const SoundFormatRecord& source, std::vector<uint8_t>* file) {
        return writeFile(source, nullptr, file);
    }

    // An anchor dictionary as the agent's anchor receptor builds it.
    static Ref<vorahost::KeyedDictionary> anchorDictionary(
        const std::vector<std::pair<int32_t, std::string>>& anchors) {
        Ref<vorahost::KeyedDictionary> dictionary = vorahost::makeHostObject<vorahost::KeyedDictionary>();
        int key = 0;
        for (const auto& [frame, label] : anchors) {
            Ref<vorahost::KeyedDictionary> anchor = vorahost::makeHostObject<vorahost::KeyedDictionary>();
            anchor->putInteger(kAnchorKey_FrameStart, frame);
            anchor->putString(kAnchorKey_Label, label);
            dictionary->putObject(std::to_string(++key).c_str(), anchor->as<IVoraKeyedDictionary>());
        }
        return dictionary;
    }

    ConversionScript script;
    Ref<IVoraUnknown> agent;
    Ref<IVoraWriter> writer;
};

}  // namespace ruxtest
