// Rows: the import reader's ReadToReceptor into both kinds of sound receptor, its preferences,
// and GetSourceStream.
#include <memory>
#include <vector>

#include "host/media_object.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "tests/support/rux_bytes.h"
#include "tests/sweep/fault_sweep.h"

#include <gtest/gtest.h>

namespace ruxsweep {
namespace {

using vorahost::makeHostObject;

// Builds the source in memory, and each call returns a separate media object with bytes of its
// own, so a run that fails halfway leaves nothing behind for the next one. The 5000 data bytes are
// deliberately not a multiple of the block size of 2000 set in readRow: two full blocks take 4000
// bytes and leave 1000.
Ref<vorahost::MediaObject> twoAnchorSource() {
    ruxtest::RuxFileBytes file;
    file.frameRate = 22050;
    file.anchors = {{45, "first"}, {1000, "second"}};
    file.data = ruxtest::patternBytes(5000);
    return vorahost::MediaObject::memory(std::make_shared<std::vector<uint8_t>>(file.build()));
}

// Makes the row for one kind of sound receptor. The harness calls setup again for every run, long
// after this function has returned, which is why the lambda captures blocks by value. Both
// receptors are created either way, and the flag picks the one that is read into and checked.
SweepRow readRow(const char* name, bool blocks) {
    SweepRow row;
    row.name = name;
    row.setup = [blocks](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraReader> reader = interfaceOf<IVoraReader>(agent.get());
        Ref<vorahost::MediaObject> source = twoAnchorSource();
        // The source is set during setup, before the fault plan is armed, so the sweep fails host
        // calls of ReadToReceptor and not those of this step.
        EXPECT_EQ(reader->SetSource(source.get()), 0);
        Ref<vorahost::SoundStreamReceptor> streamReceptor = makeHostObject<vorahost::SoundStreamReceptor>();
        Ref<vorahost::SoundBlocksReceptor> blocksReceptor = makeHostObject<vorahost::SoundBlocksReceptor>();
        blocksReceptor->setBlockSize(2000);
        // Shared, because the operation writes the count and the promises read it. An int captured
        // by value would give each closure its own copy.
        auto receptorCount = std::make_shared<int32_t>(0);
        SweepCase sweepCase;
        // The closure holds references to the agent, reader, source and receptors. They live until
        // the harness drops the case, and it counts leftover objects after that.
        sweepCase.operation = [agent, reader, source, streamReceptor, blocksReceptor, blocks, receptorCount] {
            *receptorCount = blocks ? blocksReceptor->refCount() : streamReceptor->refCount();
            // The two interface pointers have no common type of their own. The cast makes the
            // conditional yield the base type, and the id below has to name the same interface as
            // the pointer chosen here.
            IVoraReceptor* receptor = blocks
                                          ? static_cast<IVoraReceptor*>(blocksReceptor->as<IVoraReceptorSoundBlocks>())
                                          : streamReceptor->as<IVoraReceptorSoundStream>();
            const Guid& id = blocks ? IVoraReceptorSoundBlocks::iid : IVoraReceptorSoundStream::iid;
            return reader->ReadToReceptor(receptor, &id);
        };
        // Called after failing runs too. The harness compares the result with the start of the
        // reference output, so a run that stopped after 2000 bytes passes if they equal the first
        // 2000 of the reference.
        sweepCase.written = [streamReceptor, blocksReceptor, blocks] {
            return blocks ? blocksReceptor->bytes() : streamReceptor->bytes();
        };
        // Runs after the reference run and after each faulted run, so what it checks has to hold
        // on success as well as on failure. The status is ignored for that reason.
        sweepCase.promises = [streamReceptor, blocksReceptor, blocks, receptorCount](const Failure& failure, Status) {
            const vorahost::AnchorReceptor& anchors =
                blocks ? *blocksReceptor->anchorReceptor() : *streamReceptor->anchorReceptor();
            if (failure.operation != "IVoraReceptorAnchor::EndAnchors") {
                EXPECT_FALSE(anchors.collecting()) << "BeginAnchors without EndAnchors";
            }
            // The read holds nothing of the receptor once it returns.
            EXPECT_EQ(blocks ? blocksReceptor->refCount() : streamReceptor->refCount(), *receptorCount);
        };
        return sweepCase;
    };
    // The results of Close and EndAnchors do not change the read's.
    row.answers = {{"IVoraByteStream::Close", Answer::kAnyCall, kVoraStatus_Ok},
                   {"IVoraReceptorAnchor::EndAnchors", Answer::kAnyCall, kVoraStatus_Ok}};
    // The read's own calls, then the stream reader's delivery (header, anchors, data).
    row.reaches = {"IVoraUnknown::QueryInterface",        "IVoraReceptor::Attach",
                   "IVoraHostCallback::CreateInstance",   "IVoraDataFormats::GetFormatCode",
                   "IVoraStreamServices::NewSourceStream", "IVoraByteStream::Open",
                   "instance::QueryInterface",            "IVoraHostAllocator::Alloc",
                   "IVoraByteStream::Close",              "IVoraByteStream::GetPosition",
                   "IVoraByteStream::Read",               "IVoraByteStream::GetEnd",
                   "IVoraSoundServices::CompleteFormatRecord", "IVoraReceptorAnchor::BeginAnchors",
                   "IVoraSoundServices::NewDictionary",   "IVoraKeyedDictionary::Put",
                   "IVoraReceptorAnchor::AddAnchor",      "IVoraByteStream::SetPosition",
                   "IVoraReceptorAnchor::EndAnchors",     "IVoraReceptorSound::Negotiate",
                   "IVoraSoundServices::NewSoundStream",  "IVoraReceptorSound::SetFormat"};
    // The harness compares the calls that failed with this list as sets: order and repeats do not
    // matter, but a call listed and not reached fails the row, as does one reached and not listed.
    // The calls particular to one receptor kind therefore go in conditionally.
    if (blocks) {
        row.reaches.push_back("IVoraReceptorSoundBlocks::GetBlock");
        row.reaches.push_back("IVoraReceptorSoundBlocks::PutBlock");
    } else {
        row.reaches.push_back("IVoraReceptorSoundStream::SetStream");
    }
    return row;
}

// GetDefaultPreferences or GetPreferences: a fresh empty dictionary, or nothing on failure.
SweepRow preferencesRow(const char* name, bool defaults) {
    SweepRow row;
    row.name = name;
    row.setup = [defaults](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraReader> reader = interfaceOf<IVoraReader>(agent.get());
        // One slot shared by both closures: the operation fills it through put(), and the promises
        // inspect and empty it.
        auto preferences = std::make_shared<Ref<IVoraKeyedDictionary>>();
        SweepCase sweepCase;
        sweepCase.operation = [agent, reader, preferences, defaults] {
            return defaults ? reader->GetDefaultPreferences(preferences->put())
                            : reader->GetPreferences(preferences->put());
        };
        sweepCase.promises = [preferences](const Failure&, Status status) {
            // Comparing the two booleans catches both mistakes: success without a dictionary, and
            // failure that leaves one behind.
            EXPECT_EQ(static_cast<bool>(*preferences), !failed(status)) << "a dictionary exactly on success";
            preferences->reset();
        };
        return sweepCase;
    };
    // No answers are listed, so a failure of either call has to come back as the injected status.
    row.reaches = {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::NewDictionary"};
    return row;
}

}  // namespace

// The harness joins these rows with the other tables and uses each name as a test name, so a name
// must be unique across all tables.
std::vector<SweepRow> importRows() {
    std::vector<SweepRow> rows = {readRow("ReadToReceptor_SoundStream", false),
                                  readRow("ReadToReceptor_SoundBlocks", true),
                                  preferencesRow("Reader_GetDefaultPreferences", true),
                                  preferencesRow("Reader_GetPreferences", false)};

    SweepRow sourceStream;
    sourceStream.name = "GetSourceStream";
    sourceStream.setup = [](vorahost::Host& host) {
        Ref<IVoraUnknown> agent = newInstance(host, kClassId_RUXAgent);
        Ref<IVoraReader> reader = interfaceOf<IVoraReader>(agent.get());
        Ref<vorahost::MediaObject> source = twoAnchorSource();
        // A value that only the host may replace.
        auto stream = std::make_shared<IVoraByteStream*>(reinterpret_cast<IVoraByteStream*>(&host));
        SweepCase sweepCase;
        sweepCase.operation = [agent, reader, source, stream] { return reader->GetSourceStream(source.get(), stream.get()); };
        // The host's address serves as a marker that is compared and not used as a stream. On
        // success the returned stream is released here, since the slot is a raw pointer and would
        // otherwise leave a host object alive.
        sweepCase.promises = [stream, &host](const Failure& failure, Status status) {
            if (!failed(status)) {
                // A fatal assertion returns from this lambda only, so the release below is skipped
                // for a null pointer.
                ASSERT_NE(*stream, nullptr);
                Ref<IVoraByteStream>::adopt(*stream).reset();
            } else if (failure.operation != "IVoraStreamServices::NewSourceStream") {
                EXPECT_EQ(*stream, reinterpret_cast<IVoraByteStream*>(&host)) << "the out-parameter is the host's to write";
            }
        };
        return sweepCase;
    };
    sourceStream.reaches = {"IVoraHostCallback::CreateInstance", "IVoraDataFormats::GetFormatCode",
                            "IVoraStreamServices::NewSourceStream"};
    rows.push_back(sourceStream);
    return rows;
}

}  // namespace ruxsweep
