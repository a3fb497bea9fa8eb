// Guid: the platform's 16-byte identifier of classes, interfaces, sample types and compressors.
//
// In memory a Guid keeps its first three groups in host byte order (a 32-bit group, two 16-bit
// groups) followed by eight bytes, exactly as the platform lays it out. Two Guids are equal when
// all 16 bytes are. RUX files store Guids in RFC 4122 byte order; that conversion lives in
// ruxfile/ and nowhere else.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // Reads canonical text, with or without braces: "{4A3C7E60-40D3-11D0-A183-444553540000}".
    // False, and *out untouched, when the text is malformed. The one parser of Guid text, at
    // compile time (parse) and at run time (parseGuidText).
    static constexpr bool tryParse(const char* text, Guid* out) {
        if (text == nullptr) return false;
        const char* p = text;
        const bool braced = *p == '{';
        if (braced) ++p;
        Guid g{};
        uint32_t value = 0;
        if (!hex(p, 8, &value) || *p++ != '-') return false;
        g.data1 = value;
        if (!hex(p, 4, &value) || *p++ != '-') return false;
        g.data2 = static_cast<uint16_t>(value);
        if (!hex(p, 4, &value) || *p++ != '-') return false;
        g.data3 = static_cast<uint16_t>(value);
        for (int i = 0; i < 8; ++i) {
            if (i == 2 && *p++ != '-') return false;
            if (!hex(p, 2, &value)) return false;
            g.data4[i] = static_cast<uint8_t>(value);
        }
        if (braced && *p++ != '}') return false;
        if (*p != '\0') return false;
        *out = g;
        return true;
    }

    // Builds a Guid at compile time from its canonical text. A malformed text fails to compile
    // in a constant expression.
    static constexpr Guid parse(const char* text) {
        Guid g{};
        if (!tryParse(text, &g)) malformedGuidText();
        return g;
    }

    // The four 32-bit words of the in-memory layout, as the platform compares and stores them.
    constexpr uint32_t word(int index) const {
        switch (index) {
        case 0: return data1;
        case 1: return static_cast<uint32_t>(data2) | (static_cast<uint32_t>(data3) << 16);
        case 2:
            return static_cast<uint32_t>(data4[0]) | (static_cast<uint32_t>(data4[1]) << 8) |
                   (static_cast<uint32_t>(data4[2]) << 16) | (static_cast<uint32_t>(data4[3]) << 24);
        default:
            return static_cast<uint32_t>(data4[4]) | (static_cast<uint32_t>(data4[5]) << 8) |
                   (static_cast<uint32_t>(data4[6]) << 16) | (static_cast<uint32_t>(data4[7]) << 24);
        }
    }

    constexpr bool isNull() const {
        return data1 == 0 && data2 == 0 && data3 == 0 && data4[0] == 0 && data4[1] == 0 && data4[2] == 0 &&
               data4[3] == 0 && data4[4] == 0 && data4[5] == 0 && data4[6] == 0 && data4[7] == 0;
    }

    // Canonical upper-case text with braces, for logs and the command line.
    std::string toString() const {
        char text[39];
        static const char digits[] = "0123456789ABCDEF";
        char* p = text;
        *p++ = '{';
        for (int shift = 28; shift >= 0; shift -= 4) *p++ = digits[(data1 >> shift) & 0xF];
        *p++ = '-';
        for (int shift = 12; shift >= 0; shift -= 4) *p++ = digits[(data2 >> shift) & 0xF];
        *p++ = '-';
        for (int shift = 12; shift >= 0; shift -= 4) *p++ = digits[(data3 >> shift) & 0xF];
        *p++ = '-';
        for (int i = 0; i < 8; ++i) {
            if (i == 2) *p++ = '-';
            *p++ = digits[data4[i] >> 4];
            *p++ = digits[data4[i] & 0xF];
        }
        *p++ = '}';
        return std::string(text, static_cast<size_t>(p - text));
    }

private:
    static constexpr int digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // `count` hex digits at p, which moves past them; false at the first other character.
    static constexpr bool hex(const char*& p, int count, uint32_t* value) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const int d = digit(*p);
            if (d < 0) return false;
            ++p;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *value = v;
        return true;
    }
    // Not constexpr on purpose: reaching it while building a Guid in a constant expression makes
    // the expression ill-formed, so a malformed literal is a compile error.
    static void malformedGuidText() {}
};

static_assert(sizeof(Guid) == 16, "a Guid is 16 bytes");

// Byte comparison: the platform compares identifiers by all 16 bytes.
inline bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

inline constexpr Guid kNullGuid{};

// Parses canonical text at run time (for the command line and tests); false when malformed.
inline bool parseGuidText(const char* text, Guid* out) { return Guid::tryParse(text, out); }
