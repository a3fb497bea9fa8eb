// The fuzz targets' main outside libFuzzer: runs the target once on each file it is given, and
// on every file of each folder it is given (in name order), as libFuzzer's main does with files.
// Every build links the targets with it, so that ctest replays the committed seeds and every
// finding kept under each build's compiler and sanitizers; the fuzz preset links libFuzzer's
// main instead.
//
//   fuzz_TARGET PATH...     each input's name goes to standard error before it runs, so that the
//                           one that fails is the last one named
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The files a path names: itself, or the files of a folder in name order. False when it is
// neither.
bool inputsOf(const std::string& path, std::vector<std::string>* inputs) {
    struct stat about {};
    if (stat(path.c_str(), &about) != 0) return false;
    if (!S_ISDIR(about.st_mode)) {
        inputs->push_back(path);
        return true;
    }
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) inputs->push_back(path + "/" + name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!inputsOf(argv[i], &inputs)) {
            std::fprintf(stderr, "%s: %s: no such file or folder\n", argv[0], argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER... (no input given)\n", argv[0]);
        return 2;
    }
    for (const std::string& input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        // In a buffer of exactly its size, as libFuzzer gives it, so that a sanitizer sees any
        // read past its end.
        const std::vector<uint8_t> bytes = ruxfuzz::readFileBytes(input);
        auto exact = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::fprintf(stderr, "%s: %zu inputs replayed\n", argv[0], inputs.size());
    return 0;
}
