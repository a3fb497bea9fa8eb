#include "host/test_instrument.h"

#include <cstring>

namespace vorahost {

Instrument& instrument() {
    static Instrument theInstrument;
    return theInstrument;
}

std::vector<std::string> Instrument::operations() const {
    std::vector<std::string> names;
    names.reserve(calls_.size());
    for (const CallRecord& call : calls_) names.push_back(call.operation);
    return names;
}

std::vector<CallRecord> Instrument::callsMatching(const std::string& fragment) const {
    std::vector<CallRecord> found;
    for (const CallRecord& call : calls_)
        if (call.operation.find(fragment) != std::string::npos) found.push_back(call);
    return found;
}

void Instrument::failCall(const std::string& operation, int nth, Status status) {
    perOperation_[operation].push_back({nth, status});
    refreshActive();
}

void Instrument::failNthCall(int nth, Status status) {
    nthCall_ = nth;
    nthStatus_ = status;
    countFromHere();
}

void Instrument::answerNthCall(int nth, Status status) {
    answerNth_ = nth;
    answerStatus_ = status;
    countFromHere();
}

void Instrument::countFromHere() {
    callCount_ = 0;
    callsPerOperation_.clear();
    refreshActive();
}

void Instrument::clearFaults() {
    perOperation_.clear();
    nthCall_ = 0;
    answerNth_ = 0;
    answerPending_ = false;
    answeredOperation_.clear();
    answeredOperationCall_ = 0;
    callCount_ = 0;
    failedOperation_.clear();
    failedOperationCall_ = 0;
    callsPerOperation_.clear();
    refreshActive();
}

void Instrument::reset() {
    logging_ = false;
    calls_.clear();
    clearFaults();
}

namespace {

// The host operations whose result is a pointer: there is no status to answer.
bool returnsStatus(const char* operation) {
    for (const char* pointerResult : {"IVoraHostAllocator::Alloc", "IVoraHandleMemory::AllocHandle", "IVoraHandleMemory::Lock"})
        if (std::strcmp(operation, pointerResult) == 0) return false;
    return true;
}

}  // namespace

Status Instrument::enterSlow(const char* operation, std::string detail) {
    // A call made while another is being performed: the outer call's answer would no longer be
    // its own result alone, so it is not answered.
    answerPending_ = false;
    if (logging_) calls_.push_back({operation, std::move(detail)});
    ++callCount_;
    const int callOfOperation = ++callsPerOperation_[operation];
    Status status = kVoraStatus_Ok;
    auto planned = perOperation_.find(operation);
    if (planned != perOperation_.end()) {
        for (PlannedFault& fault : planned->second)
            if (++fault.seen == fault.nth && status == kVoraStatus_Ok) status = fault.status;
    }
    if (nthCall_ > 0 && callCount_ == nthCall_ && status == kVoraStatus_Ok) status = nthStatus_;
    if (status != kVoraStatus_Ok && failedOperation_.empty()) {
        failedOperation_ = operation;
        failedOperationCall_ = callOfOperation;
    }
    if (answerNth_ > 0 && callCount_ == answerNth_ && status == kVoraStatus_Ok && returnsStatus(operation)) {
        answerPending_ = true;
        pendingOperation_ = operation;
        pendingOperationCall_ = callOfOperation;
    }
    return status;
}

Status Instrument::answerSlow(Status result) {
    answerPending_ = false;
    if (result != kVoraStatus_Ok) return result;
    answeredOperation_ = pendingOperation_;
    answeredOperationCall_ = pendingOperationCall_;
    return answerStatus_;
}

void Instrument::objectCreated(const void* object, const char* kind) {
    std::lock_guard<std::mutex> hold(liveMutex_);
    live_[object] = kind;
}

void Instrument::objectDestroyed(const void* object) {
    std::lock_guard<std::mutex> hold(liveMutex_);
    live_.erase(object);
}

int Instrument::liveObjects() const {
    std::lock_guard<std::mutex> hold(liveMutex_);
    return static_cast<int>(live_.size());
}

std::vector<std::string> Instrument::liveObjectKinds() const {
    std::lock_guard<std::mutex> hold(liveMutex_);
    std::vector<std::string> kinds;
    for (const auto& entry : live_) kinds.push_back(entry.second);
    return kinds;
}

}  // namespace vorahost
