// Seek speed: the plug-in's Seek to the last second of a 10-minute 128 kbit/s stereo stream held
// in a memory stream, against (a) reading the same bytes through the same stream in 4096-byte
// reads and (b) libmpg123's own mpg123_scan and mpg123_seek to the same sample over the same
// bytes in memory; and the host's decompressing stream decoding the last 10 seconds after a seek,
// against decoding the whole stream. The input is made at run time by sox and lame
// (RUX_BENCH_INPUT names a ready file instead). Run through bench/run-seek.sh for the ratios.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "frame/ids.h"
#include "host/byte_streams.h"
#include "host/host.h"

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

const std::vector<uint8_t>& input() {
    static std::vector<uint8_t> bytes = [] {
        if (const char* given = std::getenv("RUX_BENCH_INPUT")) return readFile(given);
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
    }();
    return bytes;
}

const vorahost::Plugin& plugin() {
    static std::unique_ptr<vorahost::Plugin> linked = vorahost::Plugin::linked(
        {&DllGetClassInfo, &DllGetClassForm, &DllGetInterface, &DllCanUnloadNow, &DllGetClassObject});
    return *linked;
}

// The output offset of the last second.
uint32_t lastSecondOffset() { return (kSeconds - 1) * kRate * 4; }

void BM_PluginSeekLastSecond(benchmark::State& state) {
    vorahost::Host host;
    host.registerPlugin(plugin());
    Ref<IVoraUnknown> instance = host.createInstance(plugin(), kClassId_CRUXdcmp);
    Ref<IVoraSoundDecompress> decompress = vorahost::queryInstance<IVoraSoundDecompress>(instance.get());
    Ref<vorahost::MemoryStream> stream = vorahost::makeHostObject<vorahost::MemoryStream>(input());
    stream->openRaw(0, 2);
    decompress->Start(nullptr, stream.get(), nullptr, nullptr);
    for (auto _ : state) {
        uint32_t remainder = 0;
        Status status = decompress->Seek(lastSecondOffset(), stream.get(), nullptr, &remainder);
        if (status != 0) state.SkipWithError("Seek failed");
        benchmark::DoNotOptimize(remainder);
    }
    decompress->Stop(stream.get(), nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input().size()));
}

void BM_PlainReads4096(benchmark::State& state) {
    Ref<vorahost::MemoryStream> stream = vorahost::makeHostObject<vorahost::MemoryStream>(input());
    stream->openRaw(0, 2);
    uint8_t buffer[4096];
    for (auto _ : state) {
        stream->SetPosition(0);
        uint32_t got = 0;
        uint64_t sum = 0;
        while (stream->Read(buffer, sizeof buffer, &got) == 0 && got != 0) sum += buffer[got - 1];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input().size()));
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

}  // namespace

BENCHMARK(BM_PluginSeekLastSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReads4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123ScanAndSeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekThenDecodeLast10s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWholeStream)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
