// The host's file stream opened for reading, by name or over a file opened once: it gives what a
// memory stream over the same bytes gives, for any mix of seeks and reads (its own buffer, the
// file's first bytes read at its opening, large reads, the end of the file), streams over one
// opened file keep positions of their own, and a Seek of the module, which steps back at every
// 4 KiB, makes at most one read system call per 32 KiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "host/byte_streams.h"
#include "host/host_status.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::HostTest;

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ruxtest::testTempDir() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return path;
}

Ref<vorahost::FileStream> openFileStream(const std::string& path) {
    Ref<vorahost::FileStream> stream = vorahost::makeHostObject<vorahost::FileStream>(path);
    EXPECT_EQ(stream->Open(0, 0), 0);
    return stream;
}

std::shared_ptr<const vorahost::ReadableFile> openReadable(const std::string& path) {
    int error = 0;
    std::shared_ptr<const vorahost::ReadableFile> file = vorahost::ReadableFile::open(path, &error);
    EXPECT_NE(file, nullptr) << std::strerror(error);
    return file;
}

Ref<vorahost::FileStream> openSharedStream(const std::shared_ptr<const vorahost::ReadableFile>& file) {
    Ref<vorahost::FileStream> stream = vorahost::makeHostObject<vorahost::FileStream>(file);
    EXPECT_EQ(stream->Open(0, 0), 0);
    return stream;
}

// A count of this process's reading that the kernel keeps ("syscr:" the read system calls, pread
// included; "rchar:" the bytes they brought), or -1 where it keeps none.
long ioCount(const char* what) {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == what) return value;
    return -1;
}
long readSystemCalls() { return ioCount("syscr:"); }

TEST_F(HostTest, AFileStreamReadsWhatAMemoryStreamOverTheSameBytesReads) {
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "over a file opened once" : "by name");
    std::mt19937 random(4096);
    std::vector<uint8_t> bytes(300000);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    const std::string path = writeFile("random.bin", bytes);
    auto file = opened ? openSharedStream(openReadable(path)) : openFileStream(path);
    auto memory = ruxtest::openMemoryStream(bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Positions near the start, the end, past the end and the 64 KiB boundaries of the buffer;
    // counts from 1 to past the buffer's size.
    const uint32_t positions[] = {0, 1, 65535, 65536, 65537, 131000, size - 4096, size - 1, size, size + 10};
    const uint32_t counts[] = {1, 4096, 65535, 65536, 70000, 200000, size + 1};
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 4) {
        case 0: {  // a seek anywhere
            const uint32_t to = random() % 2 ? positions[random() % std::size(positions)] : random() % (size + 100);
            ASSERT_EQ(file->SetPosition(to), memory->SetPosition(to));
            break;
        }
        case 1: {  // a step back, as the module's frame check makes
            uint32_t at = 0;
            ASSERT_EQ(memory->GetPosition(&at), 0);
            const uint32_t to = at - std::min(at, 1 + static_cast<uint32_t>(random() % 5000));
            ASSERT_EQ(file->SetPosition(to), memory->SetPosition(to));
            break;
        }
        default: {  // a read, mostly of the module's size
            const uint32_t count = random() % 3 ? 4096 - random() % 5 : counts[random() % std::size(counts)];
            std::vector<uint8_t> fromFile(count + 1, 0xAA), fromMemory(count + 1, 0xAA);
            uint32_t gotFile = 7, gotMemory = 7;
            ASSERT_EQ(file->Read(fromFile.data(), count, &gotFile), memory->Read(fromMemory.data(), count, &gotMemory));
            ASSERT_EQ(gotFile, gotMemory);
            ASSERT_EQ(fromFile, fromMemory);
            break;
        }
        }
        uint32_t fileAt = 0, memoryAt = 0;
        ASSERT_EQ(file->GetPosition(&fileAt), 0);
        ASSERT_EQ(memory->GetPosition(&memoryAt), 0);
        ASSERT_EQ(fileAt, memoryAt);
    }
  }
}

TEST_F(HostTest, StreamsOverOneOpenedFileReadItAtPositionsOfTheirOwn) {
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string path = writeFile("shared.bin", bytes);
    std::shared_ptr<const vorahost::ReadableFile> file = openReadable(path);
    ASSERT_NE(file, nullptr);
    auto first = openSharedStream(file);
    auto second = openSharedStream(file);
    // Reads that end inside the bytes read at the opening, cross their end, and lie beyond it.
    const uint32_t steps[][2] = {{0, 324}, {65000, 1000}, {65536, 4096}, {130000, 70000}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step[0]);
        std::vector<uint8_t> a(step[1]), b(step[1]);
        uint32_t gotA = 0, gotB = 0;
        ASSERT_EQ(first->SetPosition(step[0]), 0);
        ASSERT_EQ(second->SetPosition(static_cast<uint32_t>(bytes.size()) - step[1]), 0);
        ASSERT_EQ(first->Read(a.data(), step[1], &gotA), 0);
        ASSERT_EQ(second->Read(b.data(), step[1], &gotB), 0);
        ASSERT_EQ(gotA, step[1]);
        ASSERT_EQ(gotB, step[1]);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), bytes.begin() + step[0]));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), bytes.end() - step[1]));
    }
    uint32_t end = 0;
    ASSERT_EQ(first->GetEnd(&end), 0);
    EXPECT_EQ(end, bytes.size());
    // Closing a stream leaves the file open for the other; writing is refused.
    ASSERT_EQ(first->Close(), 0);
    uint8_t byte = 0;
    uint32_t got = 0;
    ASSERT_EQ(second->SetPosition(1), 0);
    ASSERT_EQ(second->Read(&byte, 1, &got), 0);
    EXPECT_EQ(byte, bytes[1]);
    auto writer = vorahost::makeHostObject<vorahost::FileStream>(file);
    EXPECT_EQ(writer->Open(2, 0), vorahost::kHostStatus_CannotOpen);
    std::remove(path.c_str());
}

TEST_F(HostTest, AFileOpenedOnceReadsItsFirstBytesOnce) {
    if (ioCount("rchar:") < 0) GTEST_SKIP() << "the kernel does not count the bytes read";
    const std::string path = writeFile("head.bin", std::vector<uint8_t>(30000, 0x5A));
    std::shared_ptr<const vorahost::ReadableFile> file = openReadable(path);
    ASSERT_NE(file, nullptr);
    const long before = ioCount("rchar:");
    for (int reader = 0; reader < 3; ++reader) {
        auto stream = openSharedStream(file);
        std::vector<uint8_t> all(40000);
        uint32_t got = 0;
        ASSERT_EQ(stream->Read(all.data(), 40000, &got), 0);
        EXPECT_EQ(got, 30000u);
        EXPECT_EQ(all[29999], 0x5A);
    }
    // Each stream asks past the end once more, which the disk answers with nothing; what is
    // counted is the reading of /proc/self/io itself (about 100 bytes), where streams that opened
    // the file by name would have read it three times (90000 bytes).
    EXPECT_LT(ioCount("rchar:") - before, 1000);
}

TEST_F(HostTest, AFileStreamOpenedAgainReadsTheFileAsItIsThen) {
    const std::string path = writeFile("rewritten.bin", std::vector<uint8_t>(1000, 0x11));
    auto stream = openFileStream(path);
    uint8_t byte = 0;
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(&byte, 1, &got), 0);
    EXPECT_EQ(byte, 0x11);
    ASSERT_EQ(stream->Close(), 0);
    writeFile("rewritten.bin", std::vector<uint8_t>(1000, 0x22));
    ASSERT_EQ(stream->Open(0, 0), 0);
    ASSERT_EQ(stream->Read(&byte, 1, &got), 0);
    EXPECT_EQ(byte, 0x22);
}

TEST_F(HostTest, ASeekOverAFileMakesAtMostOneReadSystemCallPer32KiB) {
    if (readSystemCalls() < 0) GTEST_SKIP() << "the kernel does not count read system calls";
    ruxtest::useFakeDecoder(*host);
    const ruxtest::HeaderFields f{3, 1, 1, 9, 1, 0, 0};  // 384-byte frames, 4608 bytes decoded
    const int frames = 5000;                            // 1.9 MB
    const std::string path = writeFile("frames.mp3", ruxtest::frameRun(f, 384, frames));
    auto stream = openFileStream(path);
    Ref<IVoraUnknown> instance = newInstance(kClassId_CRUXdcmp);
    Ref<IVoraSoundDecompress> decompress = query<IVoraSoundDecompress>(instance.get());
    ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
    instrument().setLogging(true);
    const long before = readSystemCalls();
    uint32_t remainder = 0;
    ASSERT_EQ(decompress->Seek((frames - 2) * 4608u + 10, stream.get(), nullptr, &remainder), 0);
    const long calls = readSystemCalls() - before;
    EXPECT_EQ(remainder, 10u);
    // The module reads every 4 KiB twice and steps back between the two reads.
    EXPECT_GT(instrument().callsMatching("IVoraByteStream::Read").size(), 900u);
    EXPECT_LE(calls, frames * 384 / 32768 + 4);
    ASSERT_EQ(decompress->Stop(stream.get(), nullptr), 0);
}

}  // namespace
