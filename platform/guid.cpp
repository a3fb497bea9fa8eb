/*
 * Turns Guid text into a Guid, one hex group at a time, building the result in a local so that
 * malformed text leaves the caller's Guid untouched.
 */
#include "platform/guid.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readHex(const char*& p, int count, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        // The pointer moves past the character even when it is no digit, so a caller must stop at
        // false or it could read beyond the terminating null.
        int d = hexDigit(*p++);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

bool parseGuidText(const char* text, Guid* out) {
    if (text == nullptr) return false;
    const char* p = text;
    bool braced = *p == '{';
    if (braced) ++p;
    Guid g{};
    uint32_t v = 0;
    if (!readHex(p, 8, &v) || *p++ != '-') return false;
    g.data1 = v;
    if (!readHex(p, 4, &v) || *p++ != '-') return false;
    g.data2 = static_cast<uint16_t>(v);
    if (!readHex(p, 4, &v) || *p++ != '-') return false;
    g.data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && *p++ != '-') return false;
        if (!readHex(p, 2, &v)) return false;
        g.data4[i] = static_cast<uint8_t>(v);
    }
    // An opening brace demands a closing one; without it, a closing brace fails the end-of-text
    // check below.
    if (braced && *p++ != '}') return false;
    if (*p != '\0') return false;
    *out = g;
    return true;
}
