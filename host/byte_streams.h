// The host's byte streams: over memory, over files, and over a byte range of another stream
// (the sound streams that NewSoundStream makes).
//
// Semantics every host stream shares:
// - Open(0, x) opens for reading at position 0; Open(2, x) opens for writing (a file is created
//   or truncated). kVoraStatus_AlreadyOpen when open already. Close on a closed stream is 0.
// - Read delivers what is there up to `count`: status 0 with fewer bytes is a short read, and at
//   the end of the data the answer is kVoraStatus_EndOfData with 0 bytes.
// - Read and Write need an open stream (kVoraStatus_NotOpen otherwise); positions may be set
//   anywhere, also past the end, as with lseek.
//
// Host code moves data through the raw methods (readRaw, seekRaw, ...), which bypass the
// instrument; the interface operations are what the module calls.
//
// Positions and ends are the host's own and 64-bit in the raw methods: a decompressing stream
// holds more than 4 GiB of decoded sound. The interface's 32-bit GetPosition and GetEnd answer
// kHostStatus_PastFourGiB for a position or an end they cannot state, rather than a wrapped or
// clamped one; SetPosition reaches the first 4 GiB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "host/readable_file.h"
#include "platform/host_objects.h"

namespace vorahost {

using SharedBytes = std::shared_ptr<std::vector<uint8_t>>;

// What the host's user asked of the decoding of a source's sound. A media object carries them
// (MediaObject::setOptions), every stream made over it takes them, and so does a window over such
// a stream: whoever makes a stream from the source's data finds them there.
struct SourceOptions {
    // A decompressing stream over the data fills damaged MPEG data with silence in its place
    // (host/decompress_stream.h) instead of decoding past it.
    bool salvageDamage = false;
};

class ByteStream : public HostObject<ByteStream, IVoraByteStream> {
public:
    // --- IVoraByteStream (instrumented)
    Status Open(int32_t mode, int32_t flags) noexcept override;
    Status Close() noexcept override;
    Status Read(void* buffer, uint32_t count, uint32_t* countRead) noexcept override;
    Status Reserved0() noexcept override { return kVoraStatus_NotImplemented; }
    Status Write(const void* buffer, uint32_t count, uint32_t* countWritten) noexcept override;
    Status GetPosition(uint32_t* position) noexcept override;
    Status SetPosition(uint32_t position) noexcept override;
    Status GetEnd(uint32_t* end) noexcept override;
    Status Flush() noexcept override;

    // --- raw access for host code (not instrumented, no open check)
    Status openRaw(int32_t mode, int32_t flags);
    Status closeRaw();
    // Delivers up to `count` bytes; EndOfData with *got 0 at the end.
    virtual Status readRaw(void* buffer, uint32_t count, uint32_t* got) = 0;
    virtual Status writeRaw(const void* buffer, uint32_t count, uint32_t* written);
    virtual Status seekRaw(uint64_t position) = 0;
    virtual uint64_t positionRaw() const = 0;
    virtual Status endRaw(uint64_t* end) = 0;
    virtual Status flushRaw() { return kVoraStatus_Ok; }

    bool isOpen() const { return open_; }

    // Our own stream behind an interface pointer, or null for a foreign one.
    static ByteStream* from(IVoraByteStream* stream);

    const SourceOptions& sourceOptions() const { return sourceOptions_; }
    void setSourceOptions(const SourceOptions& options) { sourceOptions_ = options; }

    // Interfaces of a kind of stream beyond IVoraByteStream (see HostObject::queryExtra).
    virtual bool queryExtra(const Guid&, void**) { return false; }

protected:
    explicit ByteStream(const char* kind) : HostObject(kind) {}
    // Opening and closing work of the kind of stream.
    virtual Status onOpen(int32_t mode, int32_t flags) { (void)mode, (void)flags; return kVoraStatus_Ok; }
    virtual Status onClose() { return flushRaw(); }
    int32_t openMode() const { return mode_; }
    // How Read shapes what it delivers, for the test doubles of host/test_streams.h: the count it
    // asks readRaw for of the count asked, and whether it reports the end of the data.
    virtual uint32_t readCount(uint32_t asked) const { return asked; }
    virtual bool reportsEnd() const { return true; }

private:
    bool open_ = false;
    int32_t mode_ = 0;
    SourceOptions sourceOptions_;
};

// A stream over bytes in memory. Writing grows the bytes; the bytes may be shared with a target
// object, so that whoever made the target sees what was written.
class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(SharedBytes bytes);
    explicit MemoryStream(std::vector<uint8_t> bytes);

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status writeRaw(const void* buffer, uint32_t count, uint32_t* written) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override;

    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    const SharedBytes& shared() const { return bytes_; }

protected:
    Status onOpen(int32_t mode, int32_t flags) override;

private:
    SharedBytes bytes_;
    uint64_t position_ = 0;
};

// A stream over a file. Reading needs the file to exist when the stream is opened; writing
// creates or truncates it on Open. Writes are buffered: the first write, flush or close that
// fails is remembered, and every later Write, Flush and Close of that opening fails too, so that
// bytes the buffer lost are never reported as written.
//
// Opened for reading a regular file, it reads through a buffer of its own, with pread at the
// position wanted: a seek moves only the position, and a read inside the bytes held is served
// from them. A reader that steps back and forth over the same bytes (the module's frame check
// does at every 4 KiB) so costs no system call, where a FILE drops its buffer at every seek.
//
// Made over a ReadableFile (a regular file opened once), it opens for reading only, reads
// through that file's descriptor the same way, and leaves the descriptor open at Close.
class FileStream final : public ByteStream {
public:
    explicit FileStream(std::string path);
    explicit FileStream(std::shared_ptr<const ReadableFile> file);
    ~FileStream() override;

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status writeRaw(const void* buffer, uint32_t count, uint32_t* written) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override;
    Status flushRaw() override;

    const std::string& path() const { return path_; }
    // The errno of the first failed write, flush or close since the last Open; 0 when none.
    int writeError() const { return writeError_; }

protected:
    Status onOpen(int32_t mode, int32_t flags) override;
    Status onClose() override;

private:
    Status failWrite();
    // Moves the FILE to position_; false where it cannot (past what off_t holds).
    bool seekFile();
    // The read buffer's size: reads of at least this many bytes go straight to the caller.
    static constexpr uint32_t kReadBufferSize = 64 * 1024;
    Status readBuffered(uint8_t* buffer, uint32_t count, uint32_t* got);
    // One pread of up to `count` bytes at `at`; 0 bytes at the end of the file.
    Status readAt(uint64_t at, uint8_t* buffer, uint32_t count, uint32_t* got);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::shared_ptr<const ReadableFile> shared_;  // read through, when the stream was made over one
    bool sharedOpen_ = false;
    int writeError_ = 0;
    uint64_t position_ = 0;
    bool positioned_ = true;  // whether the FILE's own position is position_
    bool buffered_ = false;            // opened for reading, on a regular file
    std::unique_ptr<uint8_t[]> readBuffer_;  // kReadBufferSize, allocated at the first buffered read
    uint64_t bufferStart_ = 0;         // the file position of readBuffer_[0]
    uint32_t bufferCount_ = 0;         // valid bytes in readBuffer_
};

// A read-only stream over `length` bytes of another stream from `offset`: position 0 here is
// `offset` there (which the sound data of a RUX file, at a 32-bit offset of a 32-bit length, is). It keeps its own position and sets the other stream's before every read.
class WindowStream final : public ByteStream {
public:
    WindowStream(Ref<IVoraByteStream> base, uint32_t offset, uint32_t length);

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override;

private:
    Ref<IVoraByteStream> base_;
    uint32_t offset_;
    uint32_t length_;
    uint64_t position_ = 0;
};

// Reads all of a stream from its current position through the raw path of our own streams (or
// the interface for a foreign one), until the end of its data.
Status readAll(IVoraByteStream* stream, std::vector<uint8_t>* bytes);

}  // namespace vorahost
