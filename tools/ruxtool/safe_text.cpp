/*
 * Makes text of unknown content fit to show. Both converters step through it with
 * utf8CharacterLength, copying good characters; pictureText puts U+FFFD in place of controls and
 * invalid bytes, while terminalText writes them as visible escapes.
 */
#include "tools/ruxtool/safe_text.h"

#include <algorithm>
#include <cstdio>

namespace ruxtool {

// Gives the length of the valid character at text, or 0 if there is none, including one cut off by
// the end.
size_t utf8CharacterLength(const unsigned char* text, size_t left) {
    if (left == 0) return 0;
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;  // a continuation byte, C0/C1 (overlong), or F5..FF
    }
    // The length is tested first, so text[1] isn't read past the end.
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

std::string pictureText(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8CharacterLength(bytes + i, text.size() - i);
        // U+0080 to U+009F are controls too, encoded as C2 80 to C2 9F.
        const bool control = length == 1 ? bytes[i] < 0x20 || bytes[i] == 0x7F : length == 2 && bytes[i] == 0xC2 && bytes[i + 1] < 0xA0;
        if (length == 0 || control) out += "\xEF\xBF\xBD";
        else out.append(text, i, length);
        // An invalid byte has length 0 but must still advance the loop; each gets its own
        // replacement.
        i += std::max<size_t>(length, 1);
    }
    return out;
}

std::string terminalText(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        const size_t length = utf8CharacterLength(bytes + i, text.size() - i);
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
            ++i;
        } else if (length == 2 && c == 0xC2 && bytes[i + 1] < 0xA0) {  // C1 controls: U+0080..U+009F
            std::snprintf(escaped, sizeof escaped, "\\u%04X", bytes[i + 1]);
            out += escaped;
            i += 2;
        } else if (c == '\\') {
            // Doubled, so that a backslash in the text can't pass for an escape made here.
            out += "\\\\";
            ++i;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace ruxtool
