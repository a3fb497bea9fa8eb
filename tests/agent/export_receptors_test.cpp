// The agent's two export receptors: the null pick of Negotiate, the held stream, format and
// anchors, the anchor dictionary keyed "1", "2", ..., and their failures.
#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/format_object.h"
#include "host/host_status.h"
#include "platform/host_sound.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;
using vorahost::KeyedDictionary;
using vorahost::kHostStatus_InjectedFault;
using vorahost::makeHostObject;

// Drives the agent's sound and anchor receptors by hand, in the place of a reader, and reads the
// result back through GetDelivery. Both interfaces are queried from one agent instance, yet the
// anchor collection reaches the sound receptor only after the anchor receptor's Attach. Ownership
// is checked through reference counts, and failures are brought about by arming a fault on a named
// host operation, so each test states what is still held after a call has failed.
class ReceptorTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        agent = newInstance(kClassId_RUXAgent);
        sound = query<IVoraReceptorSoundStream>(agent.get());
        anchors = query<IVoraReceptorAnchor>(agent.get());
    }
    // The interfaces and the agent are let go before the base class tears down, so no reference of
    // the fixture's outlives the test host.
    void TearDown() override {
        anchors.reset();
        sound.reset();
        agent.reset();
        HostTest::TearDown();
    }

    // The returned Ref is the sole reference, so a count of 1 later means that no receptor holds
    // the anchor, and 2 that one dictionary does.
    static Ref<KeyedDictionary> anchor(int32_t frame, const char* label) {
        Ref<KeyedDictionary> made = makeHostObject<KeyedDictionary>();
        made->putInteger(kAnchorKey_FrameStart, frame);
        made->putString(kAnchorKey_Label, label);
        return made;
    }

    Ref<IVoraUnknown> agent;
    Ref<IVoraReceptorSoundStream> sound;
    Ref<IVoraReceptorAnchor> anchors;
};

TEST_F(ReceptorTest, NegotiateCopiesTheFirstNullIdOverElementZero) {
    const Guid rux = kSampleType_RUX;
    const Guid null = kNullGuid;
    const Guid other = kCompressorId_RuxMpeg;
    // The rule is a copy, not a swap: the first null id within the count overwrites element 0 and
    // stays in its own place too. With {rux, other, null} and count 3 the null at index 2 lands on
    // rux, giving {null, other, null}. Without a null, or with a count of 0 or less, the list
    // stays as offered.
    const struct {
        const char* name;
        std::vector<Guid> offered;
        int32_t count;
        std::vector<Guid> after;
    } cases[] = {
        {"null second", {rux, null}, 2, {null, null}},
        {"null first", {null, rux}, 2, {null, rux}},
        {"null third", {rux, other, null}, 3, {null, other, null}},
        {"no null", {rux}, 1, {rux}},
        {"count 0", {rux, null}, 0, {rux, null}},
        {"negative count", {rux, null}, -1, {rux, null}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Negotiate writes into the caller's arrays, so each list gets its own copy and the two
        // can be checked separately.
        std::vector<Guid> sampleTypes = c.offered;
        std::vector<Guid> compressors = c.offered;
        // The first five arguments are not examined: null lists with counts that do not match.
        ASSERT_EQ(sound->Negotiate(7, nullptr, -3, 9, nullptr, c.count, sampleTypes.data(), c.count,
                                   compressors.data()),
                  0);
        EXPECT_EQ(sampleTypes, c.after);
        EXPECT_EQ(compressors, c.after);
    }
}

TEST_F(ReceptorTest, DeliveryHandsOutWhatIsHeldWithReferencesOfItsOwn) {
    // The pointers start as a non-null value that is never dereferenced, so that an output set to
    // null can be told from one left untouched.
    IVoraByteStream* stream = reinterpret_cast<IVoraByteStream*>(1);
    IVoraKeyedDictionary* format = reinterpret_cast<IVoraKeyedDictionary*>(1);
    IVoraKeyedDictionary* dictionary = reinterpret_cast<IVoraKeyedDictionary*>(1);
    ASSERT_EQ(sound->GetDelivery(&stream, &format, &dictionary), 0);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(format, nullptr);
    EXPECT_EQ(dictionary, nullptr);
    // Each output may be null, which later calls use to ask for a single item.
    EXPECT_EQ(sound->GetDelivery(nullptr, nullptr, nullptr), 0);

    Ref<vorahost::MemoryStream> first = makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>{1});
    Ref<vorahost::MemoryStream> second = makeHostObject<vorahost::MemoryStream>(std::vector<uint8_t>{2});
    ASSERT_EQ(sound->SetStream(first.get()), 0);
    EXPECT_EQ(first->refCount(), 2);
    ASSERT_EQ(sound->SetStream(second.get()), 0);
    EXPECT_EQ(first->refCount(), 1);  // the first stream is let go
    EXPECT_EQ(second->refCount(), 2);

    SoundFormatRecord record{};
    record.frameRate = 22050;
    ASSERT_EQ(sound->SetFormat(&record), 0);
    Ref<IVoraByteStream> gotStream;
    Ref<IVoraKeyedDictionary> gotFormat;
    ASSERT_EQ(sound->GetDelivery(gotStream.put(), gotFormat.put(), nullptr), 0);
    EXPECT_EQ(gotStream.get(), second.get());
    // Three references: the test's own, the receptor's and the one handed out in gotStream.
    EXPECT_EQ(second->refCount(), 3);
    ASSERT_NE(vorahost::FormatObject::from(gotFormat.get()), nullptr);
    EXPECT_EQ(vorahost::FormatObject::from(gotFormat.get())->record().frameRate, 22050);

    ASSERT_EQ(sound->SetStream(nullptr), 0);
    ASSERT_EQ(sound->GetDelivery(gotStream.put(), nullptr, nullptr), 0);
    EXPECT_EQ(gotStream.get(), nullptr);
    // Back from 3 to 1: SetStream(nullptr) gave up the receptor's reference, and refilling
    // gotStream gave up the one handed out earlier.
    EXPECT_EQ(second->refCount(), 1);
}

TEST_F(ReceptorTest, ASecondFormatReleasesTheFirstBeforeTheNewOneIsMade) {
    SoundFormatRecord record{};
    ASSERT_EQ(sound->SetFormat(&record), 0);
    // Logging starts after the first SetFormat, so the list holds just the calls of the second.
    instrument().setLogging(true);
    record.frameRate = 11025;
    ASSERT_EQ(sound->SetFormat(&record), 0);
    std::vector<std::string> calls;
    for (const auto& call : instrument().calls())
        if (call.operation != "IVoraUnknown::AddRef") calls.push_back(call.operation + " " + call.detail);
    // The order matters to the failure cases: the services are obtained while the old format is
    // still held, and it is released before the new one is made. The space ending the
    // NewFormatFromRecord entry comes from joining an empty detail.
    const std::vector<std::string> expected = {
        "IVoraHostCallback::CreateInstance " + kClassId_HostSoundServices.toString() + " " +
            IVoraSoundServices::iid.toString(),
        "IVoraUnknown::Release format object",
        "IVoraSoundServices::NewFormatFromRecord ",
        "IVoraUnknown::Release sound services",
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(ReceptorTest, FormatFailuresLeaveTheRightFormatHeld) {
    SoundFormatRecord record{};
    record.frameRate = 8000;
    ASSERT_EQ(sound->SetFormat(&record), 0);

    // No sound services: the format held stays.
    instrument().failCall("IVoraHostCallback::CreateInstance", 1, kHostStatus_InjectedFault);
    // The changed rate shows which record is held: 8000 is the earlier format, 16000 the refused
    // one.
    record.frameRate = 16000;
    EXPECT_EQ(sound->SetFormat(&record), kHostStatus_InjectedFault);
    Ref<IVoraKeyedDictionary> format;
    ASSERT_EQ(sound->GetDelivery(nullptr, format.put(), nullptr), 0);
    EXPECT_EQ(vorahost::FormatObject::from(format.get())->record().frameRate, 8000);
    format.reset();

    // The new format cannot be made: the earlier one is gone and nothing is held.
    instrument().clearFaults();
    // The 1 counts from the arming of the fault, since the first SetFormat has already made a
    // format in this test.
    instrument().failCall("IVoraSoundServices::NewFormatFromRecord", 1, kHostStatus_InjectedFault);
    EXPECT_EQ(sound->SetFormat(&record), kHostStatus_InjectedFault);
    ASSERT_EQ(sound->GetDelivery(nullptr, format.put(), nullptr), 0);
    EXPECT_EQ(format.get(), nullptr);
}

TEST_F(ReceptorTest, AnchorsGoUnderOneTwoThreeAndReachTheSoundReceptor) {
    const int32_t zero = 0;
    ASSERT_EQ(anchors->Attach(sound.get()), 0);
    ASSERT_EQ(anchors->BeginAnchors(&zero, &zero), 0);
    // The frames are out of order on purpose: keys follow arrival, so frame 5 comes last and goes
    // under "3".
    Ref<KeyedDictionary> made[] = {anchor(10, "a"), anchor(20, "b"), anchor(5, "c")};
    for (auto& one : made) ASSERT_EQ(anchors->AddAnchor(one.get()), 0);
    ASSERT_EQ(anchors->EndAnchors(), 0);
    for (auto& one : made) EXPECT_EQ(one->refCount(), 2);  // the dictionary keeps each

    Ref<IVoraKeyedDictionary> delivered;
    ASSERT_EQ(sound->GetDelivery(nullptr, nullptr, delivered.put()), 0);
    KeyedDictionary* dictionary = KeyedDictionary::from(delivered.get());
    ASSERT_NE(dictionary, nullptr);
    ASSERT_EQ(dictionary->size(), 3u);
    const char* keys[] = {"1", "2", "3"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dictionary->keyAt(i), keys[i]);
        EXPECT_EQ(dictionary->typeAt(i), kVoraType_Object);
        // Both sides are reached through IVoraKeyedDictionary before the comparison as
        // IVoraUnknown, so that the same base pointer is compared.
        EXPECT_EQ(dictionary->object(keys[i]), static_cast<IVoraUnknown*>(made[i]->as<IVoraKeyedDictionary>()));
    }
    // The two receptors hold the same dictionary, each with its own reference.
    EXPECT_EQ(dictionary->refCount(), 3);
    // Leaves the first dictionary to the two receptors alone. The raw pointer `dictionary` must
    // not be used once they let it go.
    delivered.reset();

    // A second collection starts empty, and the sound receptor lets the first one go.
    ASSERT_EQ(anchors->BeginAnchors(&zero, &zero), 0);
    ASSERT_EQ(anchors->AddAnchor(made[2].get()), 0);
    // The delivery already shows the new collection although EndAnchors has not been called for
    // it.
    ASSERT_EQ(sound->GetDelivery(nullptr, nullptr, delivered.put()), 0);
    ASSERT_EQ(KeyedDictionary::from(delivered.get())->size(), 1u);
    EXPECT_EQ(KeyedDictionary::from(delivered.get())->keyAt(0), "1");
    // Only the test's reference is left, which proves that the first dictionary is gone along with
    // its hold on the anchors.
    EXPECT_EQ(made[0]->refCount(), 1);
}

TEST_F(ReceptorTest, AnchorRefusalsAndTheUnattachedCollection) {
    const int32_t zero = 0;
    Ref<KeyedDictionary> one = anchor(1, "x");
    // Both refusals apply here, a null anchor and no collection; the answer shows that the null
    // check comes first.
    EXPECT_EQ(anchors->AddAnchor(nullptr), kVoraStatus_Unsupported);
    EXPECT_EQ(anchors->AddAnchor(one.get()), kVoraStatus_NoAnchorDictionary);
    EXPECT_EQ(one->refCount(), 1);

    // Without Attach the collection is made and kept all the same, but reaches no one.
    ASSERT_EQ(anchors->BeginAnchors(&zero, &zero), 0);
    EXPECT_EQ(anchors->AddAnchor(one.get()), 0);
    EXPECT_EQ(one->refCount(), 2);
    EXPECT_EQ(anchors->AddAnchor(nullptr), kVoraStatus_Unsupported);
    Ref<IVoraKeyedDictionary> delivered;
    ASSERT_EQ(sound->GetDelivery(nullptr, nullptr, delivered.put()), 0);
    EXPECT_EQ(delivered.get(), nullptr);
}

TEST_F(ReceptorTest, AFailedBeginKeepsTheEarlierCollection) {
    const int32_t zero = 0;
    ASSERT_EQ(anchors->Attach(sound.get()), 0);
    ASSERT_EQ(anchors->BeginAnchors(&zero, &zero), 0);
    Ref<KeyedDictionary> one = anchor(1, "x");
    ASSERT_EQ(anchors->AddAnchor(one.get()), 0);
    // The two operations are the two steps at which BeginAnchors can fail: getting the sound
    // services and making the dictionary. The collection carries over between passes, growing to
    // two anchors and then three, while "1" remains the first key.
    for (const char* operation : {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::NewDictionary"}) {
        SCOPED_TRACE(operation);
        instrument().clearFaults();
        instrument().failCall(operation, 1, kHostStatus_InjectedFault);
        EXPECT_EQ(anchors->BeginAnchors(&zero, &zero), kHostStatus_InjectedFault);
        // The next anchor still goes into the earlier collection, under "2".
        Ref<KeyedDictionary> next = anchor(2, "y");
        ASSERT_EQ(anchors->AddAnchor(next.get()), 0);
        Ref<IVoraKeyedDictionary> delivered;
        ASSERT_EQ(sound->GetDelivery(nullptr, nullptr, delivered.put()), 0);
        EXPECT_EQ(KeyedDictionary::from(delivered.get())->keyAt(0), "1");
    }
    instrument().clearFaults();
    // AddAnchor relies on both GetCount and Put, and hands the failure of either back unchanged.
    instrument().failCall("IVoraKeyedDictionary::GetCount", 1, kHostStatus_InjectedFault);
    EXPECT_EQ(anchors->AddAnchor(one.get()), kHostStatus_InjectedFault);
    instrument().failCall("IVoraKeyedDictionary::Put", 1, kHostStatus_InjectedFault);
    EXPECT_EQ(anchors->AddAnchor(one.get()), kHostStatus_InjectedFault);
}

// These answers need no preparation: EndAnchors succeeds without a BeginAnchors, and SetAnchors
// takes null.
TEST_F(ReceptorTest, TheFixedAnswersAreZero) {
    EXPECT_EQ(sound->Attach(agent.get()), 0);
    EXPECT_EQ(sound->SetFlags(-1), 0);
    EXPECT_EQ(anchors->SetFlags(5), 0);
    EXPECT_EQ(anchors->EndAnchors(), 0);
    EXPECT_EQ(sound->SetAnchors(nullptr), 0);
}

}  // namespace
