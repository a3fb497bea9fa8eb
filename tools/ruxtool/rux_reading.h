// Reading a RUX file the way every ruxtool command does: through the plug-in's import reader,
// into one of the host's sound-stream receptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/receptors.h"
#include "platform/records.h"
#include "ruxfile/rux_layout.h"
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

// The bytes of the sound data: [offset, offset + length) of the file.
bool readDataBytes(const std::string& path, uint32_t offset, uint32_t length, std::vector<uint8_t>* bytes,
                   std::string* why);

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
};
// False after one message on standard error, naming the file and the failing status.
bool openRux(const GlobalOptions& options, OpenedRux* opened);

}  // namespace ruxtool
