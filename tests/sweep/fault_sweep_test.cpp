// The harness of the fault sweep (see fault_sweep.h) and the one parameterised test over all rows.
#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/test_instrument.h"
#include "platform/exports.h"
#include "tests/support/test_host.h"
#include "tests/sweep/fault_sweep.h"

namespace ruxsweep {

const vorahost::Plugin& plugin() { return ruxtest::linkedPlugin(); }

Ref<IVoraUnknown> newInstance(vorahost::Host& host, const Guid& classId) {
    Status status = 0;
    Ref<IVoraUnknown> instance = host.createInstance(plugin(), classId, &status);
    EXPECT_EQ(status, 0) << "creating an instance of " << classId.toString();
    return instance;
}

namespace {
Failure theAnsweredCall;
}  // namespace

const Failure& answeredCall() { return theAnsweredCall; }

namespace {

using vorahost::instrument;
using vorahost::kHostStatus_InjectedFault;

// Far more calls than any row makes: a sweep that gets here has a run that never ends.
constexpr int kCallLimit = 5000;
// Allocations failed from the n-th on: every later one fails too.
constexpr int kExhaustedAllocations = 400;

const char* const kAllocationOperations[] = {"IVoraHostAllocator::Alloc", "IVoraHandleMemory::AllocHandle"};

struct SweepRun {
    Status status = 0;
    Failure failure;
    Failure answered;  // the call whose 0 the host replaced by kSuccessAnswer (answer sweep)
    int calls = 0;     // counted host calls of the operation
    std::vector<uint8_t> written;
    bool hasOutput = false;
};

class FaultSweep : public ruxtest::HostTest, public ::testing::WithParamInterface<SweepRow> {
protected:
    // One run: a fresh case, the plan armed only around the operation, the case released, and
    // the accounting checked.
    SweepRun runOnce(const std::function<void()>& arm, const std::string& trace) {
        SCOPED_TRACE(trace);
        const SweepRow& row = GetParam();
        const int hostObjectsBefore = instrument().liveObjects();
        SweepRun run;
        {
            SweepCase sweepCase = row.setup(*host);
            instrument().clearFaults();
            arm();
            run.status = sweepCase.operation();
            run.failure = {instrument().failedOperation(), instrument().failedOperationCall()};
            run.answered = {instrument().answeredOperation(), instrument().answeredOperationCall()};
            run.calls = instrument().callCount();
            lastCalls_.clear();
            for (const Answer& answer : row.answers)
                lastCalls_[answer.operation] = instrument().callsOf(answer.operation);
            for (const Answer& answer : row.endsOnAnswer)
                lastCalls_[answer.operation] = instrument().callsOf(answer.operation);
            instrument().clearFaults();
            if (sweepCase.written) {
                run.hasOutput = true;
                run.written = sweepCase.written();
            }
            theAnsweredCall = run.answered;
            if (sweepCase.promises) sweepCase.promises(run.failure, run.status);
            theAnsweredCall = Failure{};
        }
        EXPECT_EQ(ruxtest::moduleLiveObjects(), 0) << "module objects alive after " << describe(run.failure);
        if (instrument().liveObjects() != hostObjectsBefore) {
            std::string kinds;
            for (const std::string& kind : instrument().liveObjectKinds()) kinds += " [" + kind + "]";
            ADD_FAILURE() << instrument().liveObjects() - hostObjectsBefore << " host object(s) not given back after "
                          << describe(run.failure) << ":" << kinds;
        }
        return run;
    }

    // What the row answers for this failure in the host-call sweep.
    Status expectedStatus(const Failure& failure) const {
        for (const Answer& answer : GetParam().answers) {
            if (answer.operation != failure.operation) continue;
            if (answer.call == Answer::kAnyCall || answer.call == failure.call ||
                (answer.call == Answer::kLastCall && failure.call == referenceCalls_.at(answer.operation)))
                return answer.status;
        }
        if (failure.operation == "IVoraHostAllocator::Alloc") return kVoraStatus_OutOfMemory;
        return kHostStatus_InjectedFault;
    }

    // The status with which the row's contract ends the operation on this answered call, if it
    // does; false when the operation goes on as with 0.
    bool endsOnAnswer(const Failure& answered, Status* status) const {
        for (const Answer& answer : GetParam().endsOnAnswer) {
            if (answer.operation != answered.operation) continue;
            if (answer.call == Answer::kAnyCall || answer.call == answered.call ||
                (answer.call == Answer::kLastCall && answered.call == referenceCalls_.at(answer.operation))) {
                *status = answer.status;
                return true;
            }
        }
        return false;
    }

    static std::string describe(const Failure& failure) {
        if (failure.none()) return "a run without failures";
        return "failing " + failure.operation + " (call " + std::to_string(failure.call) + " of it)";
    }

    void checkOutput(const SweepRun& run) const {
        if (!run.hasOutput) return;
        // Nothing that a run without failures would not have written, in the same place.
        ASSERT_LE(run.written.size(), reference_.written.size()) << describe(run.failure);
        EXPECT_TRUE(std::equal(run.written.begin(), run.written.end(), reference_.written.begin()))
            << describe(run.failure) << " wrote other bytes than a run without failures";
    }

    SweepRun reference_;
    std::map<std::string, int> referenceCalls_;  // calls of each answered operation, in the reference
    std::map<std::string, int> lastCalls_;
};

TEST_P(FaultSweep, EveryHostCallAndEveryAllocationFailsInTurn) {
    const SweepRow& row = GetParam();

    // A run without failures: the status, the output and the calls that the other runs compare with.
    reference_ = runOnce([] { vorahost::instrument().failNthCall(INT_MAX, kHostStatus_InjectedFault); }, "reference run");
    referenceCalls_ = lastCalls_;
    ASSERT_TRUE(reference_.failure.none());
    ASSERT_EQ(reference_.status, row.success) << "the operation does not succeed without failures";

    // Every host call in turn.
    std::set<std::string> failed;
    bool ended = false;
    for (int n = 1; n <= kCallLimit && !ended; ++n) {
        const SweepRun run = runOnce([n] { vorahost::instrument().failNthCall(n, kHostStatus_InjectedFault); },
                                "host call " + std::to_string(n));
        if (run.failure.none()) {
            EXPECT_EQ(run.status, row.success) << "host call " << n << " is past the operation's calls";
            ended = true;
            break;
        }
        failed.insert(run.failure.operation);
        EXPECT_EQ(run.status, expectedStatus(run.failure)) << "host call " << n << ": " << describe(run.failure);
        checkOutput(run);
    }
    EXPECT_TRUE(ended) << "the operation made more than " << kCallLimit << " host calls";
    // Exactly the row's call sites: none missed, and none that the row does not know of.
    EXPECT_EQ(failed, std::set<std::string>(row.reaches.begin(), row.reaches.end()))
        << "the host calls the sweep made fail are not the row's";

    // Every allocation from the n-th on, for both kinds of memory.
    for (const char* allocation : kAllocationOperations) {
        const std::string operation = allocation;
        for (int n = 1; n <= kCallLimit; ++n) {
            const SweepRun run = runOnce(
                [&operation, n] {
                    for (int k = n; k < n + kExhaustedAllocations; ++k)
                        vorahost::instrument().failCall(operation, k, kHostStatus_InjectedFault);
                },
                operation + " exhausted from call " + std::to_string(n));
            if (run.failure.none()) {
                EXPECT_EQ(run.status, row.success);
                break;
            }
            EXPECT_EQ(run.status, kVoraStatus_OutOfMemory) << describe(run.failure) << " and every later one";
            checkOutput(run);
        }
    }
}

TEST_P(FaultSweep, EveryHostCallAnswersANonZeroSuccessInTurn) {
    const SweepRow& row = GetParam();
    reference_ = runOnce([] { vorahost::instrument().answerNthCall(INT_MAX, kSuccessAnswer); }, "reference run");
    referenceCalls_ = lastCalls_;
    ASSERT_TRUE(reference_.answered.none());
    ASSERT_EQ(reference_.status, row.success) << "the operation does not succeed without answers";

    int answeredRuns = 0;
    for (int n = 1; n <= reference_.calls; ++n) {
        const SweepRun run = runOnce([n] { vorahost::instrument().answerNthCall(n, kSuccessAnswer); },
                                     "host call " + std::to_string(n) + " answers a success");
        ASSERT_TRUE(run.failure.none());
        const std::string what = "host call " + std::to_string(n) + ": " + run.answered.operation + " (call " +
                                 std::to_string(run.answered.call) + " of it) answering a non-zero success";
        if (run.answered.none()) {
            // A call that returns no status, or one that made host calls of its own: nothing changed.
            EXPECT_EQ(run.status, reference_.status) << "host call " << n;
            EXPECT_EQ(run.calls, reference_.calls) << "host call " << n;
            continue;
        }
        ++answeredRuns;
        Status ending = 0;
        if (endsOnAnswer(run.answered, &ending)) {
            EXPECT_EQ(run.status, ending) << what;
            checkOutput(run);
            continue;
        }
        // Success of the success class: the operation goes on as with 0.
        EXPECT_TRUE(run.status == reference_.status || run.status == kSuccessAnswer)
            << what << " gave status " << run.status << " (taken for a failure?)";
        EXPECT_EQ(run.calls, reference_.calls) << what << " ended the operation early (status " << run.status << ")";
        EXPECT_EQ(run.written, reference_.written) << what << " changed what the operation wrote";
    }
    // Rows whose host calls all return pointers (the allocations of interface objects), or that
    // succeed with no 0 of their own (a decoder at its end), have nothing to answer.
    const bool answerable = std::any_of(row.reaches.begin(), row.reaches.end(), [](const std::string& call) {
        return std::find(std::begin(kAllocationOperations), std::end(kAllocationOperations), call) ==
                   std::end(kAllocationOperations) &&
               call != "IVoraHandleMemory::Lock";
    });
    if (answerable && row.success == 0) {
        EXPECT_GT(answeredRuns, 0) << "no host call of the operation was answered";
    }
}

std::vector<SweepRow> allRows() {
    std::vector<SweepRow> rows;
    for (auto table : {creationRows, registrationRows, streamReaderRows, importRows, exportRows, decompressRows}) {
        std::vector<SweepRow> part = table();
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Module, FaultSweep, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<SweepRow>& row) { return row.param.name; });

}  // namespace
}  // namespace ruxsweep
