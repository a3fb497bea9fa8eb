// ruxtool import --copy: a RUX file's MPEG audio frames into an MPEG audio file as they are,
// lossless, whole or as a span (a sample-exact cut, host/mpeg/frame_cut.h). The file is an ID3v2
// tag (anchors as chapters, the notice as a comment, written with TagLib), an Info frame whose
// LAME-style tag states the delay and padding of the span, and the frames.
#pragma once

#include <optional>

#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/time_spec.h"
#include "tools/ruxtool/global_options.h"
#include "tools/ruxtool/messages.h"

namespace ruxtool {

struct CopyImportRequest {
    SpanBounds span;  // --from, --to, --length
    bool noClobber = false;
    bool json = false;
};

// One file. kExitUsage after a message when the data is no MPEG audio (uncompressed samples),
// the span is empty or lies past the end, or the output is named as another type; kExitFailure
// after a message when the frames cannot give the span (damaged, short) or a write fails.
int importCopyFile(const GlobalOptions& global, const CopyImportRequest& request, const BatchJob& job, int progressFd);

// The extension a batch names a copy of the RUX file `input` with: ".mp2" where its sound data
// begins with a Layer II frame, else ".mp3". Only a regular file is looked at (standard input or
// a pipe would be consumed); the walk of the frames decides the copy itself as for any name.
std::string copyExtensionFor(const std::string& input);

// Whether an output name or -t type suits copied frames: '-' and devices, .mp3 and .mp2 names.
// Empty, or why not.
std::string copyOutputRefusal(const std::string& output, const std::string& typeName);

}  // namespace ruxtool
