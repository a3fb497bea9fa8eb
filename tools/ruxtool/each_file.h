// The commands that inspect (info, seek) take several files: each is shown in turn, and one that
// fails is named and skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/ruxtool/json.h"
#include "tools/ruxtool/messages.h"

namespace ruxtool {

// `show` reads and shows one file (text at once, JSON into `json`; `first` for the first file
// shown), and a file that fails is named by it and skipped. With --json one file gives one
// object, several one array, where a file that failed is {"file": FILE, "error": its message}.
// The worst exit status.
using ShowFile = std::function<ExitStatus(const std::string& file, bool first, JsonWriter& json)>;
int showEachFile(const std::vector<std::string>& files, bool json, const ShowFile& show);

}  // namespace ruxtool
