/*
 * Holds one process-wide switch, atomic and initially on, for starting helper threads.
 */
#include "host/helper_threads.h"

#include <atomic>

namespace vorahost {
namespace {

std::atomic<bool> allowed{true};

}  // namespace

void allowHelperThreads(bool value) { allowed = value; }

bool helperThreadsAllowed() { return allowed; }

}  // namespace vorahost
