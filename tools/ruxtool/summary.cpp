/*
 * Builds one conversion's summary as a JSON object in memory, then writes it to standard output in
 * a single call.
 */
#include "tools/ruxtool/summary.h"

#include <cstdio>

#include "tools/ruxtool/json.h"

namespace ruxtool {

void printSummaryJson(const ConversionSummary& summary) {
    JsonWriter json;
    json.beginObject().value("input", summary.input).value("output", summary.output).value("type", summary.type);
    // The key stays present when there is no encoding to tell.
    if (summary.encoding.empty()) json.null("encoding");
    else json.value("encoding", summary.encoding);
    json.value("frames", summary.frames).value("frameRate", summary.frameRate);
    json.value("channels", summary.channelCount);
    // 66150 frames at 22050 give 3.0; a rate of 0 gives 0.0 instead of a division by zero.
    json.value("seconds", summary.frameRate > 0 ? static_cast<double>(summary.frames) / summary.frameRate : 0.0);
    json.value("anchors", static_cast<uint64_t>(summary.anchors));
    json.beginArray("warnings");
    for (const std::string& warning : summary.warnings) json.value(nullptr, warning);
    json.endArray().endObject();
    std::fputs(json.text().c_str(), stdout);
}

}  // namespace ruxtool
