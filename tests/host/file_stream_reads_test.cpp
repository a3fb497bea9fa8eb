// The host's file stream opened for reading: it gives what a memory stream over the same bytes
// gives, for any mix of seeks and reads (its own buffer, large reads, the end of the file), and a
// Seek of the module, which steps back at every 4 KiB, makes at most one read system call per 32 KiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "host/byte_streams.h"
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

// The read system calls this process has made (pread included), or -1 where the kernel does not
// count them.
long readSystemCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

TEST_F(HostTest, AFileStreamReadsWhatAMemoryStreamOverTheSameBytesReads) {
    std::mt19937 random(4096);
    std::vector<uint8_t> bytes(300000);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    auto file = openFileStream(writeFile("random.bin", bytes));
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
