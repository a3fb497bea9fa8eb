// The host's receptors on their own: the pick each mode makes, what the sound receptors keep and
// pass to their sink, the blocks receptor's lending, the anchor receptor's collection, and the
// media object over a stream the host already has.
#include <cstring>
#include <vector>

#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/format_object.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/receptors.h"
#include "platform/host_sound.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;
using vorahost::AnchorReceptor;
using vorahost::DeliveryMode;
using vorahost::makeHostObject;
using vorahost::SoundBlocksReceptor;
using vorahost::SoundStreamReceptor;

// Only its difference from kNullGuid matters: a pick equal to it can only have come from the
// offered list.
constexpr Guid kSomeCompressor = Guid::parse("{11111111-2222-3333-4444-555555555555}");

// In both lists element 0 is the slot for the receptor's answer and the offers start at element 1.
// The mode decides which slot gets an offer: WholeFile copies out the sample type, Decompressed
// the compressor, and Data neither.
TEST_F(HostTest, EachModePicksItsSampleTypeAndCompressor) {
    struct Case {
        const char* name;
        DeliveryMode mode;
        Guid offeredCompressor;
        Guid sampleType;
        Guid compressor;
    } cases[] = {
        {"data", DeliveryMode::Data, kSomeCompressor, kNullGuid, kNullGuid},
        {"whole file", DeliveryMode::WholeFile, kSomeCompressor, kSampleType_RUX, kNullGuid},
        {"decompressed", DeliveryMode::Decompressed, kSomeCompressor, kNullGuid, kSomeCompressor},
        {"decompressed, nothing to decompress", DeliveryMode::Decompressed, kNullGuid, kNullGuid, kNullGuid},
    };
    for (const Case& c : cases) {
        // A new receptor for each case, so that the negotiation read back below belongs to this
        // mode alone.
        Ref<SoundBlocksReceptor> receptor = makeHostObject<SoundBlocksReceptor>();
        receptor->setMode(c.mode);
        const int32_t frameRate = 22050;
        const int32_t bits = 0;
        Guid sampleTypes[2] = {kNullGuid, kSampleType_RUX};
        // In the last case the offer itself is null, so Decompressed has nothing to pick and
        // element 0 must still read null.
        Guid compressors[2] = {kNullGuid, c.offeredCompressor};
        ASSERT_EQ(receptor->Negotiate(1, &frameRate, 0, 1, &bits, 2, sampleTypes, 2, compressors), 0) << c.name;
        EXPECT_EQ(sampleTypes[0], c.sampleType) << c.name;
        EXPECT_EQ(compressors[0], c.compressor) << c.name;
        EXPECT_EQ(sampleTypes[1], kSampleType_RUX) << c.name << ": only element 0 is written";
        const vorahost::Negotiation& offer = receptor->negotiation();
        EXPECT_EQ(offer.frameRates, std::vector<int32_t>{22050}) << c.name;
        // The recorded lists keep the caller's indexes: the offer passed at element 1 is found at
        // element 1, and the pick is recorded apart from it.
        EXPECT_EQ(offer.compressors.at(1), c.offeredCompressor) << c.name;
        EXPECT_EQ(offer.pickedCompressor, c.compressor) << c.name;
    }

    // A list without an element 0 cannot carry a pick.
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    // The compressor list has its element 0 here, but the sample type list is empty; one list
    // without a slot is enough for the refusal.
    Guid one[1] = {kNullGuid};
    EXPECT_EQ(receptor->Negotiate(0, nullptr, 0, 0, nullptr, 0, nullptr, 1, one), vorahost::kHostStatus_BadArgument);
}

TEST_F(HostTest, SoundStreamReceptorReadsTheWholeStreamIntoItsSink) {
    const std::vector<uint8_t> data = ruxtest::patternBytes(200000);
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    SoundFormatRecord record{};
    record.frameRate = 44100;
    record.dataLength = 200000;
    record.sampleType = kSampleType_RUX;
    ASSERT_EQ(receptor->SetFormat(&record), 0);

    Ref<vorahost::MemoryStream> stream = makeHostObject<vorahost::MemoryStream>(data);
    ASSERT_EQ(stream->Open(0, 2), 0);
    ASSERT_EQ(receptor->SetStream(stream.get()), 0);
    // SetStream reads to the end before it returns, so all 200000 bytes can be compared at once.
    // With no sink set they collect in bytes().
    EXPECT_TRUE(receptor->bytes() == data);
    // One reference is the test's own, the other the receptor's.
    EXPECT_EQ(stream->refCount(), 2) << "the stream is kept";

    // GetDelivery: the stream, a format object of the record, and no anchor collection.
    Ref<IVoraByteStream> delivered;
    Ref<IVoraKeyedDictionary> format;
    Ref<IVoraKeyedDictionary> anchors;
    ASSERT_EQ(receptor->GetDelivery(delivered.put(), format.put(), anchors.put()), 0);
    EXPECT_EQ(delivered.get(), stream.get());
    ASSERT_NE(vorahost::FormatObject::from(format.get()), nullptr);
    EXPECT_EQ(vorahost::FormatObject::from(format.get())->record().frameRate, 44100);
    EXPECT_FALSE(anchors);

    // A sink takes the bytes instead, and its failure is the receptor's answer.
    Ref<SoundStreamReceptor> failing = makeHostObject<SoundStreamReceptor>();
    uint32_t taken = 0;
    // The count grows before it is tested, so the call that carries the total past 100000 is the
    // one that fails. Half of the 200000 bytes is enough, whatever the size of the pieces.
    failing->setDataSink([&](const uint8_t*, uint32_t count) {
        taken += count;
        return taken > 100000 ? vorahost::kHostStatus_IoError : kVoraStatus_Ok;
    });
    // Back to the start, so that the second receptor has the whole stream to read and the sink is
    // sure to reach its limit.
    ASSERT_EQ(stream->SetPosition(0), 0);
    EXPECT_EQ(failing->SetStream(stream.get()), vorahost::kHostStatus_IoError);
    // With a sink set nothing is collected in the receptor, not even the pieces the sink accepted
    // before it failed.
    EXPECT_TRUE(failing->bytes().empty());
    EXPECT_GT(taken, 100000u);
}

TEST_F(HostTest, BlocksReceptorLendsItsWholeBufferAndTakesOnlyThatBufferBack) {
    Ref<SoundBlocksReceptor> receptor = makeHostObject<SoundBlocksReceptor>();
    receptor->setBlockSize(4096);
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(receptor->GetBlock(100, &buffer, &size), 0);
    EXPECT_EQ(size, 4096u) << "lent whole, whatever the count";
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0x42, 10);
    uint8_t foreign[16] = {};
    // The count would fit; the pointer alone is the reason for the refusal.
    EXPECT_EQ(receptor->PutBlock(foreign, 10), vorahost::kHostStatus_BadArgument);
    // One byte more than was lent. Neither refusal ends the loan, since the same buffer is
    // accepted on the next line.
    EXPECT_EQ(receptor->PutBlock(buffer, 4097), vorahost::kHostStatus_BadArgument);
    ASSERT_EQ(receptor->PutBlock(buffer, 10), 0);
    EXPECT_EQ(receptor->PutBlock(buffer, 10), vorahost::kHostStatus_BadArgument) << "given back already";
    // Only the 10 bytes announced are kept, not the 4096 lent.
    EXPECT_EQ(receptor->bytes(), std::vector<uint8_t>(10, 0x42));
    EXPECT_EQ(receptor->requests(), std::vector<uint32_t>{100});
    // Of the four PutBlock calls only the accepted one is recorded.
    EXPECT_EQ(receptor->fills(), std::vector<uint32_t>{10});

    // A block size of 0 makes GetBlock succeed with nothing to fill, so a caller has to look at
    // the buffer as well as the status. Both variables still hold the values of the earlier loan,
    // which shows that the call overwrites them.
    receptor->setBlockSize(0);
    ASSERT_EQ(receptor->GetBlock(100, &buffer, &size), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(HostTest, AnchorReceptorCollectsAnchorsBetweenBeginAndEnd) {
    Ref<AnchorReceptor> receptor = makeHostObject<AnchorReceptor>();
    // A null label leaves the key out altogether, while "" stores an empty string; the receptor
    // treats the two differently below.
    auto anchor = [](int32_t frame, const char* label) {
        Ref<vorahost::KeyedDictionary> dictionary = makeHostObject<vorahost::KeyedDictionary>();
        dictionary->putInteger(kAnchorKey_FrameStart, frame);
        if (label) dictionary->putString(kAnchorKey_Label, label);
        return dictionary;
    };
    const int32_t zero = 0;
    EXPECT_EQ(receptor->AddAnchor(anchor(1, "early").get()), kVoraStatus_NoAnchorDictionary);
    EXPECT_EQ(receptor->EndAnchors(), kVoraStatus_NoAnchorDictionary);
    ASSERT_EQ(receptor->BeginAnchors(&zero, &zero), 0);
    EXPECT_TRUE(receptor->collecting());
    ASSERT_EQ(receptor->AddAnchor(anchor(992, "intro").get()), 0);
    // The signed -1 comes back as 0xFFFFFFFF, because the collected frame start is unsigned. An
    // empty label is accepted.
    ASSERT_EQ(receptor->AddAnchor(anchor(-1, "").get()), 0);
    // Without a label the anchor is refused and not added, so the collection stays at two.
    EXPECT_EQ(receptor->AddAnchor(anchor(5, nullptr).get()), vorahost::kHostStatus_KeyNotFound);
    ASSERT_EQ(receptor->EndAnchors(), 0);
    ASSERT_EQ(receptor->anchors().size(), 2u);
    EXPECT_EQ(receptor->anchors()[0].frameStart, 992u);
    EXPECT_EQ(receptor->anchors()[0].label, "intro");
    EXPECT_EQ(receptor->anchors()[1].frameStart, 0xFFFFFFFFu);
    EXPECT_EQ(receptor->beginCount(), 1);
    // The EndAnchors refused before any collection had begun is not counted.
    EXPECT_EQ(receptor->endCount(), 1);

    // A new collection starts empty.
    ASSERT_EQ(receptor->BeginAnchors(&zero, &zero), 0);
    EXPECT_TRUE(receptor->anchors().empty());
}

TEST_F(HostTest, SoundReceptorsHandOutTheirAnchorReceptorUnlessTheyTakeNone) {
    Ref<SoundStreamReceptor> receptor = makeHostObject<SoundStreamReceptor>();
    IVoraReceptor* asReceptor = receptor->as<IVoraReceptorSoundStream>();
    Ref<IVoraReceptorAnchor> anchors;
    // The answer is a separate object, the anchor receptor that the sound receptor owns, and not
    // another face of the sound receptor itself.
    ASSERT_EQ(queryInterface(asReceptor, &anchors), 0);
    EXPECT_EQ(anchors.get(), receptor->anchorReceptor()->as<IVoraReceptorAnchor>());
    ASSERT_EQ(anchors->Attach(asReceptor), 0);
    EXPECT_EQ(receptor->anchorReceptor()->partner(), asReceptor);
    // The bases answer with the receptor itself.
    Ref<IVoraReceptorSound> sound;
    ASSERT_EQ(queryInterface(asReceptor, &sound), 0);
    // Both sides are brought to the same base type first, since pointers to different interfaces
    // of one object may differ in value.
    EXPECT_EQ(static_cast<IVoraReceptor*>(sound.get()), asReceptor);

    Ref<SoundBlocksReceptor> withoutAnchors = makeHostObject<SoundBlocksReceptor>();
    withoutAnchors->setTakesAnchors(false);
    Ref<IVoraReceptorAnchor> none;
    EXPECT_EQ(queryInterface(withoutAnchors->as<IVoraReceptorSoundBlocks>(), &none), kVoraStatus_NoInterface);
    EXPECT_FALSE(none);

    // The anchor receptor, still held here, outlives its owner without a dangling partner.
    AnchorReceptor* survivor = receptor->anchorReceptor();
    // This reference is to the sound receptor too; it and the receptor variable must both go
    // before the owner is destroyed and clears the partner. From then on asReceptor must not be
    // used.
    sound.reset();
    receptor.reset();
    EXPECT_EQ(survivor->partner(), nullptr);
}

TEST_F(HostTest, AMediaObjectOverAStreamHandsOutThatStream) {
    Ref<vorahost::MemoryStream> stream = makeHostObject<vorahost::MemoryStream>(ruxtest::patternBytes(10));
    Ref<vorahost::MediaObject> source = vorahost::MediaObject::stream(Ref<vorahost::ByteStream>::share(stream.get()));
    EXPECT_FALSE(source->isFile());
    Ref<IVoraStreamServices> services;
    ASSERT_EQ(host->makeObject(kClassId_HostStreamServices, IVoraStreamServices::iid, services.putVoid()), 0);
    Ref<IVoraDataFormats> formats;
    ASSERT_EQ(host->makeObject(kClassId_HostStreamServices, IVoraDataFormats::iid, formats.putVoid()), 0);
    FormatDescriptor descriptor{};
    // Looks the format up by name and fills the descriptor that both NewSourceStream calls pass
    // on.
    ASSERT_EQ(formats->GetFormatCode(kRuxDataFormatName, &descriptor), 0);
    Ref<IVoraByteStream> first;
    Ref<IVoraByteStream> second;
    ASSERT_EQ(services->NewSourceStream(source.get(), &descriptor, first.put()), 0);
    ASSERT_EQ(services->NewSourceStream(source.get(), &descriptor, second.put()), 0);
    // Both calls give the very same object, not a copy or a new reader, so the two callers share
    // one stream position.
    EXPECT_EQ(first.get(), stream.get());
    EXPECT_EQ(second.get(), stream.get());
}

}  // namespace
