// Rows: the export writer (preferences, SetSource, WriteToTarget, WriteToStream, WriteRuxFile of
// compressed and of 16-bit data) and the export receptors (SetFormat, BeginAnchors, AddAnchor).
// The conversion is the export tests' scripted one (the real one needs the codecs), and the
// host's sound reader the tests' delivering reader.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "tests/agent/export_fixture.h"
#include "tests/support/rux_bytes.h"
#include "tests/sweep/fault_sweep.h"

namespace ruxsweep {
namespace {

using ruxtest::ConversionScript;
using ruxtest::DeliveringReader;
using ruxtest::mpegRecord;
using ruxtest::pcmRecord;
using vorahost::makeHostObject;

// The host's sound services with the scripted conversion of `script`. The class holds the script
// weakly, so that the script and its stream go with the case.
void useScriptedConversion(vorahost::Host& host, const std::shared_ptr<ConversionScript>& script,
                           const SoundFormatRecord& converted, std::vector<uint8_t> data) {
    // The script is filled in completely before the class is registered, so the first sound
    // services object made from it already finds both the converted record and the stream.
    script->converted = converted;
    Ref<vorahost::ShapedMemoryStream> stream = makeHostObject<vorahost::ShapedMemoryStream>(std::move(data));
    stream->setLabel("converted stream");
    (void)stream->openRaw(0, 0);
    // The rows pass 3000 bytes of converted data, so with at most 1000 bytes a read the file
    // writer needs at least three reads. Its copy loop has to go on after a short read.
    stream->setMaxRead(1000);
    // The local reference is moved, not copied, so the script ends up as the only holder of the
    // stream. The reference count check in writeRuxFileRow expects exactly this one reference.
    script->stream = std::move(stream);
    std::weak_ptr<ConversionScript> weak = script;
    host.registerClass(kClassId_HostSoundServices, [weak](vorahost::Host& owner, const Guid& iid, void** object) {
        // The lock keeps the script alive for the length of this call only. The services object
        // gets a plain pointer to it, so each operation that converts must capture the script
        // itself.
        std::shared_ptr<ConversionScript> held = weak.lock();
        // Once the case and its script are gone, the class stays registered but answers
        // NoInterface. The same answer goes to a request for any interface other than the sound
        // services.
        if (!held || iid != IVoraSoundServices::iid) return kVoraStatus_NoInterface;
        *object = makeHostObject<ruxtest::ScriptedSoundServices>(owner, held.get()).detach()->as<IVoraSoundServices>();
        return kVoraStatus_Ok;
    });
}

// Builds the collection form of the anchors: an outer dictionary whose values are dictionaries of
// their own, each with a frame start and a label. The frames and labels are the same as those of
// deliveringReader, so both ways into the file writer carry the same two anchors.
Ref<vorahost::KeyedDictionary> twoAnchors() {
    Ref<vorahost::KeyedDictionary> dictionary = makeHostObject<vorahost::KeyedDictionary>();
    int key = 0;
    for (const auto& [frame, label] : std::vector<std::pair<int32_t, std::string>>{{100, "a"}, {200, "b"}}) {
        Ref<vorahost::KeyedDictionary> anchor = makeHostObject<vorahost::KeyedDictionary>();
        anchor->putInteger(kAnchorKey_FrameStart, frame);
        anchor->putString(kAnchorKey_Label, label);
        // The key is counted up before it is turned into text, so the entries are "1" for frame
        // 100 and "2" for frame 200; there is no entry "0".
        dictionary->putObject(std::to_string(++key).c_str(), anchor->as<IVoraKeyedDictionary>());
    }
    return dictionary;
}

// A host sound reader with 200 bytes of 16-bit sound and two anchors.
Ref<DeliveringReader> deliveringReader() {
    Ref<DeliveringReader> reader = makeHostObject<DeliveringReader>();
    reader->format = pcmRecord(22050, 16, 1, 200);
    Ref<vorahost::MemoryStream> sound = makeHostObject<vorahost::MemoryStream>(ruxtest::patternBytes(200));
    (void)sound->openRaw(0, 0);
    reader->stream = std::move(sound);
    reader->anchors = {{100, "a"}, {200, "b"}};
    return reader;
}

// Holds the agent and the writer interface taken from it. The closures of a case copy the whole
// struct, so both references last as long as the case and are released with it.
struct Writer {
    Ref<IVoraUnknown> agent;
    Ref<IVoraWriter> writer;
};
Writer newWriter(vorahost::Host& host) {
    Writer made;
    made.agent = newInstance(host, kClassId_RUXAgent);
    made.writer = interfaceOf<IVoraWriter>(made.agent.get());
    return made;
}

// What every whole export goes through.
const std::vector<std::string> kFileWriterCalls = {
    "IVoraHostCallback::CreateInstance", "IVoraSoundServices::GetFormatRecord",
    "IVoraSoundServices::NewConvertStream", "IVoraSoundServices::CheckCompressor",
    "IVoraKeyedDictionary::GetCount",    "IVoraKeyedDictionary::GetEntry",
    "IVoraKeyedDictionary::Get",         "IVoraByteStream::Write",
    "IVoraUnknown::QueryInterface",      "IVoraHandleMemory::AllocHandle",
    "IVoraHandleMemory::Lock",           "IVoraByteStream::Read"};

// The file writer asks for status 0 itself: a non-zero success of any of its calls ends it with
// that status. Within a whole export, the sound's reading makes CreateInstance and GetCount calls
// too: `createInstanceCall` and `getCountCall` name the file writer's own (Answer::kAnyCall when
// the row is the file writer alone).
std::vector<Answer> fileWriterEndsOnAnswer(int createInstanceCall, int getCountCall) {
    // Makes one entry for each call of the file writer, and narrows only the two calls that the
    // reading of the sound makes as well. With (4, 3), an answer to CreateInstance ends the export
    // at its fourth call; the first three have no entry, so the sweep expects the export to go on
    // after them as with 0.
    std::vector<Answer> ends;
    for (const std::string& call : kFileWriterCalls) {
        int nth = Answer::kAnyCall;
        if (call == "IVoraHostCallback::CreateInstance") nth = createInstanceCall;
        if (call == "IVoraKeyedDictionary::GetCount") nth = getCountCall;
        ends.push_back({call, nth, kSuccessAnswer});
    }
    return ends;
}

// A single failed AllocHandle is answered by a halved request; a Lock that fails gives no address.
const std::vector<Answer> kCopyBufferAnswers = {
    {"IVoraHandleMemory::AllocHandle", Answer::kAnyCall, kVoraStatus_Ok},
    {"IVoraHandleMemory::Lock", Answer::kAnyCall, kVoraStatus_OutOfMemory}};

// Failures of the calls that only the read of the host's sound makes: nothing reaches the output.
const std::set<std::string> kReadingCalls = {"IVoraReader::ReadToReceptor", "IVoraSoundServices::NewFormatFromRecord",
                                             "IVoraSoundServices::NewDictionary", "IVoraKeyedDictionary::Put",
                                             "instance::QueryInterface"};

// Builds the row of a whole export, from reading the source to the finished file. The two forms
// share the source, the conversion and the promises, and differ in the method called and in the
// extra calls that making, opening and closing a target stream brings.
SweepRow writeToRow(const char* name, bool toTarget) {
    SweepRow row;
    row.name = name;
    row.setup = [toTarget](vorahost::Host& host) {
        auto script = std::make_shared<ConversionScript>();
        useScriptedConversion(host, script, mpegRecord(22050, 1, 3000, 100), ruxtest::patternBytes(3000, 3));
        Writer made = newWriter(host);
        Ref<DeliveringReader> source = deliveringReader();
        // The source is set during setup, so the calls SetSource makes are not part of the swept
        // operation; they have a row of their own, Writer_SetSource.
        EXPECT_EQ(made.writer->SetSource(source->as<IVoraReader>()), 0);
        // The media object and the memory stream are both built on this one vector. The prefix
        // check and the promises can therefore look at the same bytes whichever of the two the
        // export writes to.
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
        Ref<vorahost::MemoryStream> output = makeHostObject<vorahost::MemoryStream>(bytes);
        (void)output->openRaw(2, 0);
        SweepCase sweepCase;
        // The script is captured although the body does not name it: this is the strong reference
        // that keeps the scripted conversion available while the export runs.
        sweepCase.operation = [script, made, source, target, output, toTarget] {
            return toTarget ? made.writer->WriteToTarget(target.get()) : made.writer->WriteToStream(output.get());
        };
        sweepCase.written = [bytes] { return *bytes; };
        vorahost::HandleMemory* handles = host.handleMemory();
        sweepCase.promises = [bytes, handles](const Failure& failure, Status) {
            EXPECT_EQ(handles->outstandingHandles(), 0u);
            // In a run without failures the operation name is empty and so not in the set, which
            // leaves the finished file out of this check.
            if (kReadingCalls.count(failure.operation) != 0) {
                EXPECT_TRUE(bytes->empty()) << "the export wrote before the sound was read";
            }
        };
        return sweepCase;
    };
    row.answers = kCopyBufferAnswers;
    // The target stream is flushed and closed whatever happened; after a complete file a failing
    // Flush or Close is the export's status (the sweep's default: the failing call's own).
    row.reaches = kFileWriterCalls;
    // Before the file writer: the stream services (WriteToTarget), the receptor's sound services
    // for the format and for the anchors; two GetCount calls of the two anchors.
    row.endsOnAnswer = fileWriterEndsOnAnswer(toTarget ? 4 : 3, 3);
    // These calls join the reached ones after endsOnAnswer was built, and get no entry there. Each
    // of them is made to fail like the others, but a non-zero success from it must leave the
    // course of the export unchanged.
    for (const char* call : {"instance::QueryInterface", "IVoraHostAllocator::Alloc", "IVoraReader::ReadToReceptor",
                             "IVoraSoundServices::NewFormatFromRecord", "IVoraSoundServices::NewDictionary",
                             "IVoraKeyedDictionary::Put"})
        row.reaches.push_back(call);
    // WriteToStream is handed a stream that the setup has already opened, so only the target form
    // makes, opens, flushes and closes one.
    if (toTarget)
        for (const char* call : {"IVoraStreamServices::NewTargetStream", "IVoraByteStream::Open",
                                 "IVoraByteStream::Flush", "IVoraByteStream::Close"})
            row.reaches.push_back(call);
    return row;
}

// Builds a row that calls the file writer directly, with no source and no receptors. Format, sound
// and anchors are handed in ready made, so every call counted here is the file writer's own.
SweepRow writeRuxFileRow(const char* name, const SoundFormatRecord& converted) {
    SweepRow row;
    row.name = name;
    // The capture copies the record. The parameter is a reference to a temporary of the caller,
    // which is gone by the time the harness runs the setup.
    row.setup = [converted](vorahost::Host& host) {
        auto script = std::make_shared<ConversionScript>();
        useScriptedConversion(host, script, converted, ruxtest::patternBytes(3000, 3));
        Writer made = newWriter(host);
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(pcmRecord(22050, 16, 1, 200));
        // The sound itself can be empty, because the 3000 bytes to be copied come from the
        // scripted converted stream.
        Ref<vorahost::MemoryStream> sound = makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
        Ref<vorahost::KeyedDictionary> anchors = twoAnchors();
        Ref<vorahost::MemoryStream> output = makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
        (void)output->openRaw(2, 0);
        SweepCase sweepCase;
        sweepCase.operation = [script, made, format, sound, anchors, output] {
            return made.writer->WriteRuxFile(sound.get(), format.get(), anchors.get(), output.get());
        };
        sweepCase.written = [output] { return output->bytes(); };
        vorahost::HandleMemory* handles = host.handleMemory();
        sweepCase.promises = [output, handles, script](const Failure& failure, Status) {
            // The copy buffer and the converted stream are given back on every way out.
            EXPECT_EQ(handles->outstandingHandles(), 0u);
            // The one reference left is the script's own, which this closure keeps alive. A count
            // of 2 would mean that the writer still holds the stream after returning.
            EXPECT_EQ(vorahost::ByteStream::from(script->stream.get())->refCount(), 1) << "the converted stream is still held";
            // Calls that can fail once output has begun, such as Write and Read, are left out of
            // this set; for them the harness checks that the output is a prefix of the full file.
            static const std::set<std::string> beforeTheHeader = {
                "IVoraHostCallback::CreateInstance", "IVoraSoundServices::GetFormatRecord",
                "IVoraSoundServices::NewConvertStream", "IVoraSoundServices::CheckCompressor",
                "IVoraKeyedDictionary::GetCount"};
            if (beforeTheHeader.count(failure.operation) != 0) {
                EXPECT_TRUE(output->bytes().empty()) << "written before the header was due";
            }
        };
        return sweepCase;
    };
    row.answers = kCopyBufferAnswers;
    row.reaches = kFileWriterCalls;
    row.endsOnAnswer = fileWriterEndsOnAnswer(Answer::kAnyCall, Answer::kAnyCall);
    // The position counts from the start of kFileWriterCalls, where CheckCompressor is the fourth
    // entry, index 3. A change to the order of that list must be followed here, or a different
    // call drops out of the row.
    if (converted.compressorId.isNull()) row.reaches.erase(row.reaches.begin() + 3);  // no CheckCompressor
    return row;
}

}  // namespace

// Nothing is exported while the table is built. Each row carries closures, and the harness calls
// the setup again on a fresh world for every run, so no state passes from one run to the next.
std::vector<SweepRow> exportRows() {
    std::vector<SweepRow> rows;

    SweepRow preferences;
    preferences.name = "Writer_GetDefaultPreferences";
    preferences.setup = [](vorahost::Host& host) {
        Writer made = newWriter(host);
        // The operation and the promises are separate closures that hold copies of what they
        // capture. The shared holder lets the promises see the dictionary that the operation
        // received.
        auto dictionary = std::make_shared<Ref<IVoraKeyedDictionary>>();
        SweepCase sweepCase;
        sweepCase.operation = [made, dictionary] { return made.writer->GetDefaultPreferences(dictionary->put()); };
        sweepCase.promises = [dictionary](const Failure&, Status status) {
            EXPECT_EQ(static_cast<bool>(*dictionary), !failed(status)) << "a dictionary exactly on success";
            dictionary->reset();
        };
        return sweepCase;
    };
    preferences.reaches = {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::NewDictionary",
                           "IVoraKeyedDictionary::Put"};
    rows.push_back(preferences);

    SweepRow setSource;
    setSource.name = "Writer_SetSource";
    setSource.setup = [](vorahost::Host& host) {
        Writer made = newWriter(host);
        Ref<DeliveringReader> reader = makeHostObject<DeliveringReader>();
        reader->understood = {IVoraReceptorSoundBlocks::iid, IVoraReceptorSoundStream::iid};
        SweepCase sweepCase;
        sweepCase.operation = [made, reader] { return made.writer->SetSource(reader->as<IVoraReader>()); };
        sweepCase.promises = [made](const Failure&, Status status) {
            int32_t length = 0;
            // A failed SetSource leaves the writer without a source, as it was.
            EXPECT_EQ(made.writer->GetSourceLength(&length), !failed(status) ? kVoraStatus_Ok : kVoraStatus_Unsupported);
            // This comes after the GetSourceLength check because another SetSource may change the
            // state which that check looks at. A null source is expected to be refused after every
            // run, whether or not a source was set before.
            EXPECT_EQ(made.writer->SetSource(nullptr), kVoraStatus_Unsupported);
        };
        return sweepCase;
    };
    setSource.reaches = {"IVoraReader::CountUnderstoodReceptors", "IVoraReader::GetUnderstoodReceptor"};
    rows.push_back(setSource);

    rows.push_back(writeToRow("WriteToTarget", true));
    rows.push_back(writeToRow("WriteToStream", false));
    rows.push_back(writeRuxFileRow("WriteRuxFile_Compressed", mpegRecord(22050, 1, 3000, 100)));
    rows.push_back(writeRuxFileRow("WriteRuxFile_Uncompressed16", pcmRecord(22050, 16, 1, 3000)));

    // --- the export receptors, on one agent: a second SetFormat and a second BeginAnchors, so
    // that what a failure must leave in place is there to see.
    SweepRow setFormat;
    setFormat.name = "ReceptorSoundStream_SetFormat";
    setFormat.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraReceptorSoundStream> receptor = interfaceOf<IVoraReceptorSoundStream>(agent.get());
        const SoundFormatRecord first = pcmRecord(22050, 16, 1, 200);
        EXPECT_EQ(receptor->SetFormat(&first), 0);
        // Holding the earlier format keeps that object alive. Were it released, a new format could
        // be placed at the same address and the comparison of pointers below would prove nothing.
        auto earlier = std::make_shared<Ref<IVoraKeyedDictionary>>();
        EXPECT_EQ(receptor->GetDelivery(nullptr, earlier->put(), nullptr), 0);
        SweepCase sweepCase;
        sweepCase.operation = [agent, receptor] {
            const SoundFormatRecord second = pcmRecord(44100, 16, 2, 400);
            return receptor->SetFormat(&second);
        };
        sweepCase.promises = [receptor, earlier](const Failure& failure, Status status) {
            Ref<IVoraKeyedDictionary> now;
            EXPECT_EQ(receptor->GetDelivery(nullptr, now.put(), nullptr), 0);
            // There are three outcomes. If CreateInstance fails, the delivery still gives the
            // earlier object; if NewFormatFromRecord fails, the earlier one is gone and the status
            // is a failure; without a failure there is a new object, which must not be null.
            if (failure.operation == "IVoraHostCallback::CreateInstance") {
                EXPECT_EQ(now.get(), earlier->get()) << "without services the earlier format stays";
            } else {
                EXPECT_NE(now.get(), earlier->get()) << "the earlier format goes before the new one is made";
            }
            if (!failed(status)) {
                EXPECT_NE(now.get(), nullptr);
            }
            earlier->reset();
        };
        return sweepCase;
    };
    setFormat.reaches = {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::NewFormatFromRecord"};
    rows.push_back(setFormat);

    SweepRow begin;
    begin.name = "ReceptorAnchor_BeginAnchors";
    begin.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraReceptorSoundStream> sound = interfaceOf<IVoraReceptorSoundStream>(agent.get());
        Ref<IVoraReceptorAnchor> anchors = interfaceOf<IVoraReceptorAnchor>(agent.get());
        const int32_t zero = 0;
        // The collection is looked at through the sound receptor's GetDelivery, so the anchor
        // receptor is attached to it before the first BeginAnchors.
        EXPECT_EQ(anchors->Attach(sound.get()), 0);
        EXPECT_EQ(anchors->BeginAnchors(&zero, &zero), 0);
        auto earlier = std::make_shared<Ref<IVoraKeyedDictionary>>();
        EXPECT_EQ(sound->GetDelivery(nullptr, nullptr, earlier->put()), 0);
        SweepCase sweepCase;
        sweepCase.operation = [agent, anchors] {
            const int32_t none = 0;
            return anchors->BeginAnchors(&none, &none);
        };
        sweepCase.promises = [sound, earlier](const Failure&, Status status) {
            Ref<IVoraKeyedDictionary> now;
            EXPECT_EQ(sound->GetDelivery(nullptr, nullptr, now.put()), 0);
            // Unlike SetFormat, BeginAnchors must keep the earlier collection whichever of its two
            // calls fails, so the check needs only the status and not the name of the failing
            // call.
            if (!failed(status)) {
                EXPECT_NE(now.get(), earlier->get()) << "a new collection";
            } else {
                EXPECT_EQ(now.get(), earlier->get()) << "a failed BeginAnchors keeps the collection";
            }
            earlier->reset();
        };
        return sweepCase;
    };
    begin.reaches = {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::NewDictionary"};
    rows.push_back(begin);

    SweepRow add;
    add.name = "ReceptorAnchor_AddAnchor";
    add.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraReceptorAnchor> anchors = interfaceOf<IVoraReceptorAnchor>(agent.get());
        const int32_t zero = 0;
        // AddAnchor needs a collection to add to. It is made here in the setup, which keeps
        // CreateInstance and NewDictionary out of the calls this row reaches.
        EXPECT_EQ(anchors->BeginAnchors(&zero, &zero), 0);
        Ref<vorahost::KeyedDictionary> anchor = makeHostObject<vorahost::KeyedDictionary>();
        anchor->putInteger(kAnchorKey_FrameStart, 5);
        anchor->putString(kAnchorKey_Label, "five");
        SweepCase sweepCase;
        sweepCase.operation = [agent, anchors, anchor] {
            return anchors->AddAnchor(anchor->as<IVoraKeyedDictionary>());
        };
        return sweepCase;
    };
    // Get is not listed, so AddAnchor is expected to store the anchor without reading its frame or
    // label. The row has no promises of its own and relies on the harness's checks of status and
    // references.
    add.reaches = {"IVoraKeyedDictionary::GetCount", "IVoraKeyedDictionary::Put"};
    rows.push_back(add);
    return rows;
}

}  // namespace ruxsweep
