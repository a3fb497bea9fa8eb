#include "tests/support/mpeg_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/host_status.h"
#include "host/mpeg/mpeg_header.h"
#include "host/mpeg/frame_index.h"
#include "platform/ids.h"

namespace ruxtest {

uint32_t headerBits(const HeaderFields& f) {
    // The values are passed by position, so their order has to match what the host's function
    // takes.
    return vorahost::mpegHeaderBits(
        {f.mpegBits, f.layerCode, f.protection, f.bitrateIndex, f.sampleRateIndex, f.padding, f.mode});
}

std::vector<uint8_t> headerBytes(const HeaderFields& fields) {
    const uint32_t bits = headerBits(fields);
    // Most significant byte first, as MPEG headers are stored: 0xFFFB9000 gives FF FB 90 00.
    return {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits)};
}

std::vector<uint8_t> frameBytes(const HeaderFields& fields, uint32_t length) {
    std::vector<uint8_t> frame = headerBytes(fields);
    // The header is never cut: a length below 4 still gives a frame of 4 bytes.
    frame.resize(std::max<uint32_t>(length, 4), 0);
    return frame;
}

std::vector<uint8_t> frameRun(const HeaderFields& fields, uint32_t length, int count) {
    std::vector<uint8_t> run;
    for (int i = 0; i < count; ++i) append(run, frameBytes(fields, length));
    return run;
}

// The two arguments must be different vectors, since insert may not take a range from the vector
// it grows.
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// An empty list means that the judgement has nothing to note, so a test can compare the whole list
// at once.
std::vector<std::string> judgementNotes(const vorahost::MpegDataJudgement& j) {
    std::vector<std::string> notes;
    if (j.channelModeChanges) notes.push_back("channelModeChanges");
    if (j.channelsDiffer) notes.push_back("channelsDiffer");
    if (j.rateDiffers) notes.push_back("rateDiffers");
    if (!j.filled.empty()) notes.push_back("filled");
    if (j.framesNotDecoded != 0) notes.push_back("framesNotDecoded");
    if (j.silentEnd) notes.push_back("silentEnd");
    return notes;
}

Ref<vorahost::ShapedMemoryStream> openMemoryStream(std::vector<uint8_t> bytes) {
    Ref<vorahost::ShapedMemoryStream> stream = vorahost::makeHostObject<vorahost::ShapedMemoryStream>(std::move(bytes));
    // A failed open marks the test as failed but does not stop it; the stream is returned either
    // way.
    EXPECT_EQ(stream->openRaw(0, 2), 0);
    return stream;
}

// --- GeneratedFrameStream

GeneratedFrameStream::GeneratedFrameStream(std::vector<uint8_t> header, uint32_t frameLength, uint32_t size)
    : ByteStream("generated frame stream"), header_(std::move(header)), frameLength_(frameLength), size_(size) {}

// Fills the buffer with zeros, then writes over them those header bytes that fall inside the
// window being read. frameLength_ must not be zero, as it divides the position.
Status GeneratedFrameStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    // A seek may have gone past the end; leaving here keeps size_ - position_ below from wrapping
    // round.
    if (position_ >= size_) return kVoraStatus_EndOfData;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, n);
    // Header bytes that fall inside [position_, position_ + n).
    uint64_t first = position_ / frameLength_;
    // With frames of 100 bytes, a read of 10 bytes at position 98 starts at frame 0, whose header
    // lies before the window. Frame 1 has its header at 100 to 103, which lands in out[2] to
    // out[5], and frame 2 at 200 ends the loop. The products are 64-bit, so they do not overflow
    // near 4 GB.
    for (uint64_t frame = first; frame * frameLength_ < static_cast<uint64_t>(position_) + n; ++frame) {
        for (uint32_t i = 0; i < header_.size(); ++i) {
            uint64_t at = frame * frameLength_ + i;
            if (at >= position_ && at < static_cast<uint64_t>(position_) + n) out[at - position_] = header_[i];
        }
    }
    position_ += n;
    *got = n;
    return kVoraStatus_Ok;
}

// Takes any position, even one past the end; the next read then answers EndOfData.
Status GeneratedFrameStream::seekRaw(uint64_t position) {
    position_ = position;
    return kVoraStatus_Ok;
}

Status GeneratedFrameStream::endRaw(uint64_t* end) {
    *end = size_;
    return kVoraStatus_Ok;
}

// --- RepeatingStream

RepeatingStream::RepeatingStream(std::vector<uint8_t> stretch, uint64_t size, std::vector<uint8_t> prefix)
    : ByteStream("repeating stream"), prefix_(std::move(prefix)), stretch_(std::move(stretch)), size_(size) {}

Status RepeatingStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    // The test for an empty stretch also protects the remainder below from a division by zero.
    if (position_ >= size_ || stretch_.empty()) return kVoraStatus_EndOfData;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    // Copies piece by piece, each ending where the prefix or one repetition of the stretch ends.
    // With a prefix of 10 bytes and a stretch of 100, a read of 20 bytes at position 105 takes 5
    // bytes from offset 95, then 15 from offset 0. Since at is always below from.size(), each
    // piece has at least one byte and the loop ends.
    while (*got < n) {
        const uint64_t position = position_ + *got;
        const bool inPrefix = position < prefix_.size();
        const std::vector<uint8_t>& from = inPrefix ? prefix_ : stretch_;
        const size_t at = static_cast<size_t>(inPrefix ? position : (position - prefix_.size()) % stretch_.size());
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n - *got, from.size() - at));
        std::memcpy(out + *got, from.data() + at, piece);
        *got += piece;
    }
    position_ += n;
    return kVoraStatus_Ok;
}

Status RepeatingStream::seekRaw(uint64_t position) {
    position_ = position;
    return kVoraStatus_Ok;
}

Status RepeatingStream::endRaw(uint64_t* end) {
    *end = size_;
    return kVoraStatus_Ok;
}

std::vector<uint8_t> repeatableStretch(int frames) {
    if (!requireTools({"sox", "lame"})) return {};
    const std::string wav = testTempDir() + "/stretch.wav", mp3 = testTempDir() + "/stretch.mp3";
    std::string output;
    // Two seconds at 48 kHz are about 83 frames of 1152 samples, which limits how many frames a
    // caller can ask for.
    if (!runCommand("sox -q -n -r 48000 -c 2 -b 16 '" + wav + "' synth 2 sine 300 sine 1200 gain -6 && lame --quiet -t -b 32 -m j --resample 48 '" +
                        wav + "' '" + mp3 + "'",
                    &output)) {
        ADD_FAILURE() << output;
        return {};
    }
    const std::vector<uint8_t> bytes = readFileBytes(mp3);
    const vorahost::MpegFrameIndex index = vorahost::MpegFrameIndex::build(bytes.data(), bytes.size());
    // The count must be greater than frames, not equal, because the cut below needs the position
    // of the frame that follows the stretch. It is tested before frame(0) is read, so an empty
    // index is never asked for a frame. 4608 is 1152 samples of 2 channels at 2 bytes each, and 96
    // is 144 * 32000 / 48000.
    if (frames % 16 != 0 || index.frameCount() <= static_cast<size_t>(frames) || index.frame(0).mainDataBegin != 0 ||
        index.outputBytesPerFrame() != 4608 || index.frame(0).length != 96) {
        ADD_FAILURE() << "lame's stream is not one to repeat: " << index.frameCount() << " frames";
        return {};
    }
    return {bytes.begin(), bytes.begin() + index.frame(static_cast<size_t>(frames)).position};
}

// --- FakeAudioDecoder

std::vector<uint32_t>& FakeAudioDecoder::startPositions() {
    // One list shared by all fake decoders, since a test may have no access to the decoder that
    // the host creates.
    static std::vector<uint32_t> positions;
    return positions;
}

Status FakeAudioDecoder::Start(IVoraByteStream* stream, const Guid* inputId, void*) noexcept {
    // A status other than Ok from enter ends the call before the arguments are looked at, so such
    // a Start leaves no entry in startPositions.
    Status status = vorahost::instrument().enter("IVoraAudioDecoder::Start", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    if (inputId == nullptr || *inputId != kDecoderInputId) return vorahost::kHostStatus_BadArgument;
    vorahost::ByteStream* own = vorahost::ByteStream::from(stream);
    // UINT32_MAX marks a stream that is not one of the host's own, whose position cannot be read
    // this way.
    startPositions().push_back(own ? static_cast<uint32_t>(own->positionRaw()) : UINT32_MAX);
    return vorahost::instrument().answer(kVoraStatus_Ok);
}

Status FakeAudioDecoder::Process(void*, uint32_t* bytes) noexcept {
    Status status = vorahost::instrument().enter("IVoraAudioDecoder::Process", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    // No bytes are reported along with EndOfData, so a caller that adds up the counts gets zero.
    if (bytes) *bytes = 0;
    return kVoraStatus_EndOfData;
}

Status FakeAudioDecoder::Stop(IVoraByteStream*, void*) noexcept {
    return vorahost::instrument().answer(vorahost::instrument().enter("IVoraAudioDecoder::Stop", [&] { return label(); }));
}

Status FakeAudioDecoder::Idle() noexcept {
    return vorahost::instrument().answer(vorahost::instrument().enter("IVoraAudioDecoder::Idle", [&] { return label(); }));
}

void useFakeDecoder(vorahost::Host& host) {
    // Forgets the starts recorded by earlier tests, so the list holds only those made from here
    // on.
    FakeAudioDecoder::startPositions().clear();
    host.registerClass(kClassId_AudioDecoder, [](vorahost::Host&, const Guid& interfaceId, void** object) -> Status {
        // Only the decoder interface is served; for another one *object is left untouched.
        if (interfaceId != IVoraAudioDecoder::iid) return kVoraStatus_NoInterface;
        *object = vorahost::makeHostObject<FakeAudioDecoder>().detach()->as<IVoraAudioDecoder>();
        return kVoraStatus_Ok;
    });
}

// --- the command-line tools

bool runCommand(const std::string& command, std::string* output) {
    // The redirection is added at the end of the text, so in a chain joined by && it applies to
    // the last command.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    // pclose comes after the pipe has been read to its end, so the command is not cut off while it
    // still writes. It gives the wait status, which is 0 only for a normal exit with code 0.
    int status = pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

bool requireTools(const std::vector<std::string>& tools) {
    // Goes on after a missing tool, so that one run names all of them. ADD_FAILURE does not leave
    // the test, hence the result for the caller to act on.
    bool all = true;
    for (const std::string& tool : tools) {
        if (!runCommand("command -v " + tool)) {
            ADD_FAILURE() << "the command-line tool '" << tool
                          << "' is missing: install it (scripts/install-deps.sh) to run this test";
            all = false;
        }
    }
    return all;
}

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal. If it fails, path stays empty.
        char pattern[] = "/tmp/rux-tests-XXXXXX";
        if (char* made = mkdtemp(pattern)) path = made;
    }
    ~TempDir() {
        if (!path.empty()) runCommand("rm -rf '" + path + "'");
    }
};

}  // namespace

const std::string& testTempDir() {
    // Made at the first call and removed when statics are destroyed at a normal exit; files put
    // there stay available to later tests.
    static TempDir dir;
    return dir.path;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty file.
    if (file == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

namespace {

// One row of the table below: the signal to make, the command that encodes it, and what the result
// is expected to be. infoFrame is checked against the bytes that the tool really wrote.
struct StreamRecipe {
    const char* name;
    int rate, channels;
    const char* encode;  // %s = input wav, %o = output file
    bool infoFrame;
    int layer;
    bool mpeg1;
};

// A signal with content in every band: pink noise under a tone that sweeps and beats.
std::string makeSignal(int rate, int channels, const std::string& dir) {
    // The name depends only on rate and channels, so recipes that agree in both, such as the ones
    // at 44100 Hz in stereo, write the same file again.
    std::string path = dir + "/signal_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    std::string command = "sox -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" +
                          path + "' synth 6 pinknoise synth 6 sine mix 200-3000 synth 6 sine amod 3 60 gain -4";
    std::string output;
    if (!runCommand(command, &output)) {
        ADD_FAILURE() << "sox failed: " << command << "\n" << output;
        return "";
    }
    return path;
}

std::string substitute(std::string text, const std::string& input, const std::string& output) {
    // Replaces until no mark is left, so the input path must not contain "%s" itself, or the loop
    // would not end. The paths are put in single quotes for the shell and must not contain one.
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, "'" + input + "'");
    for (size_t at; (at = text.find("%o")) != std::string::npos;) text.replace(at, 2, "'" + output + "'");
    return text;
}

std::vector<RealStream> makeRealStreams() {
    std::vector<RealStream> streams;
    if (!requireTools({"sox", "lame", "ffmpeg", "ffprobe"})) return streams;
    const std::string& dir = testTempDir();
    if (dir.empty()) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return streams;
    }
    static const StreamRecipe recipes[] = {
        {"mpeg1_l3_cbr128_stereo", 44100, 2, "lame --quiet -b 128 %s %o", true, 3, true},
        {"mpeg1_l3_cbr128_no_info_frame", 44100, 2, "lame --quiet -t -b 128 %s %o", false, 3, true},
        {"mpeg1_l3_vbr_stereo", 44100, 2, "lame --quiet -V 2 %s %o", true, 3, true},
        {"mpeg1_l3_cbr64_mono_crc", 48000, 1, "lame --quiet -p -m m -b 64 %s %o", true, 3, true},
        // No Info frame: at 32 kbit/s and 32 kHz the tag does not fit in a frame.
        {"mpeg1_l3_cbr32_stereo_32k", 32000, 2, "lame --quiet -b 32 -m j --resample 32 %s %o", false, 3, true},
        {"mpeg2_l3_cbr24_mono", 24000, 1, "lame --quiet -b 24 --resample 24 %s %o", false, 3, false},
        {"mpeg2_l3_vbr_stereo_crc", 22050, 2, "lame --quiet -p -V 5 --resample 22.05 %s %o", true, 3, false},
        {"mpeg25_l3_cbr8_mono", 8000, 1, "lame --quiet -b 8 --resample 8 %s %o", false, 3, false},
        {"mpeg25_l3_vbr_stereo", 11025, 2, "lame --quiet -V 4 --resample 11.025 %s %o", true, 3, false},
        {"mpeg1_l2_ffmpeg_stereo", 44100, 2, "ffmpeg -nostdin -loglevel error -y -i %s -c:a mp2 -b:a 192k -f mp2 %o",
         false, 2, true},
        {"mpeg2_l2_ffmpeg_mono", 24000, 1, "ffmpeg -nostdin -loglevel error -y -i %s -c:a mp2 -b:a 64k -f mp2 %o",
         false, 2, false},
    };
    // All or nothing: one recipe that fails empties the whole result, so tests never run on a
    // shortened table.
    for (const StreamRecipe& recipe : recipes) {
        std::string input = makeSignal(recipe.rate, recipe.channels, dir);
        if (input.empty()) return {};
        std::string output = dir + "/" + recipe.name + (recipe.layer == 2 ? ".mp2" : ".mp3");
        std::string command = substitute(recipe.encode, input, output), text;
        if (!runCommand(command, &text)) {
            ADD_FAILURE() << "encoding failed: " << command << "\n" << text;
            return {};
        }
        RealStream stream{recipe.name, output, readFileBytes(output), recipe.infoFrame, recipe.layer,
                          recipe.channels, recipe.mpeg1};
        if (stream.bytes.empty()) {
            ADD_FAILURE() << "no output from: " << command;
            return {};
        }
        // lame writes its Xing/Info frame only where the tag fits in a frame (not at 32 kbit/s
        // and 32 kHz, nor at 24 kbit/s and 24 kHz): look at the bytes after the first header.
        stream.infoFrame = false;
        // Tries offsets 4 to 44, which include 36, where the tag stands in an MPEG-1 stereo frame
        // after 4 header bytes and 32 bytes of side information. The bound also keeps the
        // comparison inside a very short file.
        for (size_t at = 4; at + 4 <= std::min<size_t>(stream.bytes.size(), 48); ++at)
            if (std::memcmp(&stream.bytes[at], "Xing", 4) == 0 || std::memcmp(&stream.bytes[at], "Info", 4) == 0)
                stream.infoFrame = true;
        if (stream.infoFrame != recipe.infoFrame) {
            ADD_FAILURE() << recipe.name << ": the Info frame is " << (stream.infoFrame ? "there" : "missing");
            return {};
        }
        streams.push_back(std::move(stream));
    }
    return streams;
}

}  // namespace

const std::vector<RealStream>& realStreams() {
    // A failed attempt is cached too and not repeated. The check below then fails each later test
    // that asks for the streams, not just the first.
    static std::vector<RealStream> streams = makeRealStreams();
    if (streams.empty()) ADD_FAILURE() << "no real streams: see the failures above";
    return streams;
}

std::vector<ProbePacket> probePackets(const std::string& path) {
    std::vector<ProbePacket> packets;
    std::string output;
    std::string command = "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of compact=p=0 '" + path + "'";
    if (!runCommand(command, &output)) {
        ADD_FAILURE() << "ffprobe failed: " << command << "\n" << output;
        return packets;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long size = 0, pos = 0;
        // ffprobe prints size before pos whatever order the command asks for. A line
        // "size=417|pos=1044" becomes {1044, 417}; a line without both numbers, such as one with
        // pos=N/A, is skipped.
        if (std::sscanf(line.c_str(), "size=%lu|pos=%lu", &size, &pos) == 2)
            packets.push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(size)});
    }
    return packets;
}

}  // namespace ruxtest
