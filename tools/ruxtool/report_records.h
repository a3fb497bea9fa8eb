// What a conversion process of a batch tells its parent besides its messages, on one pipe (its
// report pipe, which is also its --progress descriptor): lines of progress text (progress.h), and
// records framed by NUL bytes that no line of text can be taken for:
//
//   NUL  kind  text  NUL
//
// The kinds: '+' and '-', a temporary file made and let go (temporary_path.h, read by the process
// pool); '=', an output put in place whose folder the batch syncs (output_file.h).
#pragma once

#include <string>

namespace ruxtool {

// Writes one record to `fd`, whole (a parent that has gone away is no reason to fail). Safe to
// call with fatal signals blocked; not in a signal handler (it allocates).
void writeReportRecord(int fd, char kind, const std::string& text);

}  // namespace ruxtool
