/*
 * Turns option arguments into checked values. The strict decimal parse and range check sit in
 * parseNumber, which job counts, descriptors and frame rates without a k go through. A refusal is
 * reported through error() before the empty or false result returns, so callers need no message of
 * their own.
 */
#include "tools/ruxtool/option_values.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ruxtool/messages.h"

namespace ruxtool {

std::optional<long> parseNumber(const char* option, const char* text, long low, long high) {
    char* end = nullptr;
    // strtol reports overflow through errno and leaves it alone on success, so an old value must
    // be cleared first.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || value < low || value > high) {
        error(std::string(option) + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
              std::to_string(high));
        return std::nullopt;
    }
    return value;
}

std::optional<long> parseFrameRate(const char* option, const char* text) {
    const size_t length = std::strlen(text);
    // A lone "k" is too short to hold a number and is refused by parseNumber.
    if (length < 2 || (text[length - 1] != 'k' && text[length - 1] != 'K')) return parseNumber(option, text, 1, 768000);
    const std::string number(text, length - 1);
    char* end = nullptr;
    errno = 0;
    const double kilohertz = std::strtod(number.c_str(), &end);
    const double hertz = kilohertz * 1000.0;
    // The tolerance absorbs binary rounding: 22.05k gives 22050, while 0.0015k, 1.5 Hz, is
    // refused. The negated range also refuses NaN, which fails both comparisons.
    if (errno != 0 || end == number.c_str() || *end != 0 || !(hertz >= 1 && hertz <= 768000) ||
        std::fabs(hertz - std::round(hertz)) > 1e-6) {
        error(std::string(option) + ": '" + text + "' is not a frame rate from 1 to 768000 Hz (e.g. 22050 or 22.05k)");
        return std::nullopt;
    }
    return std::lround(hertz);
}

std::optional<int> parseJobCount(const char* text) {
    std::optional<long> count = parseNumber("--jobs", text, 1, 1024);
    if (!count) return std::nullopt;
    return static_cast<int>(*count);
}

bool parseOutputDir(const char* text, std::string* dir) {
    if (*text == 0) {
        error("--output-dir: an empty name is no folder (for the current folder, say -o .)");
        return false;
    }
    *dir = text;
    return true;
}

std::optional<int> parseDescriptor(const char* text) {
    std::optional<long> fd = parseNumber("--progress", text, 0, 1 << 20);
    if (!fd) return std::nullopt;
    int flags = fcntl(static_cast<int>(*fd), F_GETFL);
    // F_GETFL fails on a closed descriptor; write-only and read-write both pass.
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        error("--progress: file descriptor " + std::string(text) + " is not open for writing");
        return std::nullopt;
    }
    return static_cast<int>(*fd);
}

}  // namespace ruxtool
