// The codec libraries a batch's processes will call, loaded by the batch before it starts them:
// each process then finds them loaded and relocated, as it finds the plug-in (session.h), instead
// of loading them again at its first call (lazy_libraries.cpp). A library that cannot be loaded
// is left alone here: the process that calls it says so, as a single conversion does.
#pragma once

#include <initializer_list>

namespace ruxtool {

enum class CodecLibrary { Decoder, SoundFiles, Encoder, Resampler };

void preloadLibraries(std::initializer_list<CodecLibrary> libraries);

}  // namespace ruxtool
