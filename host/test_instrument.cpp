#include "host/test_instrument.h"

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
    callCount_ = 0;
    callsPerOperation_.clear();
    refreshActive();
}

void Instrument::clearFaults() {
    perOperation_.clear();
    nthCall_ = 0;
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

Status Instrument::enterSlow(const char* operation, std::string detail) {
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
    return status;
}

void Instrument::objectCreated(const void* object, const char* kind) { live_[object] = kind; }

void Instrument::objectDestroyed(const void* object) { live_.erase(object); }

std::vector<std::string> Instrument::liveObjectKinds() const {
    std::vector<std::string> kinds;
    for (const auto& entry : live_) kinds.push_back(entry.second);
    return kinds;
}

}  // namespace vorahost
