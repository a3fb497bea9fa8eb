/*
 * Gathers the codec libraries' version texts into one list, without the library name that some put
 * in front.
 */
#include "host/codecs/library_versions.h"

#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>

namespace vorahost {
namespace {

// "libsndfile-1.2.0" -> "1.2.0"
std::string withoutPrefix(const char* text, const std::string& prefix) {
    // A std::string cannot be built from null, so a null text becomes an empty version.
    std::string version = text != nullptr ? text : "";
    // Matches at position 0 alone; an empty prefix removes nothing.
    if (version.rfind(prefix, 0) == 0) version.erase(0, prefix.size());
    return version;
}

std::string mpg123Version() {
#if MPG123_API_VERSION >= 48
    // Headers below this API version do not declare the function, so the call must stay inside the
    // condition.
    unsigned major = 0, minor = 0, patch = 0;
    return withoutPrefix(mpg123_distversion(&major, &minor, &patch), "");
#else
    return std::string(VORAHOST_MPG123_BUILD_VERSION) + " (built against)";
#endif
}

}  // namespace

std::vector<CodecLibraryVersion> codecLibraryVersions() {
    return {{"libmp3lame", withoutPrefix(get_lame_version(), "")},
            {"libmpg123", mpg123Version()},
            {"libsndfile", withoutPrefix(sf_version_string(), "libsndfile-")},
            {"libsoxr", withoutPrefix(soxr_version(), "libsoxr-")}};
}

}  // namespace vorahost
