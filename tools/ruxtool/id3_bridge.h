// The bridge to TagLib: a small library of ruxtool's own (libruxtool_id3.so, beside ruxtool in a
// build, in the prefix's lib/rux/ when installed) that holds the host's ID3v2 chapter code
// (host/codecs/id3_chapters.h) and so TagLib. Linked into ruxtool, TagLib and libz would be loaded
// and relocated by every command and mapped into every process of a batch, while only the
// commands that read or write an ID3v2 tag call them (an export of an MP3 file, --copy both
// ways). lazy_libraries.cpp defines the host's two ID3v2 functions for ruxtool: each loads this
// library at its first call and forwards to the function of the same work here, under a C name
// that dlsym finds (TagLib's own interface is C++ classes, which dlsym cannot reach).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/codecs/id3_chapters.h"

namespace ruxtool {

// The bridge's file name.
constexpr char kId3BridgeLibrary[] = "libruxtool_id3.so";

}  // namespace ruxtool

extern "C" {
// vorahost::readId3Chapters, into *chapters.
void ruxtool_id3_read_chapters(const std::string& path, std::vector<vorahost::Id3Chapter>* chapters);
// vorahost::renderId3Tag, into *tag.
void ruxtool_id3_render_tag(const std::vector<vorahost::Id3Chapter>& chapters, const std::string& comment,
                            std::vector<uint8_t>* tag);
}
