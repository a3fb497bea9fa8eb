// WriteBehindFile: a file whose bytes are written out by a thread of its own while the caller
// goes on making the next ones.
//
// Writing a long sound file costs the kernel as much again as making it costs the decoder:
// every byte is copied into the page cache, and the sync before the file takes its name waits
// for all of them to reach the disk. Here the caller's bytes are gathered into blocks of 1 MiB;
// the thread writes each block out in order and, every 8 MiB, starts the disk's writeback of
// what it has written, so that the kernel's work runs beside the caller's and the final sync
// finds little left to wait for.
//
// To the caller it is a file that is written, never read: writes land where the position is (a
// seek back and a write rewrites what was written before, in order), and the length is that of
// the bytes given. The first failure of the system (a
// full disk, a file-size limit, a failed close) is kept with its reason: that call or a later
// one fails, every call after it fails, and finish() reports it, so that no byte given is lost
// unnoticed. The file is synced by whoever puts it in place; this class only starts writeback.
//
// One caller thread. The writing thread takes no signals but those its own writes raise
// (SIGXFSZ past a file-size limit), so that every other signal reaches the caller's threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorahost {

class WriteBehindFile {
public:
    // The bytes gathered before a block is handed to the thread, and the blocks there are (4 MiB
    // held for any file of 4 MiB or more).
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    static constexpr size_t kBlocksAtMost = 4;
    // The bytes written out between two starts of the disk's writeback.
    static constexpr uint64_t kWritebackBytes = uint64_t{8} << 20;

    WriteBehindFile() = default;
    ~WriteBehindFile();  // writes out what it holds and closes the file, finished or not
    WriteBehindFile(const WriteBehindFile&) = delete;
    WriteBehindFile& operator=(const WriteBehindFile&) = delete;

    // Creates the file (mode 0666 less the umask), or empties an existing one. False with the
    // system's reason.
    bool open(const std::string& path, std::string* why);
    // Opens an existing file as it is, to write some of its bytes in place (the length is the
    // file's). False with the system's reason.
    bool openInPlace(const std::string& path, std::string* why);
    // Writes into `fd` (standard output, a pipe), which stays open: a stream, written in order.
    // (A path that names a pipe or a device opens as a stream too.) Nothing can be written back
    // or in place in a stream. False with the system's reason.
    bool openStream(int fd, std::string* why);
    bool isOpen() const { return fd_ >= 0; }

    // Each is false once a failure is kept (failure() says which).
    bool write(const void* bytes, size_t count);
    bool seek(uint64_t position);
    // Moves past `count` bytes from the position without writing them: they are left for others
    // to write into the file, and count in its length.
    bool skip(uint64_t count);
    // Gives the file at least `length` bytes now, writing none (those not written read as zeros
    // and take no room on the disk): a file-size limit shows here.
    bool extend(uint64_t length);
    uint64_t position() const { return position_; }
    uint64_t length() const { return length_; }

    // Writes out everything, stops the thread and closes the file; false with the first failure's
    // reason. Later calls are false.
    bool finish(std::string* why);
    // The first failure: "No space left on device"...; empty while there is none.
    std::string failure() const;

private:
    struct Block {
        uint64_t offset = 0;  // where its bytes go in the file
        size_t size = 0;
        std::unique_ptr<uint8_t[]> bytes;  // kBlockBytes
    };

    // Opens `path` for writing, with `flags` (O_CREAT); an existing file `emptied`, else kept.
    bool openFile(const std::string& path, int flags, bool emptied, std::string* why);
    bool takeBlock();    // gives `filling_` its bytes: a new block, or a spare one, waiting for the thread
    void handOff();      // `filling_`, to the thread
    void startThread();
    void writeBlocks();  // the thread
    void writeBlock(const Block& block);
    void writeOut();     // everything given, written; waits for the thread
    void keepFailure(int error);
    bool failed() const;

    int fd_ = -1;
    bool stream_ = false;      // written in order with write(), not at offsets
    uint64_t streamed_ = 0;    // the writing thread's: bytes written into the stream
    uint64_t position_ = 0;
    uint64_t length_ = 0;
    Block filling_;  // the caller's: the bytes for [offset, offset + size)
    bool writesAlone_ = false;  // no thread could be started: the caller writes

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queue_;  // handed off, in order; the front one is being written
    std::vector<std::unique_ptr<uint8_t[]>> spare_;  // the bytes of written blocks, for reuse
    size_t blocksMade_ = 0;
    bool stopping_ = false;
    std::string failure_;
    std::thread thread_;

    // The writing thread's: the stretch written since the disk's writeback last began.
    uint64_t sinceWritebackFrom_ = UINT64_MAX;
    uint64_t sinceWritebackTo_ = 0;
    uint64_t sinceWritebackBytes_ = 0;
    bool startsWriteback_ = true;  // false for a file that has none (a device, a pipe)
};

}  // namespace vorahost
