#include "tools/ruxtool/json.h"

#include <cmath>
#include <cstdio>

namespace ruxtool {

std::string JsonWriter::quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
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
                out += static_cast<char>(c);  // UTF-8 passes through; other bytes as they are
            }
        }
    }
    return out + "\"";
}

void JsonWriter::prefix(const char* key) {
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

JsonWriter& JsonWriter::value(const char* key, uint64_t number) {
    prefix(key);
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(const char* key, double number) {
    prefix(key);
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
