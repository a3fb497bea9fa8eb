/*
 * Turns JSON text into a tree of JsonValue by recursive descent and looks members up in that tree.
 * parseJson makes a Parser for one call; its document method reads one value and then insists that
 * only white space is left. parse picks a branch by the first character and calls itself for
 * members and items, while the steps move the shared offset pos_ forward. A failing step stores
 * its message in error_ and returns false, which its callers pass straight up, so document can
 * report the offset where reading stopped.
 */
#include "tests/support/json_value.h"

#include <cstdlib>

namespace ruxtest {
namespace {

// Holds a reference to the text, not a copy, so the text must outlive the parser. Reading s_[pos_]
// at the very end is defined and gives a zero character, so the tests for a colon, comma or
// closing bracket simply fail there.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool document(JsonValue* value, std::string* why) {
        if (!parse(value)) {
            *why = error_ + " at offset " + std::to_string(pos_);
            return false;
        }
        space();
        if (pos_ != s_.size()) {
            *why = "trailing text at offset " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
    }
    bool fail(const char* what) {
        error_ = what;
        return false;
    }
    // compare stops at the end of the text, so a cut-off "tru" is a mismatch, and pos_ stays at
    // the start of the word.
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s_.compare(pos_, n, word) != 0) return fail("unknown literal");
        pos_ += n;
        return true;
    }
    bool string(std::string* out) {
        if (s_[pos_] != '"') return fail("string expected");
        ++pos_;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (pos_ >= s_.size()) return fail("unterminated escape");
            char e = s_[pos_++];
            switch (e) {
            case 'n': *out += '\n'; break;
            case 't': *out += '\t'; break;
            case 'r': *out += '\r'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'u': {
                if (pos_ + 4 > s_.size()) return fail("short \\u escape");
                unsigned code = static_cast<unsigned>(std::strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16));
                pos_ += 4;
                if (code < 0x80) *out += static_cast<char>(code);
                else if (code < 0x800) *out += static_cast<char>(0xC0 | code >> 6), *out += static_cast<char>(0x80 | (code & 63));
                else *out += static_cast<char>(0xE0 | code >> 12), *out += static_cast<char>(0x80 | ((code >> 6) & 63)),
                     *out += static_cast<char>(0x80 | (code & 63));
                break;
            }
            default: *out += e;
            }
        }
        if (pos_ >= s_.size()) return fail("unterminated string");
        ++pos_;
        return true;
    }
    // Appends to *v and clears nothing in it, so v must be a fresh value; after a failure it may
    // be partly filled.
    bool parse(JsonValue* v) {
        space();
        if (pos_ >= s_.size()) return fail("value expected");
        char c = s_[pos_];
        if (c == '{') {
            v->kind = JsonValue::Kind::Object;
            ++pos_;
            space();
            if (s_[pos_] == '}') return ++pos_, true;
            for (;;) {
                space();
                std::string key;
                if (!string(&key)) return false;
                space();
                if (s_[pos_] != ':') return fail("':' expected");
                ++pos_;
                JsonValue member;
                if (!parse(&member)) return false;
                v->members.emplace_back(key, std::move(member));
                space();
                // A comma demands another key, so {"a":1,} fails with "string expected".
                if (s_[pos_] == ',') { ++pos_; continue; }
                if (s_[pos_] == '}') return ++pos_, true;
                return fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            v->kind = JsonValue::Kind::Array;
            ++pos_;
            space();
            if (s_[pos_] == ']') return ++pos_, true;
            for (;;) {
                JsonValue item;
                if (!parse(&item)) return false;
                v->items.push_back(std::move(item));
                space();
                if (s_[pos_] == ',') { ++pos_; continue; }
                if (s_[pos_] == ']') return ++pos_, true;
                return fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            v->kind = JsonValue::Kind::String;
            return string(&v->text);
        }
        if (c == 't') return v->kind = JsonValue::Kind::Bool, v->boolean = true, literal("true");
        if (c == 'f') return v->kind = JsonValue::Kind::Bool, v->boolean = false, literal("false");
        if (c == 'n') return v->kind = JsonValue::Kind::Null, literal("null");
        char* end = nullptr;
        // strtod finds the end of the number itself: for "12.5," it stops at the comma and pos_
        // moves on by 4. An end equal to the start means that no number was there.
        v->number = std::strtod(s_.c_str() + pos_, &end);
        if (end == s_.c_str() + pos_) return fail("number expected");
        v->kind = JsonValue::Kind::Number;
        pos_ = static_cast<size_t>(end - s_.c_str());
        return true;
    }

    const std::string& s_;
    size_t pos_ = 0;
    std::string error_;
};

// Lives as long as the program, so operator[] can return a reference to it, and a chain such as
// v["a"]["b"] still works when "a" is absent.
const JsonValue kNull;

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // Duplicate keys are all kept in members; the first one wins here.
    for (const auto& member : members)
        if (member.first == key) return member.second;
    return kNull;
}

// Tells an absent member from one that is present with the value null, which operator[] alone
// cannot.
bool JsonValue::has(const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key) return true;
    return false;
}

bool parseJson(const std::string& text, JsonValue* value, std::string* why) { return Parser(text).document(value, why); }

}  // namespace ruxtest
