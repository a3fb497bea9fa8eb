// Seek speed and blocks delivery, each against a peer in the same run (scripts/bench.sh prints
// the ratios):
//   - the plug-in's Seek to the last second of a 128 kbit/s stereo stream held in a memory
//     stream, for 1, 10 and 60 minutes of sound, against reading the same bytes through the same
//     stream in 4096-byte reads, and (10 minutes) against libmpg123's own mpg123_scan and
//     mpg123_seek to the same sample over the same bytes in memory;
//   - the host's decompressing stream decoding the last 10 seconds after a seek, against
//     decoding the whole 10-minute stream;
//   - the stream reader's CopyBlocks of a minute of uncompressed samples from a memory stream
//     into a host blocks receptor (64 KiB blocks), against a plain copy of the same bytes in the
//     same pieces.
// The inputs come from RUX_BENCH_DIR (made there by scripts/bench.sh with sox and lame:
// one.mp3, ten.mp3, sixty.mp3, samples.raw); without it the 10-minute stream is made here.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/host.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "platform/exports.h"
#include "platform/ids.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 600;
constexpr uint32_t kFrameBytes = 1152 * 4;  // decoded bytes of one stereo Layer III frame

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

// The 10-minute stream when no input directory is given: made here with sox and lame.
std::vector<uint8_t> makeTenMinutes() {
    std::string dir = "/tmp/rux-bench-input";
    std::string mp3 = dir + "/ten_minutes_128k.mp3";
    std::vector<uint8_t> made = readFile(mp3);
    if (!made.empty()) return made;
    std::string command = "mkdir -p " + dir + " && sox -q -n -r 44100 -c 2 -b 16 " + dir +
                          "/ten_minutes.wav synth 600 pinknoise synth 600 sine mix 200-3000 gain -4 && "
                          "lame --quiet -t -b 128 " + dir + "/ten_minutes.wav " + mp3 + " && rm " + dir +
                          "/ten_minutes.wav";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "making the input failed (needs sox and lame): %s\n", command.c_str());
        std::exit(2);
    }
    return readFile(mp3);
}

// One of the inputs of RUX_BENCH_DIR, read once.
const std::vector<uint8_t>& inputFile(const char* name) {
    static std::map<std::string, std::vector<uint8_t>> files;
    auto found = files.find(name);
    if (found != files.end()) return found->second;
    std::vector<uint8_t> bytes;
    if (const char* dir = std::getenv("RUX_BENCH_DIR")) bytes = readFile(std::string(dir) + "/" + name);
    else if (std::string(name) == "ten.mp3") bytes = makeTenMinutes();
    if (bytes.empty()) {
        std::fprintf(stderr, "no input %s (set RUX_BENCH_DIR, see scripts/bench.sh)\n", name);
        std::exit(2);
    }
    return files.emplace(name, std::move(bytes)).first->second;
}

const char* streamOf(int64_t minutes) { return minutes == 1 ? "one.mp3" : minutes == 60 ? "sixty.mp3" : "ten.mp3"; }
const std::vector<uint8_t>& input() { return inputFile("ten.mp3"); }

const vorahost::Plugin& plugin() {
    static std::unique_ptr<vorahost::Plugin> linked = vorahost::Plugin::linked(
        {&DllGetClassInfo, &DllGetClassForm, &DllGetInterface, &DllCanUnloadNow, &DllGetClassObject});
    return *linked;
}

// The output offset of the last second of `minutes` of sound.
uint32_t lastSecondOffset(int64_t minutes) { return static_cast<uint32_t>((minutes * 60 - 1) * kRate * 4); }

// Argument: the minutes of sound.
void BM_PluginSeekLastSecond(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = inputFile(streamOf(state.range(0)));
    vorahost::Host host;
    host.registerPlugin(plugin());
    Ref<IVoraUnknown> instance = host.createInstance(plugin(), kClassId_CRUXdcmp);
    Ref<IVoraSoundDecompress> decompress = vorahost::queryInstance<IVoraSoundDecompress>(instance.get());
    Ref<vorahost::MemoryStream> stream = vorahost::makeHostObject<vorahost::MemoryStream>(bytes);
    stream->openRaw(0, 2);
    decompress->Start(nullptr, stream.get(), nullptr, nullptr);
    for (auto _ : state) {
        uint32_t remainder = 0;
        Status status = decompress->Seek(lastSecondOffset(state.range(0)), stream.get(), nullptr, &remainder);
        if (status != 0) state.SkipWithError("Seek failed");
        benchmark::DoNotOptimize(remainder);
    }
    decompress->Stop(stream.get(), nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Argument: the minutes of sound.
void BM_PlainReads4096(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = inputFile(streamOf(state.range(0)));
    Ref<vorahost::MemoryStream> stream = vorahost::makeHostObject<vorahost::MemoryStream>(bytes);
    stream->openRaw(0, 2);
    uint8_t buffer[4096];
    for (auto _ : state) {
        stream->SetPosition(0);
        uint32_t got = 0;
        uint64_t sum = 0;
        while (stream->Read(buffer, sizeof buffer, &got) == 0 && got != 0) sum += buffer[got - 1];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

ptrdiff_t memoryRead(void* handle, void* buffer, size_t count) {
    auto* m = static_cast<MemoryReader*>(handle);
    size_t n = std::min(count, m->bytes->size() - m->position);
    std::memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    return static_cast<ptrdiff_t>(n);
}

off_t memorySeek(void* handle, off_t offset, int whence) {
    auto* m = static_cast<MemoryReader*>(handle);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(m->position)
                                                              : static_cast<off_t>(m->bytes->size());
    off_t to = base + offset;
    if (to < 0 || to > static_cast<off_t>(m->bytes->size())) return -1;
    m->position = static_cast<size_t>(to);
    return to;
}

void BM_Mpg123ScanAndSeek(benchmark::State& state) {
    mpg123_init();
    for (auto _ : state) {
        MemoryReader reader{&input(), 0};
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_replace_reader_handle(handle, memoryRead, memorySeek, nullptr);
        mpg123_open_handle(handle, &reader);
        if (mpg123_scan(handle) != MPG123_OK) state.SkipWithError("mpg123_scan failed");
        off_t at = mpg123_seek(handle, static_cast<off_t>((kSeconds - 1) * kRate), SEEK_SET);
        if (at != static_cast<off_t>((kSeconds - 1) * kRate)) state.SkipWithError("mpg123_seek missed");
        benchmark::DoNotOptimize(at);
        mpg123_close(handle);
        mpg123_delete(handle);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input().size()));
}

// The host's decompressing stream over the same bytes.
struct Decompressing {
    vorahost::Host host;
    Ref<vorahost::MemoryStream> source;
    Ref<IVoraByteStream> stream;
    uint32_t end = 0;
    Decompressing() {
        host.registerPlugin(plugin());
        source = vorahost::makeHostObject<vorahost::MemoryStream>(input());
        source->openRaw(0, 2);
        SoundFormatRecord record;
        std::memset(&record, 0, sizeof record);
        record.dataLength = static_cast<int32_t>(input().size());
        record.frameCount = static_cast<int32_t>(kSeconds * kRate);
        record.frameRate = kRate;
        record.compressorId = kSampleType_RUX;
        record.sampleType = kSampleType_RUX;
        record.bytesPerSample = 2;
        record.channelCount = 2;
        record.bytesPerFrame = 4;
        record.compressorData.rux.compressedLength = record.dataLength;
        Ref<IVoraSoundServices> services;
        host.callback()->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid, services.putVoid());
        services->NewDecompressStream(&record.compressorId, &record, source.get(), 0, &record, stream.put());
        stream->Open(0, 2);
        stream->GetEnd(&end);
    }
    uint64_t read(uint32_t from, uint32_t count) {
        std::vector<uint8_t> buffer(65536);
        stream->SetPosition(from);
        uint64_t total = 0, sum = 0;
        while (total < count) {
            uint32_t got = 0;
            if (stream->Read(buffer.data(), static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), count - total)),
                             &got) != 0 || got == 0)
                break;
            total += got;
            sum += buffer[got - 1];
        }
        benchmark::DoNotOptimize(sum);
        return total;
    }
};

void BM_SeekThenDecodeLast10s(benchmark::State& state) {
    Decompressing d;
    const uint32_t tenSeconds = 10 * kRate * 4;
    for (auto _ : state) {
        d.read(0, kFrameBytes);  // somewhere else first, so that every iteration seeks
        if (d.read(d.end - tenSeconds, tenSeconds) != tenSeconds) state.SkipWithError("short read");
    }
}

void BM_DecodeWholeStream(benchmark::State& state) {
    Decompressing d;
    for (auto _ : state) {
        if (d.read(0, d.end) != d.end) state.SkipWithError("short read");
    }
}

constexpr uint32_t kBlockSize = 65536;

// The stream reader's copy of uncompressed data into a blocks receptor that lends 64 KiB blocks
// and hands each filled one to a sink that only looks at it.
void BM_CopyBlocks(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = inputFile("samples.raw");
    vorahost::Host host;
    Ref<IVoraUnknown> agent = host.createInstance(plugin(), kClassId_RUXAgent);
    Ref<IVoraStreamReader> reader = vorahost::queryInstance<IVoraStreamReader>(agent.get());
    Ref<vorahost::SoundBlocksReceptor> receptor = vorahost::makeHostObject<vorahost::SoundBlocksReceptor>();
    receptor->setBlockSize(kBlockSize);
    uint64_t sum = 0;
    receptor->setDataSink([&sum](const uint8_t* block, uint32_t count) {
        sum += block[count - 1];
        return kVoraStatus_Ok;
    });
    Ref<vorahost::MemoryStream> stream = vorahost::makeHostObject<vorahost::MemoryStream>(bytes);
    stream->openRaw(0, 2);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (auto _ : state) {
        stream->seekRaw(0);
        if (reader->CopyBlocks(stream.get(), receptor->as<IVoraReceptorSoundBlocks>(), size) != 0)
            state.SkipWithError("CopyBlocks failed");
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The same bytes copied in the same 64 KiB pieces into one buffer.
void BM_PlainCopy(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = inputFile("samples.raw");
    std::vector<uint8_t> block(kBlockSize);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += kBlockSize) {
            const size_t count = std::min<size_t>(kBlockSize, bytes.size() - at);
            std::memcpy(block.data(), bytes.data() + at, count);
            sum += block[count - 1];
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_PluginSeekLastSecond)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReads4096)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123ScanAndSeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekThenDecodeLast10s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWholeStream)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
