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

    // Builds a Guid at compile time from its canonical text, with or without braces:
    // "{4A3C7E60-40D3-11D0-A183-444553540000}". A malformed text fails to compile in a constant
    // expression.
    static constexpr Guid parse(const char* text) {
        const char* p = text;
        if (*p == '{') ++p;
        Guid g{};
        g.data1 = static_cast<uint32_t>(hex(p, 8));
        expectDash(p);
        g.data2 = static_cast<uint16_t>(hex(p, 4));
        expectDash(p);
        g.data3 = static_cast<uint16_t>(hex(p, 4));
        expectDash(p);
        g.data4[0] = static_cast<uint8_t>(hex(p, 2));
        g.data4[1] = static_cast<uint8_t>(hex(p, 2));
        expectDash(p);
        for (int i = 2; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(hex(p, 2));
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
        return malformedGuidText();
    }
    static constexpr uint64_t hex(const char*& p, int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 4) | static_cast<uint64_t>(digit(*p++));
        return value;
    }
    static constexpr void expectDash(const char*& p) {
        if (*p++ != '-') malformedGuidText();
    }
    // Not constexpr on purpose: reaching it while building a Guid in a constant expression makes
    // the expression ill-formed, so a malformed literal is a compile error.
    static int malformedGuidText() { return 0; }
};

static_assert(sizeof(Guid) == 16, "a Guid is 16 bytes");

// Byte comparison: the platform compares identifiers by all 16 bytes.
inline bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

inline constexpr Guid kNullGuid{};

// Parses canonical text at run time (for the command line and tests); false when malformed.
bool parseGuidText(const char* text, Guid* out);
