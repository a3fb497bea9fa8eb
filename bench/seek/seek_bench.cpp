// Seek speed and blocks delivery, each raced against a peer in the same iterations, the two
// alternating (scripts/bench.sh prints each ratio with its range over the repetitions):
//   - the plug-in's Seek to the last second of a sound held in a memory stream (1, 10 and 60
//     minutes of 44.1 kHz stereo at 128 kbit/s; 10 minutes of 22.05 kHz mono at 64 kbit/s),
//     against reading the same bytes through the same kind of stream in 4096-byte reads;
//   - the stream calls of that Seek replayed with nothing between them, against the same reads:
//     the floor that the module's host calls set;
//   - the Seek of 10 minutes against libmpg123's own mpg123_scan and mpg123_seek to the same
//     sample over the same bytes in memory;
//   - the stream reader's CopyBlocks of a minute of uncompressed samples from a memory stream
//     into a host blocks receptor (64 KiB blocks), against a plain copy of the same bytes in the
//     same pieces;
//   - (not raced) the host's decompressing stream decoding the last 10 seconds after a seek, and
//     decoding the whole 10-minute stream.
// The inputs come from RUX_BENCH_DIR, made there by scripts/bench.sh with sox and lame:
// one.mp3, ten.mp3, sixty.mp3, mono22.mp3, samples.raw.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/host.h"
#include "host/test_instrument.h"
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

// One of the inputs of RUX_BENCH_DIR, read once.
const std::vector<uint8_t>& inputFile(const char* name) {
    static std::map<std::string, std::vector<uint8_t>> files;
    auto found = files.find(name);
    if (found != files.end()) return found->second;
    std::vector<uint8_t> bytes;
    if (const char* dir = std::getenv("RUX_BENCH_DIR")) bytes = readFile(std::string(dir) + "/" + name);
    if (bytes.empty()) {
        std::fprintf(stderr, "no input %s (set RUX_BENCH_DIR, see scripts/bench.sh)\n", name);
        std::exit(2);
    }
    return files.emplace(name, std::move(bytes)).first->second;
}

const std::vector<uint8_t>& input() { return inputFile("ten.mp3"); }

const vorahost::Plugin& plugin() {
    static std::unique_ptr<vorahost::Plugin> linked = vorahost::Plugin::linked(
        {&DllGetClassInfo, &DllGetClassForm, &DllGetInterface, &DllCanUnloadNow, &DllGetClassObject});
    return *linked;
}

// --- interleaved pairs

// Runs `ours` and `peer` in turn in every iteration, the one that goes first alternating, and
// times each: both meet the same machine, whatever else it is doing at the time. Reports each
// one's mean time in milliseconds and their ratio as counters (ours_ms, peer_ms, ratio); the
// repetitions of a run give the range (scripts/bench.sh prints it).
template <class Ours, class Peer>
void racePair(benchmark::State& state, Ours&& ours, Peer&& peer) {
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto& work) {
        const Clock::time_point start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double oursSeconds = 0, peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (oursFirst) {
            a = timed(ours);
            b = timed(peer);
        } else {
            b = timed(peer);
            a = timed(ours);
        }
        oursFirst = !oursFirst;
        oursSeconds += a;
        peerSeconds += b;
        state.SetIterationTime(a + b);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1e3 * oursSeconds / iterations;
    state.counters["peer_ms"] = 1e3 * peerSeconds / iterations;
    state.counters["ratio"] = oursSeconds / peerSeconds;
}

// A sound of the inputs: its file and what the seek to its last second needs.
struct Sound {
    const char* file;
    uint32_t seconds;
    uint32_t rate;
    uint32_t channels;
    // The sample frame and the decoder's output offset (2 bytes per sample and channel) of the
    // last second.
    uint32_t lastSecondFrame() const { return (seconds - 1) * rate; }
    uint32_t lastSecondOffset() const { return lastSecondFrame() * 2 * channels; }
};
const Sound kOneMinute{"one.mp3", 60, 44100, 2};
const Sound kTenMinutes{"ten.mp3", 600, 44100, 2};
const Sound kSixtyMinutes{"sixty.mp3", 3600, 44100, 2};
const Sound kTenMinutesMono22k{"mono22.mp3", 600, 22050, 1};

// The plug-in's decompressor, started on a memory stream over a sound's bytes.
struct PluginSeek {
    vorahost::Host host;
    Ref<IVoraSoundDecompress> decompress;
    Ref<vorahost::MemoryStream> stream;
    uint32_t offset;
    explicit PluginSeek(const Sound& sound) : offset(sound.lastSecondOffset()) {
        host.registerPlugin(plugin());
        Ref<IVoraUnknown> instance = host.createInstance(plugin(), kClassId_CRUXdcmp);
        decompress = vorahost::queryInstance<IVoraSoundDecompress>(instance.get());
        stream = vorahost::makeHostObject<vorahost::MemoryStream>(inputFile(sound.file));
        stream->openRaw(0, 2);
        decompress->Start(nullptr, stream.get(), nullptr, nullptr);
    }
    ~PluginSeek() { decompress->Stop(stream.get(), nullptr); }
    bool seek() {
        uint32_t remainder = 0;
        Status status = decompress->Seek(offset, stream.get(), nullptr, &remainder);
        benchmark::DoNotOptimize(remainder);
        return status == kVoraStatus_Ok;
    }
};

// The same bytes in plain 4096-byte reads through a stream of the same kind.
struct PlainReads {
    Ref<vorahost::MemoryStream> stream;
    explicit PlainReads(const std::vector<uint8_t>& bytes) : stream(vorahost::makeHostObject<vorahost::MemoryStream>(bytes)) {
        stream->openRaw(0, 2);
    }
    void run() {
        uint8_t buffer[4096];
        stream->SetPosition(0);
        uint32_t got = 0;
        uint64_t sum = 0;
        while (stream->Read(buffer, sizeof buffer, &got) == 0 && got != 0) sum += buffer[got - 1];
        benchmark::DoNotOptimize(sum);
    }
};

// Seek to the last second of a sound, against plain reads of the same bytes.
void BM_SeekVsPlainReads(benchmark::State& state, const Sound& sound) {
    PluginSeek plugin(sound);
    PlainReads plain(inputFile(sound.file));
    racePair(state, [&] { if (!plugin.seek()) state.SkipWithError("Seek failed"); }, [&] { plain.run(); });
}

// The stream calls of one such Seek replayed on the same stream with nothing between them (what
// the host calls cost on their own, the floor under the Seek), against the plain reads.
void BM_SeekCallsReplayedVsPlainReads(benchmark::State& state, const Sound& sound) {
    PluginSeek plugin(sound);
    vorahost::instrument().clearLog();
    vorahost::instrument().setLogging(true);
    plugin.seek();
    vorahost::instrument().setLogging(false);
    struct Call {
        bool read;       // a Read, else a SetPosition
        uint32_t value;  // its count or position
    };
    std::vector<Call> calls;
    for (const vorahost::CallRecord& call : vorahost::instrument().calls()) {
        const bool read = call.operation == "IVoraByteStream::Read";
        if (!read && call.operation != "IVoraByteStream::SetPosition") continue;
        calls.push_back({read, static_cast<uint32_t>(std::stoul(call.detail.substr(call.detail.rfind(' ') + 1)))});
    }
    vorahost::instrument().clearLog();
    IVoraByteStream* stream = plugin.stream.get();
    PlainReads plain(inputFile(sound.file));
    racePair(state,
             [&] {
                 uint8_t buffer[4096];
                 uint64_t sum = 0;
                 for (const Call& call : calls) {
                     uint32_t got = 0;
                     if (!call.read) stream->SetPosition(call.value);
                     else if (stream->Read(buffer, call.value, &got) == 0 && got != 0) sum += buffer[got - 1];
                 }
                 benchmark::DoNotOptimize(sum);
             },
             [&] { plain.run(); });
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

// Seek to the last second, against libmpg123's mpg123_scan and mpg123_seek to the same sample
// frame over the same bytes in memory. (The ratio is the peer's time over ours here: how many
// times faster the Seek is.)
void BM_SeekVsMpg123ScanAndSeek(benchmark::State& state, const Sound& sound) {
    mpg123_init();
    PluginSeek plugin(sound);
    const std::vector<uint8_t>& bytes = inputFile(sound.file);
    const off_t target = static_cast<off_t>(sound.lastSecondFrame());
    racePair(state, [&] { if (!plugin.seek()) state.SkipWithError("Seek failed"); },
             [&] {
                 MemoryReader reader{&bytes, 0};
                 mpg123_handle* handle = mpg123_new(nullptr, nullptr);
                 mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
                 mpg123_replace_reader_handle(handle, memoryRead, memorySeek, nullptr);
                 mpg123_open_handle(handle, &reader);
                 if (mpg123_scan(handle) != MPG123_OK) state.SkipWithError("mpg123_scan failed");
                 off_t at = mpg123_seek(handle, target, SEEK_SET);
                 if (at != target) state.SkipWithError("mpg123_seek missed");
                 benchmark::DoNotOptimize(at);
                 mpg123_close(handle);
                 mpg123_delete(handle);
             });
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

// The stream reader's copy of a minute of uncompressed samples into a blocks receptor that lends
// 64 KiB blocks and hands each filled one to a sink that only looks at it, against a plain copy
// of the same bytes in the same pieces into one buffer.
void BM_CopyBlocksVsPlainCopy(benchmark::State& state) {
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
    std::vector<uint8_t> block(kBlockSize);
    racePair(state,
             [&] {
                 stream->seekRaw(0);
                 if (reader->CopyBlocks(stream.get(), receptor->as<IVoraReceptorSoundBlocks>(), size) != 0)
                     state.SkipWithError("CopyBlocks failed");
             },
             [&] {
                 for (size_t at = 0; at < bytes.size(); at += kBlockSize) {
                     const size_t count = std::min<size_t>(kBlockSize, bytes.size() - at);
                     std::memcpy(block.data(), bytes.data() + at, count);
                     sum += block[count - 1];
                     benchmark::ClobberMemory();
                 }
             });
    benchmark::DoNotOptimize(sum);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SeekVsPlainReads, one_minute, kOneMinute)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekVsPlainReads, ten_minutes, kTenMinutes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekVsPlainReads, sixty_minutes, kSixtyMinutes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekVsPlainReads, ten_minutes_mono_22k, kTenMinutesMono22k)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekCallsReplayedVsPlainReads, ten_minutes, kTenMinutes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekCallsReplayedVsPlainReads, sixty_minutes, kSixtyMinutes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekCallsReplayedVsPlainReads, ten_minutes_mono_22k, kTenMinutesMono22k)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekVsMpg123ScanAndSeek, ten_minutes, kTenMinutes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBlocksVsPlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekThenDecodeLast10s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWholeStream)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
