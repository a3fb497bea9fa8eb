// Rows: the decompressor's six operations over synthetic MPEG frames and the tests' fake
// companion decoder, and both forms of the compression info.
#include <cstring>
#include <memory>
#include <vector>

#include "host/format_object.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/sweep/fault_sweep.h"

#include <gtest/gtest.h>

namespace ruxsweep {
namespace {

// MPEG-1 Layer III, 128 kbit/s, 48 kHz, stereo: 384-byte frames of 4608 decoded bytes. Thirty
// of them are more than the scanner's buffer holds, so the scan refills and seeks through the
// stream as well as inside its buffer.
constexpr uint32_t kFrameLength = 384;
constexpr uint32_t kDecodedFrame = 4608;
constexpr int kFrames = 30;

Ref<vorahost::MemoryStream> frameStream() {
    const ruxtest::HeaderFields stereo{3, 1, 1, 9, 1, 0, 0};
    return ruxtest::openMemoryStream(ruxtest::frameRun(stereo, kFrameLength, kFrames));
}

struct Decompressor {
    Ref<IVoraUnknown> instance;
    Ref<IVoraSoundDecompress> decompress;
    Ref<vorahost::MemoryStream> stream;
};

// A decompressor whose decoder was made and started (unless `started` is false).
Decompressor newDecompressor(vorahost::Host& host, bool started) {
    ruxtest::useFakeDecoder(host);
    Decompressor made;
    made.instance = newInstance(host, kClassId_CRUXdcmp);
    made.decompress = interfaceOf<IVoraSoundDecompress>(made.instance.get());
    made.stream = frameStream();
    if (started) {
        EXPECT_EQ(made.decompress->Start(nullptr, made.stream.get(), nullptr, nullptr), 0);
    }
    return made;
}

// The decompressor and compression info ask for status 0 itself: a non-zero success of any host
// call they make is returned at once.
void endOnEveryAnswer(SweepRow* row) {
    for (const std::string& call : row->reaches) row->endsOnAnswer.push_back({call, Answer::kAnyCall, kSuccessAnswer});
}

// A row of one decoder pass-through operation on a started decompressor.
SweepRow passThroughRow(const char* name, Status (*operation)(const Decompressor&), const char* decoderCall,
                        Status success) {
    SweepRow row;
    row.name = name;
    row.setup = [operation](vorahost::Host& host) {
        Decompressor made = newDecompressor(host, true);
        SweepCase sweepCase;
        sweepCase.operation = [made, operation] { return operation(made); };
        return sweepCase;
    };
    row.reaches = {decoderCall};
    row.success = success;
    endOnEveryAnswer(&row);
    return row;
}

SoundFormatRecord ruxRecord() {
    SoundFormatRecord record;
    std::memset(&record, 0, sizeof record);
    record.dataOffset = 300;
    record.dataLength = 30000;
    record.frameCount = record.frameEnd = 44100;
    record.frameRate = 22050;
    record.byteRate = 16000;
    record.bytesPerSample = 2;
    record.channelCount = 1;
    record.bytesPerFrame = 2;
    record.sampleType = kSampleType_RUX;
    record.compressorData.rux.compressedLength = 30000;
    record.compressorData.rux.storedRangeStart = 1;
    record.compressorData.rux.storedRangeEnd = 2;
    return record;
}

SweepRow compressionInfoRow(const char* name, bool compressed) {
    SweepRow row;
    row.name = name;
    row.setup = [compressed](vorahost::Host& host) {
        Ref<IVoraUnknown> instance = newInstance(host, kClassId_CRUXdcmp);
        Ref<IVoraCompressionInfo> info = interfaceOf<IVoraCompressionInfo>(instance.get());
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(ruxRecord());
        SweepCase sweepCase;
        sweepCase.operation = [instance, info, format, compressed] {
            return compressed ? info->GetCompressedFormat(format.get()) : info->GetDecompressedFormat(format.get());
        };
        sweepCase.promises = [format](const Failure&, Status status) {
            // The format object is written only by a successful SetFormatRecord.
            const SoundFormatRecord original = ruxRecord();
            const bool unchanged = std::memcmp(&format->record(), &original, sizeof original) == 0;
            if (status == 0) {
                EXPECT_FALSE(unchanged);
            }
            if (failed(status)) {
                EXPECT_TRUE(unchanged);
            }
        };
        return sweepCase;
    };
    row.reaches = {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::GetFormatRecord",
                   "IVoraSoundServices::SetFormatRecord"};
    endOnEveryAnswer(&row);
    return row;
}

}  // namespace

std::vector<SweepRow> decompressRows() {
    std::vector<SweepRow> rows;

    SweepRow check;
    check.name = "Decompress_CheckFormat";
    check.setup = [](vorahost::Host& host) {
        Decompressor made = newDecompressor(host, false);
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(ruxRecord());
        SweepCase sweepCase;
        sweepCase.operation = [made, format] { return made.decompress->CheckFormat(format.get()); };
        return sweepCase;
    };
    check.reaches = {"IVoraKeyedDictionary::Get"};
    endOnEveryAnswer(&check);
    rows.push_back(check);

    SweepRow start;
    start.name = "Decompress_Start";
    start.setup = [](vorahost::Host& host) {
        Decompressor made = newDecompressor(host, false);
        SweepCase sweepCase;
        sweepCase.operation = [made] { return made.decompress->Start(nullptr, made.stream.get(), nullptr, nullptr); };
        sweepCase.promises = [made](const Failure& failure, Status) {
            // A decoder that could not be made is not there; one whose Start failed stays.
            const Status idle = made.decompress->Idle();
            EXPECT_EQ(idle, failure.operation == "IVoraHostCallback::CreateInstance" ? kVoraStatus_NotOpen : 0);
        };
        return sweepCase;
    };
    start.reaches = {"IVoraHostCallback::CreateInstance", "IVoraAudioDecoder::Start"};
    endOnEveryAnswer(&start);
    rows.push_back(start);

    SweepRow seek;
    seek.name = "Decompress_Seek";
    seek.setup = [](vorahost::Host& host) {
        Decompressor made = newDecompressor(host, true);
        auto remainder = std::make_shared<uint32_t>(0xDEADBEEF);
        SweepCase sweepCase;
        // Into frame 27 (of 30), 100 bytes in.
        sweepCase.operation = [made, remainder] {
            return made.decompress->Seek(27 * kDecodedFrame + 100, made.stream.get(), nullptr, remainder.get());
        };
        sweepCase.promises = [made, remainder](const Failure&, Status status) {
            if (status == 0) {
                EXPECT_EQ(*remainder, 100u);
                // A skip that the host performed but answered with a non-zero success is taken
                // as not made (the bit reader asks for 0): the Seek then lands elsewhere.
                if (answeredCall().none()) {
                    EXPECT_EQ(made.stream->positionRaw(), 27 * kFrameLength);
                }
            } else {
                EXPECT_EQ(*remainder, 0xDEADBEEFu) << "the remainder is written only on success";
            }
        };
        return sweepCase;
    };
    // The stream's SetPositions in this run: the rewind (1); at each of the two buffer
    // boundaries the check of the next frame (2, 5), the way back behind the header (3, 6) and
    // Seek's own skip to the next frame (4, 7); the placing at the found frame (8). The rewind's
    // and the placing's failures are returned. To the scanner a failing read or seek is the end
    // of the data: it finds no frame. Seek's skip ignores its outcome by design: the reader stays
    // behind the header and the next scan finds the same frame, so the Seek still succeeds (the
    // promises check its result).
    seek.answers = {{"IVoraByteStream::SetPosition", 1, vorahost::kHostStatus_InjectedFault},
                    {"IVoraByteStream::SetPosition", Answer::kLastCall, vorahost::kHostStatus_InjectedFault},
                    {"IVoraByteStream::SetPosition", 4, kVoraStatus_Ok},
                    {"IVoraByteStream::SetPosition", 7, kVoraStatus_Ok},
                    {"IVoraByteStream::SetPosition", Answer::kAnyCall, kVoraStatus_EndOfData},
                    {"IVoraByteStream::Read", Answer::kAnyCall, kVoraStatus_EndOfData}};
    seek.reaches = {"IVoraByteStream::SetPosition", "IVoraByteStream::Read", "IVoraAudioDecoder::Stop",
                    "IVoraAudioDecoder::Start"};
    // A non-zero success ends the Seek where its Part asks for 0: the rewind and the placing give
    // the answer back; to the scanner anything but 0 from a read or a seek is the end of the
    // data; Seek's own skip ignores its outcome.
    seek.endsOnAnswer = {{"IVoraByteStream::SetPosition", 1, kSuccessAnswer},
                         {"IVoraByteStream::SetPosition", Answer::kLastCall, kSuccessAnswer},
                         {"IVoraByteStream::SetPosition", 4, kVoraStatus_Ok},
                         {"IVoraByteStream::SetPosition", 7, kVoraStatus_Ok},
                         {"IVoraByteStream::SetPosition", Answer::kAnyCall, kVoraStatus_EndOfData},
                         {"IVoraByteStream::Read", Answer::kAnyCall, kVoraStatus_EndOfData},
                         {"IVoraAudioDecoder::Stop", Answer::kAnyCall, kSuccessAnswer},
                         {"IVoraAudioDecoder::Start", Answer::kAnyCall, kSuccessAnswer}};
    rows.push_back(seek);

    rows.push_back(passThroughRow(
        "Decompress_Process",
        [](const Decompressor& made) {
            uint32_t bytes = 0;
            return made.decompress->Process(nullptr, &bytes);
        },
        "IVoraAudioDecoder::Process", kVoraStatus_EndOfData));  // the fake decoder's answer, passed on
    rows.push_back(passThroughRow(
        "Decompress_Idle", [](const Decompressor& made) { return made.decompress->Idle(); }, "IVoraAudioDecoder::Idle",
        kVoraStatus_Ok));

    SweepRow stop;
    stop.name = "Decompress_Stop";
    stop.setup = [](vorahost::Host& host) {
        Decompressor made = newDecompressor(host, true);
        SweepCase sweepCase;
        sweepCase.operation = [made] { return made.decompress->Stop(made.stream.get(), nullptr); };
        sweepCase.promises = [made](const Failure&, Status status) {
            // A failed Stop keeps the decoder, so that Stop may be called again.
            EXPECT_EQ(made.decompress->Idle(), status == 0 ? kVoraStatus_NotOpen : kVoraStatus_Ok);
        };
        return sweepCase;
    };
    stop.reaches = {"IVoraAudioDecoder::Stop"};
    endOnEveryAnswer(&stop);
    rows.push_back(stop);

    rows.push_back(compressionInfoRow("CompressionInfo_GetCompressedFormat", true));
    rows.push_back(compressionInfoRow("CompressionInfo_GetDecompressedFormat", false));
    return rows;
}

}  // namespace ruxsweep
