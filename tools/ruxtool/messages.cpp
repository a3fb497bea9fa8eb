#include "tools/ruxtool/messages.h"

#include <cstdio>

#include "host/host_status.h"

namespace ruxtool {

void error(const std::string& message) { std::fprintf(stderr, "ruxtool: %s\n", message.c_str()); }

void notice(const GlobalOptions& options, const std::string& message) {
    if (options.verbosity >= 1) error(message);
}

void verbose(const GlobalOptions& options, const std::string& message) {
    if (options.verbosity >= 2) error(message);
}

void error(const std::string& what, Status status) { error(what + ": " + vorahost::describeStatus(status)); }

}  // namespace ruxtool
