// TEST HOOK. The reference host's instrumentation: a call log, a fault plan and reference
// accounting, for the tests, fuzzers and benchmarks that drive the module through the real host.
// A host that only embeds the plug-in never needs it: it is switched off by default, costs one
// branch per host call while off, and changes no result until a test plans a fault.
//
// Every fallible host operation begins with `enter()`, which logs the call when logging is on and
// returns the failure that the plan holds for it (0 otherwise). A host operation whose result is
// a pointer (Alloc, AllocHandle, Lock) answers a planned failure with null. AddRef and Release
// cannot fail: they are logged with `note()` and never counted as calls.
//
// Every host object registers itself on creation and unregisters on destruction, so a test can
// assert that everything the module took it gave back: liveObjects() returns to its earlier value.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace vorahost {

struct CallRecord {
    std::string operation;  // "IVoraByteStream::Read"
    std::string detail;     // arguments and the object's label, when logged
};

class Instrument {
public:
    // --- call log
    void setLogging(bool on) { logging_ = on; refreshActive(); }
    bool logging() const { return logging_; }
    const std::vector<CallRecord>& calls() const { return calls_; }
    // The operation names of the log, in order.
    std::vector<std::string> operations() const;
    // Log entries whose operation contains `fragment`, in order ("Release", "::Put").
    std::vector<CallRecord> callsMatching(const std::string& fragment) const;
    void clearLog() { calls_.clear(); }

    // --- fault plan
    // The nth call (from 1) of `operation` fails with `status`.
    void failCall(const std::string& operation, int nth, Status status);
    // The nth counted call of any operation fails with `status`.
    void failNthCall(int nth, Status status);
    void clearFaults();
    // Counted (fallible) calls since the last reset() or clearFaults().
    int callCount() const { return callCount_; }
    // The operation of the call that the plan made fail, if any ("" when none).
    const std::string& failedOperation() const { return failedOperation_; }
    // Which call of that operation it was (from 1, counted since the plan was last set or
    // cleared); 0 when none failed.
    int failedOperationCall() const { return failedOperationCall_; }
    // The nth counted call of any operation is performed, and then answers `status` (a non-zero
    // status of the success class) in place of the 0 it returned: what a host may answer for a
    // call that succeeded. A call that returned anything but 0, a call that returns no status
    // (Alloc, AllocHandle, Lock) and one that made host calls of its own before returning are
    // left as they are (answeredOperation() stays "").
    void answerNthCall(int nth, Status status);
    // The operation whose 0 the plan replaced, if any ("" when none), and which call of it it was.
    const std::string& answeredOperation() const { return answeredOperation_; }
    int answeredOperationCall() const { return answeredOperationCall_; }
    // Calls of `operation` counted the same way (while logging or a plan is on).
    int callsOf(const std::string& operation) const {
        auto found = callsPerOperation_.find(operation);
        return found == callsPerOperation_.end() ? 0 : found->second;
    }

    // --- reference accounting (safe from any thread: a host that embeds the plug-in, such as a
    // media framework's element, may run several decodings on threads of their own)
    void objectCreated(const void* object, const char* kind);
    void objectDestroyed(const void* object);
    int liveObjects() const;
    // Kinds of the live host objects, for a readable failure message.
    std::vector<std::string> liveObjectKinds() const;

    // Turns logging and faults off and clears log and counters; live objects stay counted.
    void reset();

    // --- hooks for host operations
    template <class DetailFn>
    Status enter(const char* operation, DetailFn&& detail) {
        if (!active_) return kVoraStatus_Ok;
        return enterSlow(operation, logging_ ? detail() : std::string());
    }
    Status enter(const char* operation) {
        if (!active_) return kVoraStatus_Ok;
        return enterSlow(operation, std::string());
    }
    // Every host operation returns its own result through answer(), which replaces a 0 by the
    // answer that answerNthCall() planned for this very call.
    Status answer(Status result) {
        if (!answerPending_) return result;
        return answerSlow(result);
    }
    template <class DetailFn>
    void note(const char* operation, DetailFn&& detail) {
        if (logging_) calls_.push_back({operation, detail()});
    }

private:
    Status enterSlow(const char* operation, std::string detail);
    Status answerSlow(Status result);
    // Counts calls afresh, for a plan that names the n-th call.
    void countFromHere();
    void refreshActive() { active_ = logging_ || !perOperation_.empty() || nthCall_ > 0 || answerNth_ > 0; }

    struct PlannedFault {
        int nth;
        Status status;
        int seen = 0;
    };

    bool logging_ = false;
    bool active_ = false;
    std::vector<CallRecord> calls_;
    std::map<std::string, std::vector<PlannedFault>> perOperation_;
    int nthCall_ = 0;
    Status nthStatus_ = 0;
    int callCount_ = 0;
    std::string failedOperation_;
    int failedOperationCall_ = 0;
    int answerNth_ = 0;
    Status answerStatus_ = 0;
    bool answerPending_ = false;  // the call being performed is the one to answer
    std::string pendingOperation_;
    int pendingOperationCall_ = 0;
    std::string answeredOperation_;
    int answeredOperationCall_ = 0;
    std::map<std::string, int> callsPerOperation_;
    mutable std::mutex liveMutex_;
    std::map<const void*, std::string> live_;
};

// The process's one instrument, shared by every host object.
Instrument& instrument();

// A failure status that no real host operation returns, for fault plans.
inline constexpr Status kHostStatus_InjectedFault = statusCode(0x8004FA11u);

}  // namespace vorahost
