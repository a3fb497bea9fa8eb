// The versions of the codec libraries that the host runs on, as the libraries themselves report
// them (for `ruxtool --version` and bug reports).
#pragma once

#include <string>
#include <vector>

namespace vorahost {

struct CodecLibraryVersion {
    std::string library;  // "libsndfile"
    std::string version;  // "1.2.0"; libmpg123 before 1.32 cannot say, and gives the version built against
};

std::vector<CodecLibraryVersion> codecLibraryVersions();

}  // namespace vorahost
