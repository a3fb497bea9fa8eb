/*
 * Builds a JSON document by appending to out_, while first_ keeps one flag per open object or
 * array. Every begin, value and null call goes through prefix(), which writes the comma, line
 * break, indentation and key that must precede the element. The caller keeps the structure valid:
 * each begin needs its matching end before text() is taken, with keys given inside objects and
 * null keys inside arrays.
 */
#include "tools/ruxtool/json.h"

#include <cmath>
#include <cstdio>

#include "tools/ruxtool/safe_text.h"

namespace ruxtool {

std::string JsonWriter::quote(const std::string& text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = bytes[i];
        // JSON text is UTF-8: a byte that does not begin a well-formed character (a label cut
        // inside one, another encoding) becomes U+FFFD, the replacement character.
        if (c >= 0x80) {
            const size_t length = utf8CharacterLength(bytes + i, text.size() - i);
            // Only this one byte is replaced; the loop then tries again at the next byte.
            if (length == 0) {
                out += "\\ufffd";
            } else {
                out.append(text, i, length);
                // The loop's own ++i steps over the last byte: for a 3-byte character, i moves by
                // 2 here and 1 there.
                i += length - 1;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void JsonWriter::prefix(const char* key) {
    // The outermost value has no container, so it gets no comma or line break. Inside one
    // container, the first element gets a newline and two spaces, the second a comma before them.
    if (!first_.empty()) {
        if (!first_.back()) out_ += ",";
        first_.back() = false;
        out_ += "\n" + std::string(2 * first_.size(), ' ');
    }
    if (key != nullptr) out_ += quote(key) + ": ";
}

JsonWriter& JsonWriter::beginObject(const char* key) {
    prefix(key);
    out_ += "{";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // Needs an open container. Popping before indenting lines the bracket up with the line that
    // opened it, and an empty object stays {}.
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) out_ += "\n" + std::string(2 * first_.size(), ' ');
    out_ += "}";
    return *this;
}

JsonWriter& JsonWriter::beginArray(const char* key) {
    prefix(key);
    out_ += "[";
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) out_ += "\n" + std::string(2 * first_.size(), ' ');
    out_ += "]";
    return *this;
}

JsonWriter& JsonWriter::value(const char* key, const std::string& text) {
    prefix(key);
    out_ += quote(text);
    return *this;
}

JsonWriter& JsonWriter::value(const char* key, int64_t number) {
    prefix(key);
    out_ += std::to_string(number);
    return *this;
}

// Kept apart from the signed overload so that values above the int64_t range do not turn negative.
JsonWriter& JsonWriter::value(const char* key, uint64_t number) {
    prefix(key);
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(const char* key, double number) {
    prefix(key);
    // JSON has no form for NaN or infinity. Finite numbers get six decimals, so 1.5 is written
    // 1.500000.
    if (!std::isfinite(number)) {
        out_ += "null";
        return *this;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", number);
    out_ += text;
    return *this;
}

JsonWriter& JsonWriter::value(const char* key, bool flag) {
    prefix(key);
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null(const char* key) {
    prefix(key);
    out_ += "null";
    return *this;
}

}  // namespace ruxtool
