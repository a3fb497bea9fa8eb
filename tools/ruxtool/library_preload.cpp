#include "tools/ruxtool/library_preload.h"

#include <dlfcn.h>

namespace ruxtool {

void preloadLibraries(std::initializer_list<CodecLibrary> libraries) {
    for (CodecLibrary library : libraries) {
        // The names lazy_libraries.cpp loads; a handle that stays open keeps the library for the
        // process and for those it forks, bound now so that each of those does not bind it again.
        const char* soname = library == CodecLibrary::Decoder      ? "libmpg123.so.0"
                             : library == CodecLibrary::SoundFiles ? "libsndfile.so.1"
                             : library == CodecLibrary::Encoder    ? "libmp3lame.so.0"
                                                                   : "libsoxr.so.0";
        dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    }
}

}  // namespace ruxtool
