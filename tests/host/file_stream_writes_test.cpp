// The host's file stream when the disk refuses its bytes: a failure caught anywhere (a write, the
// flush that empties the buffer, the close) stays with the stream, so that no later Flush or
// Close reports bytes as written that the buffer dropped.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "host/byte_streams.h"
#include "host/host_status.h"

namespace {

using vorahost::FileStream;
using vorahost::kHostStatus_IoError;

TEST(FileStreamWrites, AFailureIsKeptByEveryLaterWriteFlushAndClose) {
    struct Step {
        enum { Write, Flush, Close } what;
        uint32_t bytes;  // for Write
        Status expected;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        // The buffer takes the bytes; the flush fails, and the FILE drops them: Close still fails.
        {"a failed flush", {{Step::Write, 100, kVoraStatus_Ok}, {Step::Flush, 0, kHostStatus_IoError},
                            {Step::Flush, 0, kHostStatus_IoError}, {Step::Close, 0, kHostStatus_IoError}}},
        // A write larger than the buffer fails at once; later small writes would fit the buffer.
        {"a failed write", {{Step::Write, 100000, kHostStatus_IoError}, {Step::Write, 10, kHostStatus_IoError},
                            {Step::Flush, 0, kHostStatus_IoError}, {Step::Close, 0, kHostStatus_IoError}}},
        // Nothing but the close empties the buffer.
        {"a failed close", {{Step::Write, 100, kVoraStatus_Ok}, {Step::Close, 0, kHostStatus_IoError}}},
    };
    std::vector<uint8_t> bytes(100000, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<FileStream> stream = vorahost::makeHostObject<FileStream>("/dev/full");
        ASSERT_EQ(stream->Open(2, 0), kVoraStatus_Ok);
        for (const Step& step : c.steps) {
            uint32_t written = 0;
            Status status = step.what == Step::Write ? stream->Write(bytes.data(), step.bytes, &written)
                            : step.what == Step::Flush ? stream->Flush()
                                                       : stream->Close();
            EXPECT_EQ(status, step.expected) << "step " << (&step - c.steps.data());
        }
        EXPECT_EQ(stream->writeError(), ENOSPC);
    }
}

}  // namespace
