// The fault sweep: one table of the module's operations that make host calls. For each row the
// harness lets the host's fault plan fail every host call of the operation in turn (the n-th
// counted call, n = 1, 2, ... until the operation no longer reaches n), then every allocation from
// the n-th on (the instance allocator and the handle memory, each in turn), and checks each run:
//   - the status is the failing call's, or the one the row answers for that call;
//   - every host object made for the run is gone and no module object lives once the run's own
//     references are released (so every reference the module took it gave back);
//   - what the operation wrote is a prefix of what a run without failures writes, and the row's
//     own promises hold (out-parameters left alone, state kept).
// A second sweep lets every host call in turn succeed with a non-zero status of the success
// class instead of 0 (the host performs the call, then answers kSuccessAnswer). The operation
// goes on as with 0: the same host calls and the same output as a run without it, and the status
// of that run or the answer itself; only where the row says that the contract asks for 0 itself
// (endsOnAnswer) does the answer change its course, ending it with the status the row gives.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/records.h"
#include "platform/ref.h"

namespace ruxsweep {

// The call that the fault plan made fail: its operation ("" when none failed) and which call of
// that operation it was.
struct Failure {
    std::string operation;
    int call = 0;
    bool none() const { return operation.empty(); }
};

// A status other than the failing call's own, for failures of `operation`.
struct Answer {
    static constexpr int kAnyCall = 0;
    static constexpr int kLastCall = -1;  // its last call in a run without failures
    std::string operation;
    int call;
    Status status;
};

// What a host answers in the answer sweep in place of a call's 0, and the Answer status that
// stands for it in endsOnAnswer.
inline constexpr Status kSuccessAnswer = statusCode(0x0004FA11u);

// One run of an operation, built by a row's setup on a fresh world. Everything the run needs is
// held by the closures, so that it is released when the case goes.
struct SweepCase {
    std::function<Status()> operation;
    // The bytes the operation wrote into its output, for the prefix check (unset: no output).
    std::function<std::vector<uint8_t>()> written;
    // The row's promises beyond the status, checked after every run (failure.none() for a run
    // without failures) while the case still lives.
    std::function<void(const Failure& failure, Status status)> promises;
};

struct SweepRow {
    std::string name;
    std::function<SweepCase(vorahost::Host& host)> setup;
    // Statuses other than the failing call's; a failed allocation of an interface object always
    // answers kVoraStatus_OutOfMemory.
    std::vector<Answer> answers;
    // The operations whose calls the host-call sweep makes fail, all of them: the row reaches
    // every call site, and a new one shows.
    std::vector<std::string> reaches;
    // The status of a run without failures.
    Status success = 0;
    // Calls whose non-zero success answer ends the operation, and the status it then returns
    // (kSuccessAnswer: the answer itself); it makes no more host calls than a run without it.
    std::vector<Answer> endsOnAnswer;
};

inline void PrintTo(const SweepRow& row, std::ostream* out) { *out << row.name; }

// --- the ground the rows build on

// In the answer sweep, the call whose 0 the host replaced in the run whose promises are being
// checked; none otherwise.
const Failure& answeredCall();

// The module's exports as linked into the test program.
const vorahost::Plugin& plugin();
// A new instance of one of the module's classes, and one of its interface objects.
Ref<IVoraUnknown> newInstance(vorahost::Host& host, const Guid& classId);
template <class T>
Ref<T> interfaceOf(IVoraUnknown* instance) {
    return vorahost::queryInstance<T>(instance);
}

// --- the tables, one per subsystem
std::vector<SweepRow> creationRows();
std::vector<SweepRow> registrationRows();
std::vector<SweepRow> streamReaderRows();
std::vector<SweepRow> importRows();
std::vector<SweepRow> exportRows();
std::vector<SweepRow> decompressRows();

}  // namespace ruxsweep
