// The agent's export writer: provided receptors, the fixed answers, preferences, the source
// search, and WriteToTarget and WriteToStream on the instrumented host.
#include "host/host_status.h"
#include "host/media_object.h"
#include "tests/agent/export_fixture.h"

namespace {

using ruxtest::DeliveringReader;
using ruxtest::ExportTest;
using ruxtest::mpegRecord;
using ruxtest::parseRux;
using ruxtest::pcmRecord;
using vorahost::KeyedDictionary;
using vorahost::kHostStatus_InjectedFault;
using vorahost::makeHostObject;

// The count must be 1, so index 0 is the last valid one. Index 1 (just past the end) and -1 must
// both be refused, and neither may write to the output.
TEST_F(ExportTest, ProvidesTheSoundStreamReceptorOnly) {
    int32_t count = 0;
    ASSERT_EQ(writer->CountProvidedReceptors(&count), 0);
    EXPECT_EQ(count, 1);
    // The id starts as a class id that can't be the right answer, so the comparison with the
    // receptor's iid passes only if the call wrote it. The loop below uses the same preset to show
    // that a refused index writes nothing.
    Guid id = kClassId_CRUXdcmp;
    ASSERT_EQ(writer->GetProvidedReceptor(0, &id), 0);
    EXPECT_EQ(id, IVoraReceptorSoundStream::iid);
    for (int32_t index : {1, -1}) {
        id = kClassId_CRUXdcmp;
        EXPECT_EQ(writer->GetProvidedReceptor(index, &id), kVoraStatus_Unsupported);
        EXPECT_EQ(id, kClassId_CRUXdcmp);
    }
}

// The preset value 5 separates three outcomes: GetOption writes 0, GetSourceLength without a
// source fails and leaves 5 in place, and with a source it succeeds and writes -1.
TEST_F(ExportTest, FixedAnswersDependOnlyOnTheSource) {
    int32_t value = 5;
    EXPECT_EQ(writer->GetOption(77, &value), 0);
    EXPECT_EQ(value, 0);
    value = 5;
    EXPECT_EQ(writer->GetSourceLength(&value), kVoraStatus_Unsupported);
    EXPECT_EQ(value, 5);
    Ref<DeliveringReader> reader = makeHostObject<DeliveringReader>();
    ASSERT_EQ(writer->SetSource(reader.get()), 0);
    EXPECT_EQ(writer->GetSourceLength(&value), 0);
    EXPECT_EQ(value, -1);
    writer.reset();  // the writer lets its source go with it
    // A count of 1 is the test's own reference. If the writer failed to release its source when it
    // was destroyed, 2 would be left here.
    EXPECT_EQ(reader->refCount(), 1);
}

// The two arrays run in parallel with the dictionary's insertion order, so a key that moves, or
// changes its type code, fails at its index. The values are then read back by name.
TEST_F(ExportTest, DefaultPreferencesNameTheMpegCompressorAt22050) {
    Ref<IVoraKeyedDictionary> held;
    ASSERT_EQ(writer->GetPreferences(held.put()), 0);
    KeyedDictionary* preferences = KeyedDictionary::from(held.get());
    ASSERT_NE(preferences, nullptr);
    // This has to be an assertion that ends the test: the loop below calls keyAt and typeAt for
    // indexes 0 to 4 and needs all five entries to be there.
    ASSERT_EQ(preferences->size(), 5u);
    const char* keys[] = {"NumCompressors", "ListCompressors", "PrefCompressor", "PrefFrameRate", "PrefBitsSample"};
    const int32_t types[] = {3, 8, 7, 3, 3};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(preferences->keyAt(i), keys[i]);
        EXPECT_EQ(preferences->typeAt(i), types[i]);
    }
    EXPECT_EQ(preferences->integer("NumCompressors"), 1);
    EXPECT_EQ(preferences->guidList("ListCompressors"), std::vector<Guid>{kCompressorId_RuxMpeg});
    EXPECT_EQ(preferences->guid("PrefCompressor"), kCompressorId_RuxMpeg);
    EXPECT_EQ(preferences->integer("PrefFrameRate"), 22050);
    EXPECT_EQ(preferences->integer("PrefBitsSample"), 16);

    // The defaults are new on every call and leave the held ones alone.
    Ref<IVoraKeyedDictionary> first, second;
    ASSERT_EQ(writer->GetDefaultPreferences(first.put()), 0);
    ASSERT_EQ(writer->GetDefaultPreferences(second.put()), 0);
    // All the dictionaries are still referenced when their pointers are compared. Without that, a
    // freed one's address could be reused and two separate objects would look the same.
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), held.get());
    Ref<IVoraKeyedDictionary> again;
    ASSERT_EQ(writer->GetPreferences(again.put()), 0);
    EXPECT_EQ(again.get(), held.get());
}

TEST_F(ExportTest, PreferencesAreReplacedButNeverByNothing) {
    Ref<KeyedDictionary> mine = makeHostObject<KeyedDictionary>();
    ASSERT_EQ(writer->SetPreferences(mine.get()), 0);
    // One reference belongs to the test and one to the writer. The refused null that follows must
    // leave this dictionary in place, which GetPreferences then shows by returning the same
    // pointer.
    EXPECT_EQ(mine->refCount(), 2);
    EXPECT_EQ(writer->SetPreferences(nullptr), kVoraStatus_Unsupported);
    Ref<IVoraKeyedDictionary> held;
    ASSERT_EQ(writer->GetPreferences(held.put()), 0);
    EXPECT_EQ(held.get(), mine.get());
}

// Readers are accepted and refused in turn, and the reference counts tell which one the writer
// holds: 2 means held by the test and the writer, 1 means by the test alone.
TEST_F(ExportTest, SetSourceLooksForTheSoundStreamReceptor) {
    Ref<DeliveringReader> first = makeHostObject<DeliveringReader>();
    ASSERT_EQ(writer->SetSource(first.get()), 0);

    // The wanted iid stands at index 2, behind two others, so a search that stops at the first
    // entry would refuse this reader. Accepting it must also release the reader set before.
    Ref<DeliveringReader> listsItLast = makeHostObject<DeliveringReader>();
    listsItLast->understood = {IVoraReceptorAnchor::iid, IVoraReceptorSoundBlocks::iid, IVoraReceptorSoundStream::iid};
    ASSERT_EQ(writer->SetSource(listsItLast.get()), 0);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(listsItLast->refCount(), 2);

    Ref<DeliveringReader> refused = makeHostObject<DeliveringReader>();
    // Two ways of not finding the receptor: an empty list, where there is nothing to look at, and
    // a list whose entries are all of other kinds.
    for (const std::vector<Guid>& understood :
         {std::vector<Guid>{}, std::vector<Guid>{IVoraReceptorSoundBlocks::iid, IVoraReceptorAnchor::iid}}) {
        refused->understood = understood;
        EXPECT_EQ(writer->SetSource(refused.get()), kVoraStatus_NoSoundStreamReceptor);
    }
    EXPECT_EQ(writer->SetSource(nullptr), kVoraStatus_Unsupported);
    // The reader used here was accepted at the start of the test, so the injected fault is the one
    // reason left for a refusal. The writer must pass that status on unchanged and not turn it
    // into kVoraStatus_NoSoundStreamReceptor.
    for (const char* operation : {"IVoraReader::CountUnderstoodReceptors", "IVoraReader::GetUnderstoodReceptor"}) {
        instrument().clearFaults();
        instrument().failCall(operation, 1, kHostStatus_InjectedFault);
        EXPECT_EQ(writer->SetSource(first.get()), kHostStatus_InjectedFault) << operation;
    }
    // Every refusal left the accepted reader in place.
    EXPECT_EQ(refused->refCount(), 1);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(listsItLast->refCount(), 2);
}

class WriteToTargetTest : public ExportTest {
protected:
    // The stream is dropped through the reader first, because the writer may still hold the reader
    // after this fixture's reference goes. The null check is for tests that never call giveSource.
    // The base fixture is torn down last.
    void TearDown() override {
        if (reader) reader->stream.reset();
        reader.reset();
        ExportTest::TearDown();
    }
    // A reader of 1000 bytes of 16-bit samples, and a conversion that keeps them.
    void giveSource(std::vector<std::pair<int32_t, std::string>> anchors) {
        // Byte i holds i modulo 256, so the two bytes of a sample always differ and a missing byte
        // swap shows up in the exported data.
        std::vector<uint8_t> samples(1000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i);
        reader = makeHostObject<DeliveringReader>();
        reader->format = pcmRecord(22050, 16, 1, 1000);
        reader->stream = Ref<IVoraByteStream>(makeHostObject<vorahost::MemoryStream>(samples));
        reader->anchors = std::move(anchors);
        // A failed assertion in a helper leaves the helper, not the test. The conversion would
        // then stay unscripted and the test would go on to its export.
        ASSERT_EQ(writer->SetSource(reader.get()), 0);
        // The scripted result has the same format and bytes as the source, so what the exported
        // file changes, such as the byte order, comes from the export itself.
        scriptConversion(pcmRecord(22050, 16, 1, 1000), samples);
    }
    Ref<DeliveringReader> reader;
};

// Anchors go in as frame positions and come out as milliseconds: 22050 frames at 22050 per second
// give 1000, and 11025 give 500. The later anchor is listed first on purpose, since the file must
// keep the given order.
TEST_F(WriteToTargetTest, ExportsTheSourceWithItsAnchorsIntoTheTarget) {
    giveSource({{22050, "one second"}, {11025, "half"}});
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
    ASSERT_EQ(writer->WriteToTarget(target.get()), 0);
    const ruxtest::ParsedRux rux = parseRux(*bytes);
    ASSERT_TRUE(rux.complete);
    EXPECT_EQ(rux.frameRate, 22050u);
    ASSERT_EQ(rux.anchors.size(), 2u);
    EXPECT_EQ(rux.anchors[0].timeMs, 1000u);
    EXPECT_EQ(rux.anchors[0].label, "one second");
    EXPECT_EQ(rux.anchors[1].timeMs, 500u);
    ASSERT_EQ(rux.data.size(), 1000u);
    // The source starts with the bytes 0 and 1. Swapped within the 16-bit sample they become 1 and
    // 0.
    EXPECT_EQ(rux.data[0], 1);  // 16-bit samples big-endian
    EXPECT_EQ(rux.data[1], 0);
    // The conversion was asked for the format the reader announced.
    EXPECT_EQ(script.lastSource.frameRate, 22050);
    EXPECT_EQ(script.lastSource.dataLength, 1000);
}

TEST_F(WriteToTargetTest, AReaderWithoutAnchorsGivesAFileWithout) {
    giveSource({});
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
    instrument().setLogging(true);
    ASSERT_EQ(writer->WriteToTarget(target.get()), 0);
    // With no anchors the sound data begins right after the full header, 4 bytes beyond the stored
    // headerSize: 320 + 4 = 324.
    EXPECT_EQ(parseRux(*bytes).headerSize, 320u);
    EXPECT_EQ(parseRux(*bytes).dataOffset, 324u);
    // No anchor dictionary reached WriteRuxFile, so none was counted.
    EXPECT_TRUE(instrument().callsMatching("IVoraKeyedDictionary::GetCount").empty());
}

// The folder does not exist, so opening the target stream fails. The log must still show flush,
// close and release of that stream, then the release of the stream services it came from, and the
// source reader must never be asked to deliver.
TEST_F(WriteToTargetTest, ATargetThatFailsToOpenIsStillFlushedClosedAndReleased) {
    giveSource({});
    Ref<vorahost::MediaObject> target = vorahost::MediaObject::file("/nonexistent-folder/out.rux");
    instrument().setLogging(true);
    EXPECT_EQ(writer->WriteToTarget(target.get()), vorahost::kHostStatus_CannotOpen);
    std::vector<std::string> calls;
    // Filtering on the start of the detail text keeps the calls made on these two objects and
    // drops the calls on others. Order matters in the comparison, so the stream has to go before
    // its services.
    for (const auto& call : instrument().calls())
        if (call.detail.find("target stream") == 0 || call.detail.find("stream services") == 0)
            calls.push_back(call.operation + " " + call.detail);
    const std::vector<std::string> expected = {
        "IVoraByteStream::Open target stream 2 0", "IVoraByteStream::Flush target stream",
        "IVoraByteStream::Close target stream", "IVoraUnknown::Release target stream",
        "IVoraUnknown::Release stream services"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(instrument().callsMatching("IVoraReader::ReadToReceptor").empty());
}

// Once the whole file is written, a target stream that fails to flush or to close may not hold
// it: that failure is the export's. After an earlier failure the earlier status stands. The
// target stream's calls and their order are the same in every case.
TEST_F(WriteToTargetTest, AFailingFlushOrCloseAfterACompleteFileIsTheExportsStatus) {
    // The three faults have different codes, so the returned status tells which step it came from.
    // With one shared code the last two cases could not show which failure wins.
    constexpr Status kFlushFault = statusCode(0x8004FA21u);
    constexpr Status kCloseFault = statusCode(0x8004FA22u);
    constexpr Status kOpenFault = statusCode(0x8004FA23u);
    struct Case {
        const char* name;
        Status openFault, flushFault, closeFault;
        Status expected;
    };
    const Case cases[] = {
        {"flush fails", 0, kFlushFault, 0, kFlushFault},
        {"close fails", 0, 0, kCloseFault, kCloseFault},
        {"both fail: the flush's", 0, kFlushFault, kCloseFault, kFlushFault},
        {"open failed first", kOpenFault, kFlushFault, kCloseFault, kOpenFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new reader and a newly scripted conversion. The log and the faults are
        // reset only after this, so that the set-up neither appears in the log nor uses up a
        // fault.
        giveSource({{1, "a"}});
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
        instrument().clearLog();
        instrument().setLogging(true);
        instrument().clearFaults();
        if (c.openFault != 0) instrument().failCall("IVoraByteStream::Open", 1, c.openFault);
        if (c.flushFault != 0) instrument().failCall("IVoraByteStream::Flush", 1, c.flushFault);
        if (c.closeFault != 0) instrument().failCall("IVoraByteStream::Close", 1, c.closeFault);
        EXPECT_EQ(writer->WriteToTarget(target.get()), c.expected);
        // Faults a case did not use up must not reach the next round, whose giveSource runs before
        // that round clears them.
        instrument().clearFaults();
        // The target stream's opening and closing calls, and its last call: the writes between
        // them are the file writer's.
        std::vector<std::string> targetCalls;
        std::string lastCall;
        for (const auto& call : instrument().calls()) {
            if (call.detail.find("target stream") != 0) continue;
            lastCall = call.operation;
            // Writes and reference counting are left out of targetCalls, since their number is not
            // the point here. lastCall is taken before this filter, so it can show that the final
            // call on the stream is its release.
            if (call.operation != "IVoraByteStream::Write" && call.operation.find("IVoraUnknown::") != 0)
                targetCalls.push_back(call.operation);
        }
        const std::vector<std::string> expectedCalls = {"IVoraByteStream::Open", "IVoraByteStream::Flush",
                                                        "IVoraByteStream::Close"};
        EXPECT_EQ(targetCalls, expectedCalls);
        EXPECT_EQ(lastCall, "IVoraUnknown::Release");
        // Where the open succeeded, the target must hold a complete file even though the export
        // reports a failure. After a failed open there is no file to parse.
        if (c.openFault == 0) {
            EXPECT_TRUE(parseRux(*bytes).complete) << "the file was written before the flush";
        }
        reader->stream.reset();
    }
}

// Each round makes one step of the export fail on its first call. The injected status must come
// back unchanged, and the target's size shows whether the target stream had already been opened.
TEST_F(WriteToTargetTest, FailuresBeforeTheFileLeaveTheTargetEmpty) {
    for (const char* operation : {"IVoraHostCallback::CreateInstance", "IVoraStreamServices::NewTargetStream",
                                  "IVoraReader::ReadToReceptor", "instance::QueryInterface"}) {
        SCOPED_TRACE(operation);
        giveSource({{1, "a"}});
        // The two bytes placed in the target make the cases distinguishable: 2 left means the
        // target was not touched, 0 means that opening the target stream emptied it.
        auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{9, 9});
        Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
        instrument().clearFaults();
        instrument().failCall(operation, 1, kHostStatus_InjectedFault);
        EXPECT_EQ(writer->WriteToTarget(target.get()), kHostStatus_InjectedFault);
        const bool streamMade = std::string(operation) != "IVoraHostCallback::CreateInstance" &&
                                std::string(operation) != "IVoraStreamServices::NewTargetStream";
        // An opened target stream starts empty; one that was never made leaves the target alone.
        EXPECT_EQ(bytes->size(), streamMade ? 0u : 2u);
        reader->stream.reset();
    }
}

// No source is ever set. Both export calls must refuse before they call the host at all, which is
// why the whole log is expected to be empty and the three target bytes to remain.
TEST_F(WriteToTargetTest, NoSourceMeansNoExportAndNoTargetStream) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
    instrument().setLogging(true);
    EXPECT_EQ(writer->WriteToTarget(target.get()), kVoraStatus_Unsupported);
    Ref<vorahost::MemoryStream> stream = makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>());
    // The stream is opened through openRaw because an Open through the interface would be logged
    // and break the empty log expected below.
    stream->openRaw(2, 0);
    EXPECT_EQ(writer->WriteToStream(stream.get()), kVoraStatus_Unsupported);
    EXPECT_TRUE(instrument().calls().empty());
    EXPECT_EQ(bytes->size(), 3u);
}

TEST_F(WriteToTargetTest, EachExportMakesAndReleasesItsOwnReceptor) {
    giveSource({{5, "x"}});
    // Two rounds with one writer and one source show that nothing from the first export gets in
    // the way of the second: neither a receptor left behind nor anchors collected twice.
    for (int round = 0; round < 2; ++round) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        Ref<vorahost::MediaObject> target = vorahost::MediaObject::memory(bytes);
        // This replaces the conversion that giveSource scripted, so that each round has one of its
        // own to use.
        scriptConversion(pcmRecord(22050, 16, 1, 1000), std::vector<uint8_t>(1000, 1));
        ASSERT_EQ(writer->WriteToTarget(target.get()), 0);
        EXPECT_EQ(parseRux(*bytes).anchors.size(), 1u);
        // Nothing of the export is left in the agent: only the writer lives.
        EXPECT_EQ(vorahost::ClassInstance::of(agent.get())->liveInterfaceObjects(), 1u);
    }
}

}  // namespace
