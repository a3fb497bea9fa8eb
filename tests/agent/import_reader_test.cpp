// The import reader: its fixed answers and preferences, and ReadToReceptor from a host source
// into the host's receptors, with every way out releasing what the read took.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/receptors.h"
#include "host/stream_services.h"
#include "platform/agent_interfaces.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::RuxFileBytes;
using vorahost::kHostStatus_InjectedFault;
using vorahost::makeHostObject;
using vorahost::MediaObject;
using vorahost::SoundBlocksReceptor;
using vorahost::SoundStreamReceptor;

// Two anchors, at 45 and 1000 milliseconds, and 5000 bytes of patterned sound, so that lost,
// repeated or shifted bytes show up when the received data is compared.
RuxFileBytes twoAnchorFile() {
    RuxFileBytes file;
    file.frameRate = 22050;
    file.anchors = {{45, "first"}, {1000, "second"}};
    file.data = ruxtest::patternBytes(5000);
    return file;
}

class ImportReaderTest : public ruxtest::HostTest {
protected:
    // The base set-up comes first, since the agent is created in the host it prepares. The reader
    // is another interface of that same agent, not a second object with its own state.
    void SetUp() override {
        HostTest::SetUp();
        agent = newInstance(kClassId_RUXAgent);
        reader = query<IVoraReader>(agent.get());
    }
    // The agent's interfaces are released before the base class takes the host down, the reverse
    // of the order in SetUp.
    void TearDown() override {
        reader.reset();
        agent.reset();
        HostTest::TearDown();
    }

    // The bytes are copied into a shared vector that the media object holds, so a temporary such
    // as the result of build() can be passed in.
    static Ref<MediaObject> memorySource(const std::vector<uint8_t>& bytes) {
        return MediaObject::memory(std::make_shared<std::vector<uint8_t>>(bytes));
    }

    // The operations of the call log that `names` lists, in order, with their details.
    std::vector<std::string> trace(const std::vector<std::string>& names) const {
        // The outer loop runs over the log and the inner one over the names, so the lines come out
        // in call order, whatever the order of the names. A name listed twice would give its calls
        // twice.
        std::vector<std::string> lines;
        for (const vorahost::CallRecord& call : vorahost::instrument().calls())
            for (const std::string& name : names)
                if (call.operation == name) lines.push_back(call.operation + " " + call.detail);
        return lines;
    }

    Ref<IVoraUnknown> agent;
    Ref<IVoraReader> reader;
};

// The order is part of the answer: the stream receptor at index 0, the blocks receptor at 1.
// Indexes 2 and -1 lie just outside the range and must fail without writing the id.
TEST_F(ImportReaderTest, NamesTheTwoSoundReceptorsItUnderstands) {
    int32_t count = 0;
    ASSERT_EQ(reader->CountUnderstoodReceptors(&count), 0);
    EXPECT_EQ(count, 2);
    Guid id{};
    ASSERT_EQ(reader->GetUnderstoodReceptor(0, &id), 0);
    EXPECT_EQ(id, IVoraReceptorSoundStream::iid);
    ASSERT_EQ(reader->GetUnderstoodReceptor(1, &id), 0);
    EXPECT_EQ(id, IVoraReceptorSoundBlocks::iid);
    for (int32_t index : {2, -1}) {
        Guid untouched = kClassId_CRUXdcmp;
        EXPECT_EQ(reader->GetUnderstoodReceptor(index, &untouched), kVoraStatus_Unsupported) << index;
        EXPECT_EQ(untouched, kClassId_CRUXdcmp) << index;
    }
}

// The outputs are preset to 77 so that a 0 afterwards must have been written by the call. These
// operations clear their outputs even though they report failure.
TEST_F(ImportReaderTest, TheFiveInformationalOperationsGiveTheirFixedAnswers) {
    int32_t value = 77;
    EXPECT_EQ(reader->GetOption(5, &value), kVoraStatus_Unsupported);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(reader->SetOption(5, 6), statusCode(0x000412C3u));
    value = 77;
    EXPECT_EQ(reader->GetItemCount(&value), kVoraStatus_Unsupported);
    EXPECT_EQ(value, 0);
    char name[8];
    // The buffer is filled with x to see how much GetItemName writes: the first byte becomes the
    // terminator and the second must still be x, so the name is empty and the rest of the buffer
    // is left alone.
    std::memset(name, 'x', sizeof name);
    value = 77;
    EXPECT_EQ(reader->GetItemName(1, name, &value), kVoraStatus_Unsupported);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(name[1], 'x');
    EXPECT_EQ(reader->SelectItem(3), kVoraStatus_Unsupported);
}

TEST_F(ImportReaderTest, EveryCallForPreferencesGivesAFreshEmptyDictionary) {
    Ref<IVoraKeyedDictionary> first;
    ASSERT_EQ(reader->GetPreferences(first.put()), 0);
    Ref<vorahost::KeyedDictionary> given = makeHostObject<vorahost::KeyedDictionary>();
    // This entry would show up if GetPreferences handed back what SetPreferences was given. The
    // dictionaries fetched afterwards must still count 0 entries.
    given->putInteger("PrefFrameRate", 8000);
    ASSERT_EQ(reader->SetPreferences(given.get()), 0);
    EXPECT_EQ(given->refCount(), 1) << "preferences are not held";
    Ref<IVoraKeyedDictionary> second;
    ASSERT_EQ(reader->GetPreferences(second.put()), 0);
    Ref<IVoraKeyedDictionary> defaults;
    ASSERT_EQ(reader->GetDefaultPreferences(defaults.put()), 0);

    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(second.get(), defaults.get());
    // The count starts at 99, so the 0 has to come from GetCount. All three dictionaries are still
    // referenced here, which also makes the pointer comparisons above meaningful.
    for (IVoraKeyedDictionary* dictionary : {first.get(), second.get(), defaults.get()}) {
        uint32_t count = 99;
        ASSERT_EQ(dictionary->GetCount(&count), 0);
        EXPECT_EQ(count, 0u);
    }

    // A failing NewDictionary hands out nothing.
    instrument().failCall("IVoraSoundServices::NewDictionary", 1, kHostStatus_InjectedFault);
    Ref<IVoraKeyedDictionary> none;
    EXPECT_EQ(reader->GetPreferences(none.put()), kHostStatus_InjectedFault);
    EXPECT_FALSE(none);
}

TEST_F(ImportReaderTest, ReadsTheSourceThroughItsStreamAndClosesIt) {
    const RuxFileBytes file = twoAnchorFile();
    Ref<MediaObject> source = memorySource(file.build());
    ASSERT_EQ(reader->SetSource(source.get()), 0);
    // One reference is the test's and one the reader's. SetSource holds the source until it is
    // replaced or cleared, and the last part of the test relies on that.
    EXPECT_EQ(source->refCount(), 2);
    Ref<SoundBlocksReceptor> receptor = makeHostObject<SoundBlocksReceptor>();
    // Logging begins after the set-up and ends right after the read, so the trace below holds the
    // calls of ReadToReceptor and nothing of the test's own.
    instrument().setLogging(true);

    ASSERT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundBlocks>(), &IVoraReceptorSoundBlocks::iid), 0);
    instrument().setLogging(false);

    EXPECT_TRUE(receptor->bytes() == file.data);
    ASSERT_EQ(receptor->anchors().size(), 2u);
    EXPECT_EQ(receptor->anchors()[1].label, "second");
    // ReadToReceptor is given the sound receptor alone. The anchor receptor must have been
    // attached with that sound receptor as its partner, and this is where the pairing is checked.
    EXPECT_EQ(receptor->anchorReceptor()->partner(), receptor->as<IVoraReceptorSoundBlocks>());
    // The stream is asked for in the RUX data format, opened for reading and closed at the end.
    char code[8];
    // The format code is taken from the host at run time instead of being written as a number. The
    // text needs 0x, four digits and a terminator, 7 of the 8 bytes.
    std::snprintf(code, sizeof code, "0x%04X", vorahost::DataFormats::codeOf(kRuxDataFormatName));
    // The trace fixes the order: the anchor receptor is attached before the source stream is made,
    // and the source stream is closed after the receptor has negotiated. The sound stream is
    // opened in this trace but not closed.
    EXPECT_EQ(trace({"IVoraReceptor::Attach", "IVoraDataFormats::GetFormatCode", "IVoraStreamServices::NewSourceStream",
                     "IVoraByteStream::Open", "IVoraReceptorSound::Negotiate", "IVoraByteStream::Close"}),
              (std::vector<std::string>{
                  "IVoraReceptor::Attach anchor receptor",
                  "IVoraDataFormats::GetFormatCode kVoraCfFormat_RUX",
                  "IVoraStreamServices::NewSourceStream memory code " + std::string(code) +
                      " device 0 aspect 1 index -1 media 0x7FFFFFFF",
                  "IVoraByteStream::Open source stream 0 1",
                  "IVoraReceptorSound::Negotiate sound blocks receptor",
                  "IVoraByteStream::Open sound stream 0 2",
                  "IVoraByteStream::Close source stream",
              }));
    // Nothing the read took is still held.
    EXPECT_EQ(receptor->refCount(), 1);
    EXPECT_EQ(receptor->anchorReceptor()->refCount(), 1);

    // SetSource(null) lets the held source go; the host then answers for a null source.
    ASSERT_EQ(reader->SetSource(nullptr), 0);
    EXPECT_EQ(source->refCount(), 1);
    EXPECT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundBlocks>(), &IVoraReceptorSoundBlocks::iid),
              vorahost::kHostStatus_BadArgument);
}

TEST_F(ImportReaderTest, AStreamThatCameOpenIsReadAndLeftOpen) {
    const RuxFileBytes file = twoAnchorFile();
    Ref<vorahost::MemoryStream> opened = makeHostObject<vorahost::MemoryStream>(file.build());
    // The stream is opened before it becomes a source, so the read finds it open. Closing it
    // afterwards would take it away from its owner, hence the checks for isOpen and for a log
    // without Close.
    ASSERT_EQ(opened->openRaw(0, 1), 0);
    Ref<MediaObject> source = MediaObject::stream(Ref<vorahost::ByteStream>::share(opened.get()));
    ASSERT_EQ(reader->SetSource(source.get()), 0);
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    instrument().setLogging(true);

    ASSERT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSoundStream::iid), 0);
    instrument().setLogging(false);
    EXPECT_TRUE(receptor->bytes() == file.data);
    EXPECT_EQ(receptor->anchors().size(), 2u);
    EXPECT_TRUE(opened->isOpen());
    EXPECT_TRUE(loggedOperations("IVoraByteStream::Close").empty());
    // Held by the test, the source, and the sound stream the receptor keeps.
    EXPECT_EQ(opened->refCount(), 3);
}

TEST_F(ImportReaderTest, AReceptorThatTakesNoAnchorsIsConnectedAlone) {
    Ref<MediaObject> source = memorySource(twoAnchorFile().build());
    ASSERT_EQ(reader->SetSource(source.get()), 0);
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    // The receptor refuses anchors, so no anchor receptor is attached and one receptor, not two,
    // is connected. The sound itself must arrive complete all the same.
    receptor->setTakesAnchors(false);
    // Holding the agent's stream reader keeps it, and what the read connected, past the read.
    Ref<IVoraStreamReader> streamReader = query<IVoraStreamReader>(agent.get());
    instrument().setLogging(true);

    ASSERT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSoundStream::iid), 0);
    int32_t connected = 0;
    ASSERT_EQ(streamReader->GetReceptorCount(&connected), 0);
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(loggedOperations("IVoraReceptor::Attach").empty());
    EXPECT_TRUE(receptor->anchors().empty());
    EXPECT_TRUE(receptor->bytes() == twoAnchorFile().data);
}

// IVoraReceptorSound::iid is the general sound interface, neither of the two kinds the reader
// names as understood. The refusal comes after the stream was opened, so the way out must still
// close the stream and release both receptors.
TEST_F(ImportReaderTest, AnUnknownReceptorIdEndsTheReadAfterTheStreamWasOpened) {
    Ref<MediaObject> source = memorySource(twoAnchorFile().build());
    ASSERT_EQ(reader->SetSource(source.get()), 0);
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    Ref<IVoraStreamReader> streamReader = query<IVoraStreamReader>(agent.get());
    instrument().setLogging(true);

    EXPECT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSound::iid),
              kVoraStatus_ReceptorNotUnderstood);
    EXPECT_EQ(trace({"IVoraByteStream::Open", "IVoraByteStream::Close"}),
              (std::vector<std::string>{"IVoraByteStream::Open source stream 0 1",
                                        "IVoraByteStream::Close source stream"}));
    // The preset -1 could not be mistaken for a count, so the 0 below must come from
    // GetReceptorCount.
    int32_t connected = -1;
    ASSERT_EQ(streamReader->GetReceptorCount(&connected), 0);
    EXPECT_EQ(connected, 0) << "the anchor receptor is never connected";
    EXPECT_EQ(receptor->negotiateCount(), 0);
    EXPECT_EQ(receptor->refCount(), 1);
    EXPECT_EQ(receptor->anchorReceptor()->refCount(), 1);
}

TEST_F(ImportReaderTest, AStreamThatFailsToOpenIsClosedAndReleasedBeforeTheAnchorReceptor) {
    Ref<MediaObject> source = memorySource(twoAnchorFile().build());
    ASSERT_EQ(reader->SetSource(source.get()), 0);
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    instrument().setLogging(true);
    instrument().failCall("IVoraByteStream::Open", 1, kHostStatus_InjectedFault);

    EXPECT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSoundStream::iid),
              kHostStatus_InjectedFault);
    // Just the calls that end the read are collected. Their order is fixed: close the source
    // stream although its Open failed, release it, and release the anchor receptor last. A
    // repeated close or release would also fail the comparison.
    std::vector<std::string> ending;
    for (const vorahost::CallRecord& call : instrument().calls()) {
        if (call.operation == "IVoraByteStream::Close" ||
            (call.operation == "IVoraUnknown::Release" &&
             (call.detail == "source stream" || call.detail == "anchor receptor")))
            ending.push_back(call.operation + " " + call.detail);
    }
    EXPECT_EQ(ending, (std::vector<std::string>{"IVoraByteStream::Close source stream",
                                                "IVoraUnknown::Release source stream",
                                                "IVoraUnknown::Release anchor receptor"}));
}

}  // namespace
