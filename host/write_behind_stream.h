// WriteBehindStream: a byte stream, open for writing only, whose bytes go to a file through a
// WriteBehindFile (write_behind_file.h): the caller's writes are gathered into blocks that a
// thread of its own writes out, starting the disk's writeback as it goes, so that the kernel's
// share of writing the file runs beside the caller's work and the sync before the file takes its
// name finds little left to wait for.
//
// Opened (mode 2 only) it creates the file or empties an existing one. Writes land at the
// position, which a seek may move back. The first failure of the system is kept: the write that
// meets it and every later one fail, and failure() says why after the close.
#pragma once

#include <string>

#include "host/byte_streams.h"
#include "host/write_behind_file.h"

namespace vorahost {

class WriteBehindStream final : public ByteStream {
public:
    explicit WriteBehindStream(std::string path);

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status writeRaw(const void* buffer, uint32_t count, uint32_t* written) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return file_.position(); }
    Status endRaw(uint64_t* end) override;

    // The system's reason for the first failed open, write or close: "No space left on device";
    // empty while there is none.
    const std::string& failure() const { return failure_; }

protected:
    Status onOpen(int32_t mode, int32_t flags) override;
    Status onClose() override;

private:
    Status keepFailure();

    std::string path_;
    WriteBehindFile file_;
    std::string failure_;
};

}  // namespace vorahost
