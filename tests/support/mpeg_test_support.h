// Helpers of the decompressor and codec tests: synthetic MPEG audio frames built from header
// fields, a fake companion decoder for builds without codecs, a stream that makes up a very long
// run of frames without holding it, and real streams made at test time by the lame, ffmpeg and
// sox command-line tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/host.h"
#include "host/host_object.h"
#include "host/mpeg/data_judgement.h"
#include "host/test_streams.h"
#include "platform/host_sound.h"

namespace ruxtest {

// --- synthetic frames

struct HeaderFields {
    int mpegBits = 3;  // the two bits after the sync: 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5, 1 (2.5 with ID 1)
    int layerCode = 1; // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    int protection = 1;
    int bitrateIndex = 9;
    int sampleRateIndex = 0;
    int padding = 0;
    int mode = 0;
};
// The 32 header bits, and the four header bytes (through the host's header table,
// host/mpeg/mpeg_header.h).
uint32_t headerBits(const HeaderFields& fields);
std::vector<uint8_t> headerBytes(const HeaderFields& fields);
// A frame: its header, then zeros up to `length` bytes.
std::vector<uint8_t> frameBytes(const HeaderFields& fields, uint32_t length);
// `count` frames of `length` bytes each.
std::vector<uint8_t> frameRun(const HeaderFields& fields, uint32_t length, int count);
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes);

// The notes of a judgement of MPEG data, by the names of its fields, in the judgement's order:
// "channelModeChanges", "channelsDiffer", "rateDiffers", "filled", "framesNotDecoded", "silentEnd".
std::vector<std::string> judgementNotes(const vorahost::MpegDataJudgement& judgement);

// A memory stream over bytes, opened for reading.
Ref<vorahost::ShapedMemoryStream> openMemoryStream(std::vector<uint8_t> bytes);

// --- a stream of frames made up on the fly: `frameLength`-byte frames whose first four bytes are
// `header`, `size` bytes in all, nothing held in memory.
class GeneratedFrameStream final : public vorahost::ByteStream {
public:
    GeneratedFrameStream(std::vector<uint8_t> header, uint32_t frameLength, uint32_t size);
    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override;

private:
    std::vector<uint8_t> header_;
    uint32_t frameLength_;
    uint32_t size_;
    uint64_t position_ = 0;
};

// --- a sound of any length from a short one: `prefix` (a RUX header, say), then `stretch`
// repeated up to `size` bytes in all, nothing more held. Frames of a stretch whose first frame takes no main data from before it, and whose frame
// count is a multiple of 16 (the decoder's synthesis phase comes round), decode the same in every
// repetition after the first: what a long sound's decode must give is known without decoding it.
class RepeatingStream final : public vorahost::ByteStream {
public:
    RepeatingStream(std::vector<uint8_t> stretch, uint64_t size, std::vector<uint8_t> prefix = {});
    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override;

private:
    std::vector<uint8_t> prefix_;
    std::vector<uint8_t> stretch_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// Such a stretch: the first `frames` frames (a multiple of 16) of a stereo stream that lame makes
// at 48 kHz and 32 kbit/s (96 bytes a frame, 1152 samples), without an Info frame. Empty, with
// the test failed, when the tools are missing or the stream is not as expected.
std::vector<uint8_t> repeatableStretch(int frames);

// --- a fake companion decoder (the builds without codecs have no real one). Its operations are
// logged and can be made to fail like every host operation; Process answers EndOfData.
class FakeAudioDecoder final : public vorahost::HostObject<FakeAudioDecoder, IVoraAudioDecoder> {
public:
    FakeAudioDecoder() : HostObject("fake audio decoder") {}
    Status Start(IVoraByteStream* stream, const Guid* inputId, void* context) noexcept override;
    Status Process(void* buffer, uint32_t* bytes) noexcept override;
    Status Stop(IVoraByteStream* stream, void* context) noexcept override;
    Status Idle() noexcept override;

    // Where the stream stood at each Start.
    static std::vector<uint32_t>& startPositions();
};
// Replaces the host's decoder class (if any) by FakeAudioDecoder.
void useFakeDecoder(vorahost::Host& host);

// --- real streams made by the command-line tools

// Fails the current test (with the missing tool's name) unless every tool is on PATH.
bool requireTools(const std::vector<std::string>& tools);
// Runs a shell command; false (and the output in *output) when it exits non-zero.
bool runCommand(const std::string& command, std::string* output = nullptr);
// A fresh directory for this test program, removed at exit.
const std::string& testTempDir();
std::vector<uint8_t> readFileBytes(const std::string& path);

struct RealStream {
    std::string name;     // "mpeg1_l3_cbr128_stereo"
    std::string path;
    std::vector<uint8_t> bytes;
    bool infoFrame;       // the tool wrote a Xing/Info frame first
    int layer, channels;
    bool mpeg1;
};
// The table of generated streams (made once per program: sox signal, then lame or ffmpeg).
// Empty, with the test failed, when a tool is missing or fails.
const std::vector<RealStream>& realStreams();

struct ProbePacket {
    uint32_t position;
    uint32_t size;
};
// ffprobe -show_packets of the file's audio stream.
std::vector<ProbePacket> probePackets(const std::string& path);

}  // namespace ruxtest
