// A small JSON writer for the --json output of ruxtool: objects, arrays, strings, numbers and
// booleans, with two-space indentation. Keys keep the order in which they are written, which is
// the stable order the output promises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruxtool {

class JsonWriter {
public:
    JsonWriter& beginObject(const char* key = nullptr);
    JsonWriter& endObject();
    JsonWriter& beginArray(const char* key = nullptr);
    JsonWriter& endArray();
    JsonWriter& value(const char* key, const std::string& text);
    JsonWriter& value(const char* key, const char* text) { return value(key, std::string(text)); }
    JsonWriter& value(const char* key, int64_t number);
    JsonWriter& value(const char* key, uint64_t number);
    JsonWriter& value(const char* key, int32_t number) { return value(key, static_cast<int64_t>(number)); }
    JsonWriter& value(const char* key, uint32_t number) { return value(key, static_cast<uint64_t>(number)); }
    JsonWriter& value(const char* key, double number);
    JsonWriter& value(const char* key, bool flag);
    JsonWriter& null(const char* key);

    // The document, ending with a newline.
    std::string text() const { return out_ + "\n"; }

    static std::string quote(const std::string& text);

private:
    void prefix(const char* key);
    std::string out_;
    std::vector<bool> first_;  // per open container: no element yet
};

}  // namespace ruxtool
