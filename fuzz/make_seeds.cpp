// Makes the committed seed corpus of the three fuzz targets from RUX files (written by
// `ruxtool export`, see make-corpus.sh): each file is read back through the stream reader in
// data mode, which gives its format record, anchors and data.
//   fuzz_rux_deliver      the file itself, behind case bytes for each delivery mode
//   fuzz_frame_scan_seek  the MPEG data of a compressed file, seeking to its middle
//   fuzz_write_rux_file   the file's record, anchors and data as a conversion's result
//
//   rux_fuzz_seeds CORPUS_DIR FILE.rux...
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/write_input.h"
#include "host/byte_streams.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::string baseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find_last_of('.'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rux_fuzz_seeds CORPUS_DIR FILE.rux...\n");
        return 1;
    }
    const std::string corpus = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::vector<uint8_t> file = ruxfuzz::readFileBytes(argv[i]);
        const std::string name = baseName(argv[i]);
        vorahost::Host host;
        Status status = 0;
        Ref<IVoraUnknown> agent = host.createInstance(ruxfuzz::linkedPlugin(), kClassId_RUXAgent, &status);
        Ref<IVoraStreamReader> reader = vorahost::queryInstance<IVoraStreamReader>(agent.get());
        Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
        Ref<vorahost::MemoryStream> stream = vorahost::makeHostObject<vorahost::MemoryStream>(file);
        (void)stream->openRaw(0, 1);
        status = reader->ConnectReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSoundStream::iid);
        if (status == 0)
            status = reader->ConnectReceptor(receptor->anchorReceptor()->as<IVoraReceptorAnchor>(),
                                             &IVoraReceptorAnchor::iid);
        if (status == 0) status = reader->Deliver(stream.get());
        if (status != 0) {
            std::fprintf(stderr, "%s: not read back (0x%08X)\n", argv[i], static_cast<unsigned>(status));
            return 2;
        }
        const SoundFormatRecord& format = receptor->format();
        const bool compressed = !format.compressorId.isNull();

        // Data mode with anchors, whole file into blocks, decompressed, and the header alone.
        const uint8_t cases[][2] = {{0x08, 0}, {0x0D, 15}, {0x0A, 0}, {0x0B, 0}, {0x14, 100}};
        for (const auto& choice : cases) {
            std::vector<uint8_t> seed = {choice[0], choice[1]};
            seed.insert(seed.end(), file.begin(), file.end());
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "-%02x", choice[0]);
            if (!writeFile(corpus + "/fuzz_rux_deliver/" + name + suffix, seed)) return 2;
        }

        if (compressed) {
            std::vector<uint8_t> seed;
            ruxfuzz::putBE32(seed, static_cast<uint32_t>(format.frameCount) * static_cast<uint32_t>(format.channelCount));
            seed.push_back(0);
            seed.push_back(0);
            seed.insert(seed.end(), receptor->bytes().begin(), receptor->bytes().end());
            if (!writeFile(corpus + "/fuzz_frame_scan_seek/" + name, seed)) return 2;
        }

        ruxfuzz::WriteInput input;
        input.sourceFrameRate = format.frameRate;
        input.converted = format;
        input.withAnchors = true;
        for (const vorahost::ReceivedAnchor& anchor : receptor->anchors())
            input.anchors.push_back({2, static_cast<int32_t>(anchor.frameStart), anchor.label});
        input.data = receptor->bytes();
        if (!writeFile(corpus + "/fuzz_write_rux_file/" + name, ruxfuzz::encodeWriteInput(input))) return 2;
        std::printf("%s: %zu bytes, %s, %zu anchors\n", name.c_str(), file.size(),
                    compressed ? "compressed" : "uncompressed", receptor->anchors().size());
    }
    return 0;
}
