// Option rows that several commands share, each made for the field of the command's request
// that it fills.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tools/ruxtool/option_table.h"
#include "tools/ruxtool/option_values.h"
#include "tools/ruxtool/time_spec.h"

namespace ruxtool {

// -o/--output-dir DIR: a batch into DIR.
template <class Request>
OptionRow<Request> outputDirOption(std::string Request::*field) {
    return {"output-dir", 'o', "DIR", "write the outputs into DIR, named after the inputs",
            [field](Request& request, const char* argument) { return parseOutputDir(argument, &(request.*field)); }};
}

// -j/--jobs N, with what N counts.
template <class Request>
OptionRow<Request> jobsOption(std::optional<int> Request::*field, const char* help) {
    return {"jobs", 'j', "N", help, [field](Request& request, const char* argument) {
                request.*field = parseJobCount(argument);
                return (request.*field).has_value();
            }};
}

// -n/--no-clobber.
template <class Request>
OptionRow<Request> noClobberOption(bool Request::*field) {
    return {"no-clobber", 'n', nullptr, "refuse to replace an existing output file", setFlag(field)};
}

// -f/--force.
template <class Request>
OptionRow<Request> forceOption(bool Request::*field) {
    return {"force", 'f', nullptr, "in a batch, replace existing output files (else refused)", setFlag(field)};
}

// --progress FD, a descriptor open for writing.
template <class Request>
OptionRow<Request> progressOption(int Request::*field) {
    return {"progress", 0, "FD",
            "machine-readable progress on file descriptor FD (in a batch, each block begins with file=IN)",
            [field](Request& request, const char* argument) {
                std::optional<int> fd = parseDescriptor(argument);
                request.*field = fd.value_or(-1);
                return fd.has_value();
            }};
}

// -r/--rate HZ, the output's frame rate, with what it does.
template <class Request>
OptionRow<Request> rateOption(long Request::*field, std::string help) {
    return {"rate", 'r', "HZ", std::move(help), [field](Request& request, const char* argument) {
                std::optional<long> rate = parseFrameRate("--rate", argument);
                request.*field = rate.value_or(0);
                return rate.has_value();
            }};
}

// --json, with what the command's JSON holds.
template <class Request>
OptionRow<Request> jsonOption(bool Request::*field, const char* help) {
    return {"json", 0, nullptr, help, setFlag(field)};
}

// --from TIME, --to TIME and --length TIME, the bounds of a span of the sound.
template <class Request>
OptionRow<Request> spanOption(const char* name, std::string help, SpanBounds Request::*field) {
    return {name, 0, "TIME", std::move(help), [name, field](Request& request, const char* argument) {
                return parseSpanBound(("--" + std::string(name)).c_str(), argument, &(request.*field));
            }};
}
template <class Request>
OptionRow<Request> fromOption(SpanBounds Request::*field) {
    return spanOption("from", "start at TIME: [[hh:]mm:]ss[.frac], NNNs sample frames, or -TIME before the end", field);
}
template <class Request>
OptionRow<Request> toOption(SpanBounds Request::*field) {
    return spanOption("to", "end at TIME (default: the end of the sound; past it, the end, with a warning)", field);
}
// --to and --length each end a span.
inline constexpr OptionConflict kToOrLength{"to", "length", "both end the span: give one of them"};
template <class Request>
OptionRow<Request> lengthOption(SpanBounds Request::*field) {
    return spanOption("length", "end TIME after the start, in place of --to", field);
}

}  // namespace ruxtool
