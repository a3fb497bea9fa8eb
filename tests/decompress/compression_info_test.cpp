// CRUXdcmp_IVoraCompressionInfo: the worked example, the zero cases, the fixed fields of both
// forms, the unimplemented third operation, and the host failures.
#include <gtest/gtest.h>

#include <cstring>

#include "host/format_object.h"
#include "host/host_status.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tests/support/test_host.h"

namespace {

// Checks how CRUXdcmp rewrites a sound format record into its compressed and its decompressed
// form. Each record is built by readerRecord and wrapped in a host format object; the plug-in
// reads and writes it through the host's services, and the test reads the fields back from that
// object. The same input often goes through both forms, since they differ in data length, range
// arithmetic, compressor id and bits per sample. The last tests use the host's call log and
// injected faults to check the calls made and the status returned.
class CompressionInfoTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        instance = newInstance(kClassId_CRUXdcmp);
        info = query<IVoraCompressionInfo>(instance.get());
    }
    void TearDown() override {
        // The interface and the instance are dropped, in reverse order of SetUp, before the base
        // class cleans up, so neither reference outlives the fixture it came from.
        info.reset();
        instance.reset();
        HostTest::TearDown();
    }
    // A record as the RUX reader fills it.
    static SoundFormatRecord readerRecord(int32_t length, int32_t frames, int32_t rate, int32_t bytesPerFrame,
                                          uint32_t rangeStart, uint32_t rangeEnd) {
        SoundFormatRecord r;
        // Zeroing covers the fields not set below, such as compressorId and bitsPerSample, and the
        // unused bytes of compressorData, which a later test compares with memcmp.
        std::memset(&r, 0, sizeof r);
        r.dataOffset = 300;
        r.dataLength = length;
        r.auxValue = 77;
        // Leaves out the 300 bytes of dataOffset, so a dataEnd recomputed as offset plus length
        // can be told from one passed through.
        r.dataEnd = length;
        r.frameEnd = r.frameCount = frames;
        r.frameRate = rate;
        r.byteRate = 16000;
        r.bytesPerSample = 2;
        r.channelCount = bytesPerFrame / 2;
        r.bytesPerFrame = bytesPerFrame;
        r.sampleType = kSampleType_RUX;
        r.compressorData.rux.compressedLength = length;
        // Range ends are in milliseconds: 1000 at 44100 frames per second is frame 44100 in the
        // decompressed form.
        r.compressorData.rux.storedRangeStart = rangeStart;
        r.compressorData.rux.storedRangeEnd = rangeEnd;
        return r;
    }
    SoundFormatRecord compressed(const SoundFormatRecord& in) {
        // The plug-in works on the host object, so a test can pass one input to both forms.
        // ASSERT_EQ cannot be used in a function that returns a value; after a failed EXPECT_EQ
        // the record still comes back for the other checks.
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(in);
        EXPECT_EQ(info->GetCompressedFormat(format.get()), 0);
        return format->record();
    }
    SoundFormatRecord decompressed(const SoundFormatRecord& in) {
        Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(in);
        EXPECT_EQ(info->GetDecompressedFormat(format.get()), 0);
        return format->record();
    }

    Ref<IVoraUnknown> instance;
    Ref<IVoraCompressionInfo> info;
};

TEST_F(CompressionInfoTest, TheWorkedExample) {
    // Length and frame count are equal here, so the compressed form's scaling by length over
    // frames is 1 and both forms give the same ranges: 1000 x 441000 x 44100 / 441000 x 0.001 =
    // 44100 frames, times 4 bytes = 176400.
    SoundFormatRecord in = readerRecord(441000, 441000, 44100, 4, 1000, 2000);
    SoundFormatRecord c = compressed(in);
    EXPECT_EQ(c.rangeStartFrames, 44100);
    EXPECT_EQ(c.rangeStartBytes, 176400);
    EXPECT_EQ(c.rangeEndFrames, 88200);
    EXPECT_EQ(c.rangeEndBytes, 352800);
    EXPECT_EQ(c.dataLength, 441000);
    SoundFormatRecord d = decompressed(in);
    EXPECT_EQ(d.rangeStartFrames, 44100);
    EXPECT_EQ(d.rangeStartBytes, 176400);
    EXPECT_EQ(d.rangeEndFrames, 88200);
    EXPECT_EQ(d.rangeEndBytes, 352800);
    EXPECT_EQ(d.dataLength, 1764000);
}

TEST_F(CompressionInfoTest, TheCompressedFormPlacesTheRangeInsideTheCompressedBytes) {
    // A real compressed record: 1 s of 44.1 kHz stereo in 16000 bytes, range at 500 ms.
    SoundFormatRecord in = readerRecord(16000, 44100, 44100, 4, 500, 0);
    SoundFormatRecord c = compressed(in);
    // Xs = ((500 x 16000) x 44100) / 44100 = 8e6: 8000 "frames", 32000 bytes.
    EXPECT_EQ(c.rangeStartFrames, 8000);
    EXPECT_EQ(c.rangeStartBytes, 32000);
    SoundFormatRecord d = decompressed(in);
    EXPECT_EQ(d.rangeStartFrames, 22050);  // 500 x 44100 x 0.001
    EXPECT_EQ(d.rangeStartBytes, 88200);
    EXPECT_EQ(d.dataLength, 176400);
}

TEST_F(CompressionInfoTest, ZeroCases) {
    for (auto [start, end] : {std::pair<uint32_t, uint32_t>{0, 0}}) {
        SoundFormatRecord c = compressed(readerRecord(441000, 441000, 44100, 4, start, end));
        SoundFormatRecord d = decompressed(readerRecord(441000, 441000, 44100, 4, start, end));
        for (const SoundFormatRecord& r : {c, d}) {
            EXPECT_EQ(r.rangeStartBytes, 0);
            EXPECT_EQ(r.rangeStartFrames, 0);
            EXPECT_EQ(r.rangeEndBytes, 0);
            EXPECT_EQ(r.rangeEndFrames, 0);
        }
    }
    // frameCount 0: the compressed form's ranges are 0 (Xs is not finite); the decompressed form
    // has dataLength 0 and its ranges as usual.
    SoundFormatRecord c = compressed(readerRecord(441000, 0, 44100, 4, 1000, 2000));
    EXPECT_EQ(c.rangeStartBytes, 0);
    EXPECT_EQ(c.rangeStartFrames, 0);
    EXPECT_EQ(c.rangeEndBytes, 0);
    EXPECT_EQ(c.rangeEndFrames, 0);
    // This form does not divide by the frame count, so the range survives: 2000 ms gives 88200
    // frames, or 352800 bytes, while the length is 0 frames x 4.
    SoundFormatRecord d = decompressed(readerRecord(441000, 0, 44100, 4, 1000, 2000));
    EXPECT_EQ(d.dataLength, 0);
    EXPECT_EQ(d.rangeStartFrames, 44100);
    EXPECT_EQ(d.rangeEndBytes, 352800);
    // compressorData zero (not filled by the RUX reader): dataLength 0 and zero ranges.
    SoundFormatRecord bare = readerRecord(441000, 441000, 44100, 4, 0, 0);
    // The record's own dataLength stays 441000, so the 0 expected below shows that the compressed
    // length is taken from compressorData; dataEnd is then 300 + 0.
    bare.compressorData.rux.compressedLength = 0;
    bare.compressorData.rux.storedRangeStart = 0;
    SoundFormatRecord z = compressed(bare);
    EXPECT_EQ(z.dataLength, 0);
    EXPECT_EQ(z.dataEnd, 300);
    EXPECT_EQ(z.rangeStartBytes, 0);
}

TEST_F(CompressionInfoTest, TheFixedFieldsOfBothForms) {
    SoundFormatRecord in = readerRecord(441000, 441000, 44100, 4, 1000, 2000);
    // These differ from the values expected below, as does the 77 in auxValue, so a field that is
    // merely passed through fails the checks.
    in.bitsPerSample = 5;
    in.reserved = 9;
    SoundFormatRecord c = compressed(in);
    EXPECT_EQ(c.compressorId.word(0), 0xCDA45720u);
    EXPECT_EQ(c.compressorId.word(1), 0x11D0CAE7u);
    EXPECT_EQ(c.compressorId.word(2), 0x454484A1u);
    EXPECT_EQ(c.compressorId.word(3), 0x00005453u);
    EXPECT_EQ(c.bitsPerSample, 0);
    EXPECT_EQ(c.auxValue, 0);
    EXPECT_EQ(c.reserved, 0);
    EXPECT_EQ(c.dataEnd, 300 + 441000);
    SoundFormatRecord d = decompressed(in);
    EXPECT_TRUE(d.compressorId.isNull());
    // 2 bytes per sample x 8; the 5 given above is replaced.
    EXPECT_EQ(d.bitsPerSample, 16);
    EXPECT_EQ(d.auxValue, 0);
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.dataEnd, 300 + 1764000);
    for (const SoundFormatRecord& r : {c, d}) {  // passed through
        EXPECT_EQ(r.dataOffset, 300);
        EXPECT_EQ(r.frameCount, 441000);
        EXPECT_EQ(r.frameRate, 44100);
        EXPECT_EQ(r.bytesPerSample, 2);
        EXPECT_EQ(r.channelCount, 2);
        EXPECT_EQ(r.bytesPerFrame, 4);
        // Both forms keep the RUX sample type; it is compressorId, null only in the decompressed
        // form, that tells them apart.
        EXPECT_EQ(r.sampleType, kSampleType_RUX);
        EXPECT_EQ(std::memcmp(&r.compressorData, &in.compressorData, sizeof in.compressorData), 0);
    }
}

TEST_F(CompressionInfoTest, OutsideValuesWrapAndConvertWithoutOverflow) {
    // Huge values: the 32-bit products and sums wrap, the conversions give the low 32 bits or 0.
    SoundFormatRecord in = readerRecord(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX);
    in.dataOffset = INT32_MAX;
    in.bytesPerSample = INT32_MAX;
    SoundFormatRecord c = compressed(in);
    EXPECT_EQ(c.dataEnd, static_cast<int32_t>(0xFFFFFFFEu));
    SoundFormatRecord d = decompressed(in);
    EXPECT_EQ(d.dataLength, 1);  // (2^31 - 1)^2 mod 2^32
    EXPECT_EQ(d.bitsPerSample, static_cast<int32_t>(0xFFFFFFF8u));
    // Negative frame counts and rates are taken as signed.
    SoundFormatRecord neg = readerRecord(1000, -1000, 1000, 4, 1000, 0);
    SoundFormatRecord n = compressed(neg);
    // Taken as unsigned, the divisor would be 4294966296 and the frame would come out as 0.
    EXPECT_EQ(n.rangeStartFrames, -1000);  // Xs = 1000 x 1000 x 1000 / -1000 = -1e6
}

TEST_F(CompressionInfoTest, TheThirdOperationIsNotImplementedAndCallsNothing) {
    instrument().setLogging(true);
    // Null is passed for every argument, so the status has to come back without any of them being
    // used.
    EXPECT_EQ(info->GetFormatDetails(nullptr, nullptr, nullptr, nullptr), kVoraStatus_NotImplemented);
    EXPECT_TRUE(instrument().calls().empty());
}

TEST_F(CompressionInfoTest, HostFailuresAreReturnedAndTheServicesReleased) {
    const Status fault = vorahost::kHostStatus_InjectedFault;
    SoundFormatRecord in = readerRecord(441000, 441000, 44100, 4, 1000, 2000);
    for (const char* operation : {"IVoraHostCallback::CreateInstance", "IVoraSoundServices::GetFormatRecord",
                                  "IVoraSoundServices::SetFormatRecord"}) {
        for (bool compressedForm : {true, false}) {
            SCOPED_TRACE(operation);
            Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(in);
            instrument().failCall(operation, 1, fault);
            Status status = compressedForm ? info->GetCompressedFormat(format.get())
                                           : info->GetDecompressedFormat(format.get());
            instrument().clearFaults();
            EXPECT_EQ(status, fault);
            // A decompressed form written back would show 1764000 here.
            EXPECT_EQ(format->record().dataLength, 441000);  // not rewritten
        }
    }
    instrument().setLogging(true);
    Ref<vorahost::FormatObject> format = vorahost::makeFormatObject(in);
    ASSERT_EQ(info->GetCompressedFormat(format.get()), 0);
    // The whole list is compared, so an added, missing or reordered call fails: the services are
    // created, read from, written to and then released once.
    EXPECT_EQ(loggedOperations("IVora"),
              (std::vector<std::string>{"IVoraHostCallback::CreateInstance", "IVoraSoundServices::GetFormatRecord",
                                        "IVoraSoundServices::SetFormatRecord", "IVoraUnknown::Release"}));
}

}  // namespace
