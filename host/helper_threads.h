// Threads the host starts beside its caller's: a write-behind file's writer, a walk of the MPEG
// frames beside a seek, a checksum beside a copy. Each user has a way without its thread (the
// caller does the work itself, in the same order), which it takes when threads are off or none
// can be had. A process that must run the same way every time turns them off: a fuzz target,
// whose coverage counters two threads would race on.
#pragma once

namespace vorahost {

void allowHelperThreads(bool allowed);
bool helperThreadsAllowed();

}  // namespace vorahost
