/*
 * Turns command-line text into positions and frame counts, and frame counts back into clock text.
 * parseSpanBound hands an option's argument to parsePosition, which strips a leading minus, then
 * reads either a suffixed count or up to three colon-separated parts. The result keeps its own
 * unit, because the frame rate is needed only later, when toFrames converts it. Parse failures
 * travel up as text in *why, and parseSpanBound prints them.
 */
#include "tools/ruxtool/time_spec.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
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
        // Tested before multiplying, so v never wraps: 1844674407370955161 may still take a 5,
        // which gives UINT64_MAX, but not a 6.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool parseSeconds(const std::string& text, double* value) {
    if (text.empty()) return false;
    bool dot = false;
    // Only digits and one dot get through, which keeps out the signs, exponents, hex, "inf" and
    // "nan" that strtod would accept.
    for (char c : text) {
        if (c == '.') {
            if (dot) return false;
            dot = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // strtod sets errno on a range error but never clears it, so a stale value would reject good
    // input.
    errno = 0;
    *value = std::strtod(text.c_str(), nullptr);
    return errno == 0 && std::isfinite(*value);
}

}  // namespace

std::optional<uint64_t> Position::toFrames(uint32_t frameRate) const {
    switch (unit) {
    case Unit::Frames: return count;
    case Unit::Seconds: {
        const double frames = std::floor(seconds * static_cast<double>(frameRate) + 0.5);
        // The limit lies just under 2^64 (about 1.845e19), since casting a larger double to
        // uint64_t is undefined.
        if (frames < 0 || frames > 1.8e19) return std::nullopt;
        return static_cast<uint64_t>(frames);
    }
    case Unit::Bytes: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Position> parsePosition(const std::string& whole, PositionForms forms, std::string* why) {
    Position position;
    position.text = whole;
    std::string text = whole;
    // With Offset the minus stays in the text, and the digit checks below then refuse it.
    if (forms == PositionForms::Span && !text.empty() && text[0] == '-') {
        position.fromEnd = true;
        text.erase(0, 1);
    }
    if (!text.empty() && (text.back() == 's' || text.back() == 'b')) {
        bool bytes = text.back() == 'b';
        if (bytes && forms != PositionForms::Offset) {
            *why = "'" + whole + "': a byte offset is not allowed here";
            return std::nullopt;
        }
        const std::string digits = text.substr(0, text.size() - 1);
        if (!parseCount(digits, &position.count)) {
            *why = "'" + whole + "' is " + (allDigits(digits) ? "too large a number of " : "not a whole number of ") +
                   (bytes ? "bytes" : "sample frames");
            return std::nullopt;
        }
        position.unit = bytes ? Position::Unit::Bytes : Position::Unit::Frames;
        return position;
    }
    // [[hh:]mm:]ss[.frac]
    std::vector<std::string> parts;
    size_t start = 0;
    // Running one past the end pushes the last part too; empty text yields one empty part, which
    // parseSeconds refuses.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() > 3) {
        *why = "'" + whole + "' is not a time ([[hh:]mm:]ss[.frac]) nor a count (NNNs)";
        return std::nullopt;
    }
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        double value = 0;
        bool last = i + 1 == parts.size();
        uint64_t units = 0;
        bool ok = last ? parseSeconds(parts[i], &value) : parseCount(parts[i], &units);
        if (!last) value = static_cast<double>(units);
        if (!ok) {
            *why = "'" + whole + "' is not a time ([[hh:]mm:]ss[.frac]) nor a count (NNNs)";
            return std::nullopt;
        }
        // Each further part scales what came before by 60: "1:02:03.5" goes 1, 62, 3723.5. Parts
        // may exceed 59, so "90:00" is 5400 seconds.
        total = total * 60 + value;
    }
    position.seconds = total;
    return position;
}

bool parseSpanBound(const char* name, const char* argument, SpanBounds* bounds) {
    const std::string option = name;
    std::string why;
    std::optional<Position> position = parsePosition(argument, PositionForms::Span, &why);
    if (!position) {
        error(option + ": " + why);
        return false;
    }
    // The Span form accepts a minus for all three options, so a length must refuse it here.
    if (option == "--length" && position->fromEnd) {
        error("--length: '" + position->text + "' is not a length (a span's length counts forward from --from)");
        return false;
    }
    // A repeated option replaces its earlier bound.
    std::optional<Position>& bound = option == "--from" ? bounds->from : option == "--to" ? bounds->to : bounds->length;
    bound = position;
    return true;
}

std::string clockTime(uint64_t frames, int32_t rate) {
    const double seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    const auto whole = static_cast<uint64_t>(seconds);
    char text[64];
    // Subtracting the whole minutes keeps the fraction: 3725.25 s leaves 5.25, printed as
    // "1:02:05.250".
    std::snprintf(text, sizeof text, "%llu:%02llu:%06.3f", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), seconds - static_cast<double>(whole - whole % 60));
    return text;
}

}  // namespace ruxtool
