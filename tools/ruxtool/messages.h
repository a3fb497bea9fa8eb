// What ruxtool says on standard error, and the statuses it exits with (those of sox: 0 success,
// 1 a command-line problem, 2 a processing failure). Every message is one line that begins
// "ruxtool: ".
#pragma once

#include <string>

#include "platform/status.h"
#include "tools/ruxtool/global_options.h"

namespace ruxtool {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitFailure = 2 };

// "ruxtool: <message>" on standard error, its control characters and bytes that are not UTF-8
// (a file name may hold any) written as escapes, as terminalText() writes them.
void error(const std::string& message);
// The same, unless -q: what the tool did differently from what was asked, and why.
void notice(const GlobalOptions& options, const std::string& message);
// The same, only with -v.
void verbose(const GlobalOptions& options, const std::string& message);
// A failing status of the module or host, named: "<what>: kVoraStatus_BadHeader (RUX header rejected)".
void error(const std::string& what, Status status);

// The last message that error() wrote since the last call (empty for none), for a report that
// lists what failed (info --json of several files gives each failed file with its message).
std::string takeLastError();

}  // namespace ruxtool
