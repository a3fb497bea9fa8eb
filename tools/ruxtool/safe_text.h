// Text from a file, made safe to print. Labels and notices are whatever bytes a RUX file holds:
// a character cut at byte 32, bytes of another encoding, control bytes that a terminal would
// obey. JSON output must stay valid UTF-8, and text output must show such bytes, not act on them.
#pragma once

#include <cstddef>
#include <string>

namespace ruxtool {

// The length of the well-formed UTF-8 character at `text` (1 to 4), or 0 when the bytes there
// are not one: a stray continuation byte, a sequence cut short, an overlong form, a surrogate, a
// code point past U+10FFFF.
size_t utf8CharacterLength(const unsigned char* text, size_t left);

// For a terminal: control characters (C0, DEL, C1) and bytes that are not UTF-8 written as
// escapes (\n, \t, \r, \xNN, \u0085), a backslash as \\; everything else as it is.
std::string terminalText(const std::string& text);

// For a picture: bytes that are not UTF-8 and control characters as U+FFFD, the replacement
// character, as JSON writes the bytes; everything else as it is.
std::string pictureText(const std::string& text);

}  // namespace ruxtool
