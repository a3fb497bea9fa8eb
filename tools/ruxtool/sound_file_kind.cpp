/*
 * Tells what a file is from its first 40 bytes: marks at fixed offsets name a container, and only
 * when none matches does soundFileKindOf try for MPEG audio. Each check opens and reads the file
 * afresh. A file that cannot be opened gives the same answer as one of unknown kind.
 */
#include "tools/ruxtool/sound_file_kind.h"

#include <cstdio>
#include <cstring>

#include "host/mpeg/mpeg_header.h"

namespace ruxtool {
namespace {

// The furthest mark sets this: four characters at offset 36 end at byte 40.
constexpr size_t kHeadBytes = 40;

// The file's first bytes (as many as it holds, up to kHeadBytes); nothing when it cannot be read.
size_t readHead(const std::string& path, unsigned char (&head)[kHeadBytes]) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got;
}

}  // namespace

std::string containerOf(const std::string& path) {
    unsigned char head[kHeadBytes] = {};
    const size_t got = readHead(path, head);
    auto at = [&](size_t offset, const char* mark) {
        // The length test comes first, so a short file matches no mark beyond its end: with 10
        // bytes read, "WAVE" at 8 needs 12 and fails.
        return got >= offset + std::strlen(mark) && std::memcmp(head + offset, mark, std::strlen(mark)) == 0;
    };
    if (at(0, "fLaC")) return "FLAC";
    if ((at(0, "RIFF") || at(0, "RIFX")) && at(8, "WAVE")) return "WAV";
    if (at(0, "RF64") || at(0, "BW64")) return "RF64";
    if (at(0, "riff")) return "W64";
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF";
    if (at(0, "caff")) return "CAF";
    if (at(0, ".snd")) return "AU";
    if (at(0, "OggS")) return "Ogg";
    if (at(36, "KWOB")) return "a RUX file";
    return "";
}

bool beginsAsMpegAudio(const std::string& path) {
    unsigned char head[kHeadBytes] = {};
    const size_t got = readHead(path, head);
    if (got >= 3 && std::memcmp(head, "ID3", 3) == 0) return true;
    return got >= 4 && vorahost::decodeMpegHeader(vorahost::mpegHeaderAt(head)).valid;
}

std::string soundFileKindOf(const std::string& path) {
    const std::string container = containerOf(path);
    if (container == "a RUX file") return "";
    if (!container.empty()) return container;
    return beginsAsMpegAudio(path) ? "MPEG audio" : "";
}

}  // namespace ruxtool
