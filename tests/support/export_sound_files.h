// Sound files made at test time with the field's command-line tools (sox for the sound, our own
// chunks for the cue points that sox does not write), and the tools that check what an export
// made (ffprobe, mpg123). A missing tool fails the test with a message that names it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ruxtest {

// Whether `tool` is on PATH; a test asserts it, so that a machine without it fails loudly.
inline ::testing::AssertionResult toolAvailable(const std::string& tool) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << tool << " is needed by this test and is not on PATH "
                                         << "(install the Debian package that provides it)";
}

// The scratch folders this test program made, removed with what they hold as it exits (by the
// process that made them: a forked child that exits leaves them to its parent).
class MadeScratchFolders {
public:
    ~MadeScratchFolders() {
        for (const auto& [path, maker] : folders_)
            if (maker == getpid()) std::system(("rm -rf '" + path + "'").c_str());
    }
    void add(const std::string& path) { folders_.emplace_back(path, getpid()); }

private:
    std::vector<std::pair<std::string, pid_t>> folders_;
};

// A fresh folder for one test's files.
inline std::string scratchFolder() {
    static MadeScratchFolders made;
    std::string pattern = ::testing::TempDir() + "rux-export-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) return ::testing::TempDir();
    made.add(name.data());
    return std::string(name.data()) + "/";
}

// Runs a shell command; its standard output, and whether it exited with 0.
inline bool runCommand(const std::string& command, std::string* output = nullptr) {
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    const int status = pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A two-tone sound made by sox: `seconds` long, at `rate`, with `channels` and `bits` per
// sample, in the container that the path's extension names (.wav, .aiff, .flac).
inline bool makeTone(const std::string& path, int rate, int channels, int bits, double seconds) {
    const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                                std::to_string(bits) + " '" + path + "' synth " + std::to_string(seconds) +
                                " sine 440 sine 660 vol 0.5";
    return runCommand(command);
}

struct TestCue {
    uint32_t frame;
    std::string label;
    bool operator==(const TestCue& other) const { return frame == other.frame && label == other.label; }
};
inline std::ostream& operator<<(std::ostream& out, const TestCue& cue) {
    return out << cue.frame << " '" << cue.label << "'";
}

namespace detail {
inline void putLE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putBE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putBE16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void putTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
}  // namespace detail

// Appends a cue chunk and a LIST/adtl chunk of labl texts to a RIFF WAVE file, as sound editors
// write cue points, and mends the RIFF size.
inline bool addWavCues(const std::string& path, const std::vector<TestCue>& cues) {
    using namespace detail;
    std::vector<uint8_t> file = readBytes(path);
    if (file.size() < 12 || file.size() % 2 != 0) return false;
    std::vector<uint8_t> cue;
    putLE32(cue, static_cast<uint32_t>(cues.size()));
    for (size_t i = 0; i < cues.size(); ++i) {
        putLE32(cue, static_cast<uint32_t>(i + 1));  // id
        putLE32(cue, cues[i].frame);                 // play position
        putTag(cue, "data");
        putLE32(cue, 0);                             // chunk start
        putLE32(cue, 0);                             // block start
        putLE32(cue, cues[i].frame);                 // sample offset
    }
    putTag(file, "cue ");
    putLE32(file, static_cast<uint32_t>(cue.size()));
    file.insert(file.end(), cue.begin(), cue.end());
    std::vector<uint8_t> adtl;
    putTag(adtl, "adtl");
    for (size_t i = 0; i < cues.size(); ++i) {
        std::vector<uint8_t> labl;
        putLE32(labl, static_cast<uint32_t>(i + 1));
        labl.insert(labl.end(), cues[i].label.begin(), cues[i].label.end());
        labl.push_back(0);
        putTag(adtl, "labl");
        putLE32(adtl, static_cast<uint32_t>(labl.size()));
        adtl.insert(adtl.end(), labl.begin(), labl.end());
        if (labl.size() % 2 != 0) adtl.push_back(0);
    }
    putTag(file, "LIST");
    putLE32(file, static_cast<uint32_t>(adtl.size()));
    file.insert(file.end(), adtl.begin(), adtl.end());
    const uint32_t riffSize = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    writeBytes(path, file);
    return true;
}

// Appends a MARK chunk of named markers to an AIFF file and mends the FORM size.
inline bool addAiffMarkers(const std::string& path, const std::vector<TestCue>& cues) {
    using namespace detail;
    std::vector<uint8_t> file = readBytes(path);
    if (file.size() < 12 || file.size() % 2 != 0) return false;
    std::vector<uint8_t> mark;
    putBE16(mark, static_cast<uint16_t>(cues.size()));
    for (size_t i = 0; i < cues.size(); ++i) {
        putBE16(mark, static_cast<uint16_t>(i + 1));
        putBE32(mark, cues[i].frame);
        mark.push_back(static_cast<uint8_t>(cues[i].label.size()));
        mark.insert(mark.end(), cues[i].label.begin(), cues[i].label.end());
        if ((cues[i].label.size() + 1) % 2 != 0) mark.push_back(0);
    }
    putTag(file, "MARK");
    putBE32(file, static_cast<uint32_t>(mark.size()));
    file.insert(file.end(), mark.begin(), mark.end());
    const uint32_t formSize = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(formSize >> (8 * (3 - i)));
    writeBytes(path, file);
    return true;
}

// A WAV file of `dataBytes` of silent 16-bit samples that takes no room on the disk: a header,
// then a hole up to the length. Past 4 GiB the header is RF64's (a ds64 chunk with the 64-bit
// sizes), below it RIFF's; more than two channels are WAVE_FORMAT_EXTENSIBLE.
inline bool makeSparseWav(const std::string& path, uint16_t channels, uint32_t rate, uint64_t dataBytes) {
    using namespace detail;
    const bool rf64 = dataBytes > 0xFFFFFFF0u;
    const uint16_t block = static_cast<uint16_t>(channels * 2);
    std::vector<uint8_t> fmt;
    auto put16 = [&](uint16_t v) { fmt.push_back(static_cast<uint8_t>(v)), fmt.push_back(static_cast<uint8_t>(v >> 8)); };
    put16(0xFFFE);
    put16(channels);
    putLE32(fmt, rate);
    putLE32(fmt, rate * block);
    put16(block);
    put16(16);
    put16(22);
    put16(16);
    putLE32(fmt, 0);
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), pcm, pcm + 16);
    std::vector<uint8_t> header;
    putTag(header, rf64 ? "RF64" : "RIFF");
    const uint64_t riffSize = 4 + (rf64 ? 36 : 0) + 8 + fmt.size() + 8 + dataBytes;
    putLE32(header, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffSize));
    putTag(header, "WAVE");
    if (rf64) {
        putTag(header, "ds64");
        putLE32(header, 28);
        for (uint64_t v : {riffSize, dataBytes, dataBytes / block}) {
            putLE32(header, static_cast<uint32_t>(v));
            putLE32(header, static_cast<uint32_t>(v >> 32));
        }
        putLE32(header, 0);  // no table
    }
    putTag(header, "fmt ");
    putLE32(header, static_cast<uint32_t>(fmt.size()));
    header.insert(header.end(), fmt.begin(), fmt.end());
    putTag(header, "data");
    putLE32(header, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
    writeBytes(path, header);
    return truncate(path.c_str(), static_cast<off_t>(header.size() + dataBytes)) == 0;
}

// ffprobe's view of the first audio stream of a file: "key=value" lines.
inline std::string probeStream(const std::string& path) {
    std::string out;
    runCommand("ffprobe -v error -count_frames -select_streams a:0 -show_entries "
               "stream=codec_name,sample_rate,channels,bit_rate,nb_read_frames -of default=nw=1 '" + path + "'",
               &out);
    return out;
}

// The samples mpg123 decodes from an MPEG audio file: 16-bit, interleaved, host order.
inline std::vector<int16_t> decodeWithMpg123(const std::string& path) {
    std::string raw;
    if (!runCommand("mpg123 -q -s '" + path + "'", &raw)) return {};
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

}  // namespace ruxtest
