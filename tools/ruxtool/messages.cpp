#include "tools/ruxtool/messages.h"

#include <cstdio>
#include <mutex>

#include "host/host_status.h"
#include "tools/ruxtool/safe_text.h"

namespace ruxtool {

namespace {

// Messages may come from the threads that write an output or walk a file's frames.
std::mutex lastErrorLock;
std::string lastError;

}  // namespace

void error(const std::string& message) {
    // File names are whatever bytes the command line gave: shown, like labels, as escapes.
    std::fprintf(stderr, "ruxtool: %s\n", terminalText(message).c_str());
    std::lock_guard<std::mutex> hold(lastErrorLock);
    lastError = message;
}

std::string takeLastError() {
    std::lock_guard<std::mutex> hold(lastErrorLock);
    std::string taken;
    taken.swap(lastError);
    return taken;
}

void notice(const GlobalOptions& options, const std::string& message) {
    if (options.verbosity >= 1) error(message);
}

void verbose(const GlobalOptions& options, const std::string& message) {
    if (options.verbosity >= 2) error(message);
}

void error(const std::string& what, Status status) { error(what + ": " + vorahost::describeStatus(status)); }

}  // namespace ruxtool
