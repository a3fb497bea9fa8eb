// ReadableFile: a file opened once for reading, whose one descriptor every stream over it reads
// with pread (each at its own position), so that a host that reads one file through several
// streams (a look at the header, a decoding, a walk of the frames on another thread, the
// processes a fork makes) opens it once. Its first bytes are read at the opening and served from
// memory after that: each of those readers starts at the header, and reads it once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorahost {

class ReadableFile {
public:
    // The file at `path`, opened for reading; null with the errno in *error when it cannot be.
    static std::shared_ptr<const ReadableFile> open(const std::string& path, int* error);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    const std::string& path() const { return path_; }
    // Whether the file is a regular one (else it cannot be read at a position).
    bool regular() const { return regular_; }
    // Reads up to `count` bytes at `at` into `buffer`, retrying an interrupted read: the bytes
    // read (fewer than asked only at the end of the file), or -1 with errno set.
    long long readAt(uint64_t at, void* buffer, uint32_t count) const;
    // The file's size now (it may grow or shrink while it is read); false with errno set.
    bool size(uint64_t* bytes) const;

private:
    // What the opening reads of a regular file: a reader's first buffer (see FileStream).
    static constexpr uint32_t kHeadSize = 64 * 1024;
    ReadableFile(std::string path, int fd, bool regular) : path_(std::move(path)), fd_(fd), regular_(regular) {}
    long long readFromDisk(uint64_t at, uint8_t* buffer, uint32_t count) const;

    std::string path_;
    int fd_;
    bool regular_;
    std::unique_ptr<uint8_t[]> head_;  // the file's first bytes as the opening found them
    uint32_t headSize_ = 0;
};

}  // namespace vorahost
