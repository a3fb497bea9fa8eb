// The bridge library's two functions (see id3_bridge.h).
#include "tools/ruxtool/id3_bridge.h"

// C linkage changes only the name: caller and library must still share one layout of std::string
// and std::vector.
extern "C" void ruxtool_id3_read_chapters(const std::string& path, std::vector<vorahost::Id3Chapter>* chapters) {
    *chapters = vorahost::readId3Chapters(path);
}

// Replaces what *tag held; tag must not be null.
extern "C" void ruxtool_id3_render_tag(const std::vector<vorahost::Id3Chapter>& chapters, const std::string& comment,
                                       std::vector<uint8_t>* tag) {
    *tag = vorahost::renderId3Tag(chapters, comment);
}
