// RuxSource: one RUX input as every ruxtool command that reads one holds it. The input (standard
// input or a pipe staged in a temporary file first) is opened once, its header bytes read once
// as the file holds them, the plug-in loaded, and the file looked at through the plug-in's reader
// (format and anchors, no sound data). Every later read of the file (the decode, a walk of its
// frames, the seek's window over its data, the processes of import -j, which inherit it) goes
// through the same open file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/byte_streams.h"
#include "host/mpeg/frame_index.h"
#include "host/readable_file.h"
#include "host/receptors.h"
#include "platform/records.h"
#include "ruxfile/rux_layout.h"
#include "tools/ruxtool/input_file.h"
#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/session.h"

namespace ruxtool {

// The format and anchors of a RUX file, through the plug-in, without reading the sound data.
struct RuxLook {
    SoundFormatRecord format{};  // as the plug-in's reader filled it and the host completed it
    std::vector<vorahost::ReceivedAnchor> anchors;
    bool compressed() const { return !format.compressorId.isNull(); }
};

class RuxSource {
public:
    explicit RuxSource(const std::string& name) : input(name) {}
    // False after one message on standard error, naming the file and the failing status.
    bool open(const GlobalOptions& options);

    // Has the plug-in's reader read the file into `receptor` (whose mode, range and sink the
    // caller set). The status is the reader's.
    Status read(vorahost::SoundStreamReceptor* receptor, const vorahost::SourceOptions& options = {}) const;
    // A stream over the sound data of the file (its first `upTo` bytes), opened for reading.
    Status openData(Ref<IVoraByteStream>* data, uint64_t upTo = UINT64_MAX) const;
    // The MPEG frames of the sound data (of its first `upTo` bytes), walked in bounded pieces
    // (nothing of the data is kept).
    Status scanFrames(vorahost::MpegFrameIndex* index, uint64_t upTo = UINT64_MAX) const;
    // The same walk keeping none of the frames (MpegFrameIndex::walk: memory that stays the same
    // at any length), each handed to `visit` as it is taken; *facts keeps the rest.
    Status walkFrames(vorahost::MpegFrameIndex* facts, const vorahost::MpegFrameIndex::FrameVisitor& visit,
                      uint64_t upTo = UINT64_MAX) const;
    const std::string& name() const { return input.name(); }
    // The file as it was opened, for reading at positions from any thread; null for one that
    // cannot be read at a position (a device).
    const std::shared_ptr<const vorahost::ReadableFile>& file() const { return file_; }
    // The anchors' times as the file stores them (milliseconds), for the anchors the look holds;
    // fewer where the file cannot be read there.
    std::vector<uint32_t> anchorTimes() const;
    // The rate the sound is decoded at, which its times are counted in: for MPEG data the first
    // frame's (the header may state another), else the header's.
    uint32_t soundRate() const;

    InputFile input;
    std::shared_ptr<Session> session;  // the process's (session.h)
    RuxLook look;
    std::vector<uint8_t> headerBytes;  // the file's first bytes, up to a full header's fixed part
    rux::RuxHeader header;             // decoded from them, as the file holds it
    // Bytes of sound data: from the header's data offset to the end of the file (0 when the file
    // ends before), unsigned, whatever the record's signed 32-bit dataLength shows.
    uint64_t dataBytes = 0;
    uint64_t fileBytes = 0;  // the file's size (of a device, the bytes of its header read)

private:
    // Reads the header's bytes and the file's size; false after a message.
    bool readHeaderBytes();
    // The open file, or null for one that cannot be read at a position (a device), which each
    // stream then opens by its name.
    std::shared_ptr<const vorahost::ReadableFile> file_;
};

// The frame of an anchor stored at `timeMs`, counted in 64 bits. The plug-in's reader keeps it in
// 32: a frame past them (past the end of any sound a header counts) has wrapped there.
inline uint64_t storedAnchorFrame(uint32_t timeMs, uint32_t frameRate) { return uint64_t{frameRate} * timeMs / 1000; }

using vorahost::anchorFrameAt;

// "IN: not a RUX file: kVoraStatus_BadHeader (RUX header rejected)" and the like.
void reportReadFailure(const std::string& path, Status status);

// Empty, or why uncompressed data cannot give the sound up to sample frame `lastFrame`: "the
// sound data ends before the header's frame count (X of Y bytes): the file is truncated".
std::string pcmShortfall(const RuxSource& source, uint64_t lastFrame);

// Empty, or why the MPEG data behind `stream` (a decompressing stream the reader delivered)
// cannot give the header's length, judged from its frame index before anything is decoded; what
// else differs between the header and the frames goes to *notes (with `salvage`, also each place
// that the stream fills with silence). Empty for any other stream.
std::string mpegShortfall(const RuxSource& source, IVoraByteStream* stream, std::vector<std::string>* notes,
                          bool salvage = false);

}  // namespace ruxtool
