#include "tools/ruxtool/each_file.h"

#include <algorithm>
#include <cstdio>

namespace ruxtool {

int showEachFile(const std::vector<std::string>& files, bool json, const ShowFile& show) {
    const bool several = files.size() > 1;
    JsonWriter writer;
    if (json && several) writer.beginArray();
    int worst = kExitOk;
    bool first = true;
    for (const std::string& file : files) {
        takeLastError();
        const ExitStatus shown = show(file, first, writer);
        worst = std::max<int>(worst, shown);
        if (shown == kExitOk) first = false;
        // In an array every file has its place, one that failed with what it failed of.
        else if (json && several) writer.beginObject().value("file", file).value("error", takeLastError()).endObject();
    }
    if (json && several) writer.endArray();
    if (json && (several || worst == kExitOk)) std::fputs(writer.text().c_str(), stdout);
    return worst;
}

}  // namespace ruxtool
