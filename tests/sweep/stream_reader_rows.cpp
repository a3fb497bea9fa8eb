// Rows: the stream reader's Deliver in each delivery mode into both kinds of sound receptor (the
// decompressed mode reaches OpenDecompressed), Deliver with only an anchor receptor, ReadHeader
// alone, and CopyBlocks alone.
#include <memory>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/stand_in_decompression.h"
#include "tests/sweep/fault_sweep.h"

#include <gtest/gtest.h>

namespace ruxsweep {
namespace {

using vorahost::DeliveryMode;
using vorahost::makeHostObject;

// Three anchors and 3000 bytes of data.
std::vector<uint8_t> threeAnchorFile() {
    ruxtest::RuxFileBytes file;
    file.frameRate = 22050;
    file.frameCount = 1500;
    file.anchors = {{45, "intro"}, {1000, "verse"}, {2000, "coda"}};
    file.data = ruxtest::patternBytes(3000);
    return file.build();
}

// Takes the bytes by value and moves them into the stream. The stream is opened here, during
// setup, so the reader receives it open and the opening is not part of the swept operation.
Ref<vorahost::MemoryStream> openStream(std::vector<uint8_t> bytes, const char* label) {
    Ref<vorahost::MemoryStream> stream = makeHostObject<vorahost::MemoryStream>(std::move(bytes));
    stream->setLabel(label);
    EXPECT_EQ(stream->openRaw(0, 1), 0);
    return stream;
}

// The anchors an anchor receptor took, as bytes, so that the output check sees them in order.
std::vector<uint8_t> anchorBytes(const vorahost::AnchorReceptor& receptor) {
    // Writes one text line for each anchor, in the order received: frame 45 with the label "intro"
    // becomes the nine bytes of "45 intro" and a line break. A run that stops after the first
    // anchor thus yields a prefix of the reference output, which is what the harness accepts.
    std::vector<uint8_t> bytes;
    for (const vorahost::ReceivedAnchor& anchor : receptor.anchors()) {
        const std::string line = std::to_string(anchor.frameStart) + " " + anchor.label + "\n";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    return bytes;
}

// A collection that was begun is ended, unless its end was the failing call.
void anchorsEnded(const vorahost::AnchorReceptor& receptor, const Failure& failure) {
    // The promises also call this after runs without a failure, where the exemption does not apply
    // and the collection must be closed.
    if (failure.operation != "IVoraReceptorAnchor::EndAnchors") {
        EXPECT_FALSE(receptor.collecting()) << "BeginAnchors without EndAnchors";
    }
}

// The host calls made for the header and its anchors, shared by the six Deliver rows, the
// anchor-only row and ReadHeader. A change in how the header is read therefore has to be matched
// here once, and it affects all eight rows.
const std::vector<std::string> kHeaderCalls = {
    "IVoraByteStream::GetPosition",      "IVoraByteStream::Read",          "IVoraByteStream::GetEnd",
    "IVoraHostCallback::CreateInstance", "IVoraSoundServices::CompleteFormatRecord",
    "IVoraReceptorAnchor::BeginAnchors", "IVoraSoundServices::NewDictionary", "IVoraKeyedDictionary::Put",
    "IVoraReceptorAnchor::AddAnchor",    "IVoraByteStream::SetPosition",   "IVoraReceptorAnchor::EndAnchors"};

// Makes a Deliver row for one delivery mode and one receptor kind. Setup connects the sound
// receptor and its anchor receptor to the reader before the faults are armed, so the swept
// operation is Deliver alone.
SweepRow deliverRow(const char* name, DeliveryMode mode, bool blocks) {
    SweepRow row;
    row.name = name;
    row.setup = [mode, blocks](vorahost::Host& host) {
        auto standIn = std::make_shared<ruxtest::StandInDecompression>();
        // The decoded data has 2500 bytes and the file's data 3000, so the two differ in length as
        // well as in pattern.
        standIn->decoded = ruxtest::patternBytes(2500, 9);
        if (mode == DeliveryMode::Decompressed) ruxtest::installStandInDecompression(host, standIn);
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraStreamReader> reader = interfaceOf<IVoraStreamReader>(agent.get());
        Ref<vorahost::SoundStreamReceptor> streamReceptor = makeHostObject<vorahost::SoundStreamReceptor>();
        Ref<vorahost::SoundBlocksReceptor> blocksReceptor = makeHostObject<vorahost::SoundBlocksReceptor>();
        streamReceptor->setMode(mode);
        blocksReceptor->setMode(mode);
        // The file's 3000 data bytes make exactly three blocks of 1000, while the 2500 decoded
        // bytes leave the third one half filled.
        blocksReceptor->setBlockSize(1000);
        IVoraReceptor* sound = blocks ? static_cast<IVoraReceptor*>(blocksReceptor->as<IVoraReceptorSoundBlocks>())
                                      : streamReceptor->as<IVoraReceptorSoundStream>();
        const Guid& soundId = blocks ? IVoraReceptorSoundBlocks::iid : IVoraReceptorSoundStream::iid;
        vorahost::AnchorReceptor* anchors = blocks ? blocksReceptor->anchorReceptor() : streamReceptor->anchorReceptor();
        // Connecting happens before the reference counts are taken, so any reference the reader
        // keeps to its receptors is part of the baseline and does not look like a leak of the
        // delivery.
        EXPECT_EQ(reader->ConnectReceptor(sound, &soundId), 0);
        EXPECT_EQ(reader->ConnectReceptor(anchors->as<IVoraReceptorAnchor>(), &IVoraReceptorAnchor::iid), 0);
        Ref<vorahost::MemoryStream> stream = openStream(threeAnchorFile(), "rux file");

        auto countsBefore = std::make_shared<std::pair<int32_t, int32_t>>();
        // A stream receptor keeps the data stream it was handed, and that stream its file's: the
        // file's count tells something only with a blocks receptor.
        auto counts = [streamReceptor, blocksReceptor, blocks, stream] {
            // For a stream receptor the second number is a constant 0 before and after, so the
            // comparison of the pairs then rests on the receptor's count.
            return std::make_pair(blocks ? blocksReceptor->refCount() : streamReceptor->refCount(),
                                  blocks ? stream->refCount() : 0);
        };
        SweepCase sweepCase;
        sweepCase.operation = [agent, reader, stream, standIn, counts, countsBefore] {
            *countsBefore = counts();
            return reader->Deliver(stream.get());
        };
        sweepCase.written = [streamReceptor, blocksReceptor, blocks] {
            return blocks ? blocksReceptor->bytes() : streamReceptor->bytes();
        };
        sweepCase.promises = [streamReceptor, blocksReceptor, blocks, counts, countsBefore](const Failure& failure,
                                                                                           Status) {
            anchorsEnded(blocks ? *blocksReceptor->anchorReceptor() : *streamReceptor->anchorReceptor(), failure);
            // Nothing of the delivery is held once it returns: the receptor and the file's stream
            // have the references they had before it.
            EXPECT_EQ(counts(), *countsBefore) << "receptor and stream references after the delivery";
        };
        return sweepCase;
    };
    // When EndAnchors fails, the delivery is still expected to return Ok. The other calls in the
    // list have no answer here, so their failure must come back as the injected status.
    row.answers = {{"IVoraReceptorAnchor::EndAnchors", Answer::kAnyCall, kVoraStatus_Ok}};
    row.reaches = kHeaderCalls;
    for (const char* call : {"IVoraReceptorSound::Negotiate", "IVoraSoundServices::NewSoundStream",
                             "IVoraByteStream::Open", "IVoraReceptorSound::SetFormat"})
        row.reaches.push_back(call);
    if (blocks) {
        row.reaches.push_back("IVoraReceptorSoundBlocks::GetBlock");
        row.reaches.push_back("IVoraReceptorSoundBlocks::PutBlock");
    } else {
        row.reaches.push_back("IVoraReceptorSoundStream::SetStream");
    }
    // Added for this mode only, because the harness also fails a row that lists a call the sweep
    // did not reach.
    if (mode == DeliveryMode::Decompressed) row.reaches.push_back("IVoraSoundServices::NewDecompressStream");
    return row;
}

}  // namespace

// Returns nine rows: three delivery modes for each of the two receptor kinds, then the anchor-only
// delivery, ReadHeader and CopyBlocks.
std::vector<SweepRow> streamReaderRows() {
    std::vector<SweepRow> rows = {
        deliverRow("Deliver_Data_SoundStream", DeliveryMode::Data, false),
        deliverRow("Deliver_Data_SoundBlocks", DeliveryMode::Data, true),
        deliverRow("Deliver_WholeFile_SoundStream", DeliveryMode::WholeFile, false),
        deliverRow("Deliver_WholeFile_SoundBlocks", DeliveryMode::WholeFile, true),
        deliverRow("Deliver_Decompressed_SoundStream", DeliveryMode::Decompressed, false),
        deliverRow("Deliver_Decompressed_SoundBlocks", DeliveryMode::Decompressed, true),
    };

    SweepRow anchorsOnly;
    anchorsOnly.name = "Deliver_AnchorReceptorOnly";
    // No sound receptor is connected, so the expected calls are exactly the header's, with no
    // Negotiate or SetFormat. The output to compare is the anchors, since there is no sound data
    // to look at.
    anchorsOnly.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraStreamReader> reader = interfaceOf<IVoraStreamReader>(agent.get());
        Ref<vorahost::AnchorReceptor> anchors = makeHostObject<vorahost::AnchorReceptor>();
        EXPECT_EQ(reader->ConnectReceptor(anchors->as<IVoraReceptorAnchor>(), &IVoraReceptorAnchor::iid), 0);
        Ref<vorahost::MemoryStream> stream = openStream(threeAnchorFile(), "rux file");
        SweepCase sweepCase;
        sweepCase.operation = [agent, reader, stream] { return reader->Deliver(stream.get()); };
        sweepCase.written = [anchors] { return anchorBytes(*anchors.get()); };
        sweepCase.promises = [anchors](const Failure& failure, Status) { anchorsEnded(*anchors.get(), failure); };
        return sweepCase;
    };
    anchorsOnly.answers = {{"IVoraReceptorAnchor::EndAnchors", Answer::kAnyCall, kVoraStatus_Ok}};
    anchorsOnly.reaches = kHeaderCalls;
    rows.push_back(anchorsOnly);

    SweepRow header;
    header.name = "ReadHeader";
    header.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraStreamReader> reader = interfaceOf<IVoraStreamReader>(agent.get());
        Ref<vorahost::AnchorReceptor> anchors = makeHostObject<vorahost::AnchorReceptor>();
        Ref<vorahost::MemoryStream> stream = openStream(threeAnchorFile(), "rux file");
        // Shared with the operation's closure, so the record outlives setup. Its content is not
        // checked by this row; the anchors and the stream position are.
        auto record = std::make_shared<SoundFormatRecord>();
        SweepCase sweepCase;
        sweepCase.operation = [agent, reader, stream, anchors, record] {
            return reader->ReadHeader(stream.get(), anchors->as<IVoraReceptorAnchor>(), record.get());
        };
        sweepCase.written = [anchors] { return anchorBytes(*anchors.get()); };
        sweepCase.promises = [anchors, stream](const Failure& failure, Status status) {
            anchorsEnded(*anchors.get(), failure);
            if (!failed(status)) {
                // With three anchors of 36 bytes after the first 324, the position is 324 + 108 =
                // 432. The check also applies when EndAnchors fails, because the row expects Ok
                // for that case, so the stream must reach the data even then.
                EXPECT_EQ(stream->positionRaw(), 324u + 3 * 36u) << "the stream stands at the data";
            }
        };
        return sweepCase;
    };
    header.answers = {{"IVoraReceptorAnchor::EndAnchors", Answer::kAnyCall, kVoraStatus_Ok}};
    header.reaches = kHeaderCalls;
    rows.push_back(header);

    SweepRow copy;
    // CopyBlocks is swept without a header or anchors, so the row needs neither answers nor
    // promises. A failure of any of its three calls has to be returned, and the bytes received
    // until then must match the start of the reference.
    copy.name = "CopyBlocks";
    copy.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraStreamReader> reader = interfaceOf<IVoraStreamReader>(agent.get());
        Ref<vorahost::SoundBlocksReceptor> receptor = makeHostObject<vorahost::SoundBlocksReceptor>();
        // Copying 10000 bytes in blocks of 4096 takes two full blocks, 8192 bytes, and a last one
        // of 1808, so the sweep covers a partly filled block too.
        receptor->setBlockSize(4096);
        Ref<vorahost::MemoryStream> stream = openStream(ruxtest::patternBytes(10000), "data");
        SweepCase sweepCase;
        sweepCase.operation = [agent, reader, receptor, stream] {
            // The length asked for equals the stream's size, so the copy ends exactly at the end
            // of the data and no short read is expected.
            return reader->CopyBlocks(stream.get(), receptor->as<IVoraReceptorSoundBlocks>(), 10000);
        };
        sweepCase.written = [receptor] { return receptor->bytes(); };
        return sweepCase;
    };
    copy.reaches = {"IVoraReceptorSoundBlocks::GetBlock", "IVoraByteStream::Read",
                    "IVoraReceptorSoundBlocks::PutBlock"};
    rows.push_back(copy);
    return rows;
}

}  // namespace ruxsweep
