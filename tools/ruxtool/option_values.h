// The values that options take, checked: whole numbers in a range, frame rates as sox users
// write them, job counts, output folders and file descriptors. Each refuses a value (nullopt, or
// false) after a message on standard error that names the option.
#pragma once

#include <optional>
#include <string>

namespace ruxtool {

// A whole decimal number in [low, high].
std::optional<long> parseNumber(const char* option, const char* text, long low, long high);
// A frame rate as sox users write it: 22050, or with a k for thousands (22k, 44.1k); a whole
// number of hertz in [1, 768000].
std::optional<long> parseFrameRate(const char* option, const char* text);
// -j/--jobs N: a whole number from 1.
std::optional<int> parseJobCount(const char* text);
// -o/--output-dir DIR: false after a usage message when DIR is empty (as an unset variable in a
// script gives it), which would otherwise make the last input the output.
bool parseOutputDir(const char* text, std::string* dir);
// A file descriptor given to --progress, checked to be open for writing.
std::optional<int> parseDescriptor(const char* text);

}  // namespace ruxtool
