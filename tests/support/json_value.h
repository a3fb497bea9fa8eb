// A small JSON reader for tests that check machine-readable output by its structure.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ruxtest {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in document order

    // A member of an object; a Null value (kind Null) when absent.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    bool has(const std::string& key) const;
    bool isNull() const { return kind == Kind::Null; }
};

// Parses a whole document; false with *why on malformed text or trailing garbage.
bool parseJson(const std::string& text, JsonValue* value, std::string* why);

}  // namespace ruxtest
