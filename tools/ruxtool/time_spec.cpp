#include "tools/ruxtool/time_spec.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/ruxtool/messages.h"

namespace ruxtool {
namespace {

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A whole number of digits; false when it is not one or does not fit in 64 bits.
bool parseCount(const std::string& digits, uint64_t* value) {
    if (!allDigits(digits)) return false;
    uint64_t v = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool parseSeconds(const std::string& text, double* value) {
    if (text.empty()) return false;
    bool dot = false;
    for (char c : text) {
        if (c == '.') {
            if (dot) return false;
            dot = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    errno = 0;
    *value = std::strtod(text.c_str(), nullptr);
    return errno == 0 && std::isfinite(*value);
}

}  // namespace

std::optional<uint64_t> Position::toFrames(uint32_t frameRate) const {
    switch (unit) {
    case Unit::Frames: return count;
    case Unit::Seconds: {
        double frames = std::floor(seconds * static_cast<double>(frameRate) + 1e-9);
        if (frames < 0 || frames > 1.8e19) return std::nullopt;
        return static_cast<uint64_t>(frames);
    }
    case Unit::Bytes: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint64_t> Position::frameInSound(uint32_t frameRate, uint64_t frameCount) const {
    std::optional<uint64_t> frame = toFrames(frameRate);
    if (!frame || *frame > frameCount) return std::nullopt;
    return frame;
}

std::optional<Position> parsePosition(const std::string& text, bool allowBytes, std::string* why) {
    Position position;
    if (!text.empty() && (text.back() == 's' || text.back() == 'b')) {
        bool bytes = text.back() == 'b';
        if (bytes && !allowBytes) {
            *why = "'" + text + "': a byte offset is not allowed here";
            return std::nullopt;
        }
        const std::string digits = text.substr(0, text.size() - 1);
        if (!parseCount(digits, &position.count)) {
            *why = "'" + text + "' is " + (allDigits(digits) ? "too large a number of " : "not a whole number of ") +
                   (bytes ? "bytes" : "sample frames");
            return std::nullopt;
        }
        position.text = text;
        position.unit = bytes ? Position::Unit::Bytes : Position::Unit::Frames;
        return position;
    }
    // [[hh:]mm:]ss[.frac]
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() > 3) {
        *why = "'" + text + "' is not a time ([[hh:]mm:]ss[.frac]) nor a count (NNNs)";
        return std::nullopt;
    }
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        double value = 0;
        bool last = i + 1 == parts.size();
        uint64_t whole = 0;
        bool ok = last ? parseSeconds(parts[i], &value) : parseCount(parts[i], &whole);
        if (!last) value = static_cast<double>(whole);
        if (!ok) {
            *why = "'" + text + "' is not a time ([[hh:]mm:]ss[.frac]) nor a count (NNNs)";
            return std::nullopt;
        }
        total = total * 60 + value;
    }
    position.seconds = total;
    position.text = text;
    return position;
}

bool parseSpanBound(const char* name, const char* argument, std::optional<Position>* bound) {
    std::string why;
    std::optional<Position> position = parsePosition(argument, false, &why);
    if (!position) {
        error(std::string(name) + ": " + why);
        return false;
    }
    *bound = position;
    return true;
}

}  // namespace ruxtool
