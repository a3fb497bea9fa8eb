// Reading a RUX file the way every ruxtool command does: through the plug-in's import reader,
// into one of the host's sound-stream receptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/mpeg_data_judgement.h"
#include "host/mpeg_frame_index.h"
#include "host/receptors.h"
#include "platform/records.h"
#include "ruxfile/rux_layout.h"
#include "tools/ruxtool/json.h"
#include "tools/ruxtool/tool.h"

namespace ruxtool {

// Has the plug-in's reader read `path` into `receptor` (whose mode, range and sink the caller
// set). The status is the reader's.
Status readThroughPlugin(Session& session, const std::string& path, vorahost::SoundStreamReceptor* receptor);

// The format and anchors of a RUX file, through the plug-in, without reading the sound data.
struct RuxLook {
    SoundFormatRecord format{};  // as the plug-in's reader filled it and the host completed it
    std::vector<vorahost::ReceivedAnchor> anchors;
    bool compressed() const { return !format.compressorId.isNull(); }
};
Status lookThroughPlugin(Session& session, const std::string& path, RuxLook* look);

// The header as the file holds it (for display), read with the RUX layout layer; false with
// *why when the file is shorter than a header.
bool readRawHeader(const std::string& path, rux::RuxHeader* header, std::string* why);

// "IN: not a RUX file: kVoraStatus_BadHeader (RUX header rejected)" and the like.
void reportReadFailure(const std::string& path, Status status);

// What every command that reads a RUX file starts with: the input (standard input staged in a
// temporary file), the plug-in loaded, and a look at the file through it.
struct OpenedRux {
    explicit OpenedRux(const std::string& name) : input(name) {}
    InputFile input;
    std::unique_ptr<Session> session;
    RuxLook look;
    rux::RuxHeader header;  // as the file holds it
    // Bytes of sound data: from the header's data offset to the end of the file (0 when the file
    // ends before), unsigned, whatever the record's signed 32-bit dataLength shows.
    uint64_t dataBytes = 0;
};
// False after one message on standard error, naming the file and the failing status.
bool openRux(const GlobalOptions& options, OpenedRux* opened);

// Empty, or why uncompressed data cannot give the sound up to sample frame `lastFrame`: "the
// sound data ends before the header's frame count (X of Y bytes): the file is truncated".
std::string pcmShortfall(const OpenedRux& opened, uint64_t lastFrame);

// The judgement's shortfall as ruxtool says it: damage names the import option that fills it.
std::string shortfallText(const vorahost::MpegDataJudgement& judgement);

// Empty, or why the MPEG data behind `stream` (a decompressing stream the reader delivered)
// cannot give the header's length, judged from its frame index before anything is decoded; what
// else differs between the header and the frames goes to *notes (with `salvage`, also each place
// that the stream fills with silence). Empty for any other stream.
std::string mpegShortfall(const OpenedRux& opened, IVoraByteStream* stream, std::vector<std::string>* notes,
                          bool salvage = false);

// The MPEG frames of the sound data (of its first `upTo` bytes), walked in bounded pieces
// (nothing of the data is kept).
Status scanDataFrames(const OpenedRux& opened, vorahost::MpegFrameIndex* index, uint64_t upTo = UINT64_MAX);
// A stream over the sound data of the file (its first `upTo` bytes), opened for reading.
Status openDataStream(const OpenedRux& opened, Ref<IVoraByteStream>* data, uint64_t upTo = UINT64_MAX);

// The commands that inspect take several files: `show` reads and shows one (text at once, JSON
// into `json`; `first` for the first file shown), and a file that fails is named by it and
// skipped. With --json one file gives one object, several one array. The worst exit status.
using ShowFile = std::function<ExitStatus(const std::string& file, bool first, JsonWriter& json)>;
int showEachFile(const std::vector<std::string>& files, bool json, const ShowFile& show);

}  // namespace ruxtool
