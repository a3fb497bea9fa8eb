/*
 * Opens a RUX input once and serves later reads from it. open() prepares the input, loads the
 * session, opens the file, takes the format and anchors through the plug-in, and last decodes the
 * header and sizes the data. The other methods build on that state, so they need an open() that
 * succeeded. An input that isn't a regular file has a null file_, and the reader and the data
 * streams then open it by path. Frame walks and the sound rate go through openData, a window over
 * the data that is made anew for each call.
 */
#include "tools/ruxtool/rux_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include "host/byte_streams.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/mpeg/data_judgement.h"
#include "host/read_refusals.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "tools/ruxtool/sound_file_kind.h"
#include "host/mpeg/data_wording.h"

namespace ruxtool {

bool RuxSource::open(const GlobalOptions& options) {
    std::string why;
    if (!input.prepare(&why)) {
        error(why);
        return false;
    }
    session = Session::open(options);
    if (!session) return false;
    int openError = 0;
    file_ = vorahost::ReadableFile::open(input.path(), &openError);
    if (!file_) {
        error("cannot read " + input.name() + ": " + std::strerror(openError));
        return false;
    }
    // From here on a null file_ means that the input can't be read at a position, and each method
    // that reads the file tests for it.
    if (!file_->regular()) file_.reset();
    // A file shorter than the shortest header is no RUX file, whatever the reader would find
    // missing in it first.
    if (uint64_t size = 0; file_ && file_->size(&size) && size < rux::kRuxShortHeaderSize) {
        error(input.name() + ": " + vorahost::tooShortForRux(size, rux::kRuxShortHeaderSize));
        return false;
    }
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Data);
    receptor->setReadsData(false);
    if (Status status = read(receptor.get()); status != kVoraStatus_Ok) {
        // A sound file given where a RUX file belongs is a likely slip, said as one.
        if (const std::string kind = status == kVoraStatus_BadHeader ? soundFileKindOf(input.path()) : "";
            !kind.empty())
            error(input.name() + " is " + kind + ", not a RUX file: ruxtool export makes one of it");
        else
            reportReadFailure(input.name(), status);
        return false;
    }
    look.format = receptor->format();
    look.anchors = receptor->anchors();
    // Last, because it replaces neither the look nor the session and its own messages end the
    // opening if it fails.
    return readHeaderBytes();
}

bool RuxSource::readHeaderBytes() {
    headerBytes.assign(rux::kRuxHeaderBufferSize, 0);
    uint64_t size = 0;
    // Starts as a failure, so a device that can't be opened ends in the same errno message as a
    // failed read.
    long long got = -1;
    if (file_) {
        got = file_->readAt(0, headerBytes.data(), rux::kRuxHeaderBufferSize);
        // The size is needed as much as the bytes, so failing to get it turns a good read into a
        // failure.
        if (got >= 0 && !file_->size(&size)) got = -1;
    } else if (std::FILE* device = std::fopen(input.path().c_str(), "rb")) {
        got = static_cast<long long>(std::fread(headerBytes.data(), 1, headerBytes.size(), device));
        std::fclose(device);
    }
    if (got < 0) {
        error(input.name() + ": " + std::strerror(errno));
        return false;
    }
    // Drops the zeros beyond what was read, so that the vector's size is the count of real bytes
    // that the checks and the decoder below rely on.
    headerBytes.resize(static_cast<size_t>(got));
    fileBytes = file_ ? size : headerBytes.size();
    if (headerBytes.size() < rux::kRuxShortHeaderSize) {
        error(input.name() + ": shorter than a RUX header");
        return false;
    }
    header = rux::decodeRuxHeader(headerBytes.data(), headerBytes.size());
    // For a device size is still 0, and dataBytes comes out as 0 too. Otherwise a file of 1000
    // bytes with data at 54 has 946.
    dataBytes = size > header.dataOffset() ? size - header.dataOffset() : 0;
    return true;
}

std::vector<uint32_t> RuxSource::anchorTimes() const {
    std::vector<uint32_t> times;
    // Stops at the first entry that can't be read in full, so the result may be shorter than
    // look.anchors but its indexes still match. Without an open file it is empty.
    for (size_t i = 0; file_ && i < look.anchors.size(); ++i) {
        uint8_t stored[4];
        if (file_->readAt(rux::kRuxAnchorTableOffset + uint64_t{rux::kRuxAnchorEntrySize} * i, stored, 4) != 4) break;
        // The time is stored high byte first: 00 00 03 E8 gives 1000.
        times.push_back(uint32_t{stored[0]} << 24 | uint32_t{stored[1]} << 16 | uint32_t{stored[2]} << 8 | stored[3]);
    }
    return times;
}

uint32_t RuxSource::soundRate() const {
    // A negative rate in the format becomes 0 instead of a huge unsigned value.
    const uint32_t headerRate = static_cast<uint32_t>(std::max(look.format.frameRate, 0));
    if (!look.compressed()) return headerRate;
    // The walk's first frame, which the decoder's index begins with too.
    Ref<IVoraByteStream> data;
    vorahost::MpegFrameIndex facts;
    // The visitor returns false at once, which ends the walk at the first frame, so the cost
    // doesn't grow with the file. A failed walk, no frames or a rate that isn't positive all fall
    // back to the header's rate.
    if (openData(&data) != kVoraStatus_Ok ||
        vorahost::MpegFrameIndex::walk(data.get(), &facts, [](size_t, const vorahost::MpegFrameEntry&) { return false; }) !=
            kVoraStatus_Ok ||
        facts.empty() || facts.sampleRate() <= 0)
        return headerRate;
    return static_cast<uint32_t>(facts.sampleRate());
}

Status RuxSource::read(vorahost::SoundStreamReceptor* receptor, const vorahost::SourceOptions& options) const {
    Status status = kVoraStatus_Ok;
    // Each read makes its own agent and reader, so nothing of an earlier read's source or receptor
    // carries over.
    Ref<IVoraUnknown> agent = session->host().createInstance(session->plugin(), kClassId_RUXAgent, &status);
    if (!agent) return status;
    Ref<IVoraReader> reader;
    status = queryInterface(agent.get(), &reader);
    if (status != kVoraStatus_Ok) return status;
    Ref<vorahost::MediaObject> medium = file_ ? vorahost::MediaObject::file(file_) : vorahost::MediaObject::file(input.path());
    // The options go onto the medium before the reader gets it, so they hold from its first
    // access.
    medium->setOptions(options);
    status = reader->SetSource(medium.get());
    if (status != kVoraStatus_Ok) return status;
    return reader->ReadToReceptor(receptor->as<IVoraReceptor>(), &IVoraReceptorSoundStream::iid);
}

Status RuxSource::openData(Ref<IVoraByteStream>* data, uint64_t upTo) const {
    // Either way the stream object is new, so two walks of the data don't move each other's
    // position.
    Ref<vorahost::FileStream> file = file_ ? vorahost::makeHostObject<vorahost::FileStream>(file_)
                                           : vorahost::makeHostObject<vorahost::FileStream>(input.path());
    Status status = file->openRaw(0, 1);
    if (status != kVoraStatus_Ok) return status;
    const uint64_t offset = header.dataOffset();
    // The window's offset has 32 bits: a larger one is refused, since the cast would point at the
    // wrong bytes. The length is only clipped, so with 5000000000 data bytes and no upTo the
    // window ends after 4294967295.
    if (offset > UINT32_MAX) return vorahost::kHostStatus_IoError;
    Ref<vorahost::WindowStream> window = vorahost::makeHostObject<vorahost::WindowStream>(
        Ref<IVoraByteStream>::share(file.get()), static_cast<uint32_t>(offset),
        static_cast<uint32_t>(std::min<uint64_t>({dataBytes, upTo, UINT32_MAX})));
    if ((status = window->openRaw(0, 2)) != kVoraStatus_Ok) return status;
    *data = Ref<IVoraByteStream>::share(window.get());
    return kVoraStatus_Ok;
}

Status RuxSource::scanFrames(vorahost::MpegFrameIndex* index, uint64_t upTo) const {
    Ref<IVoraByteStream> data;
    Status status = openData(&data, upTo);
    if (status != kVoraStatus_Ok) return status;
    // Leaves the frames in *index, so its memory grows with their number; walkFrames is the choice
    // for long data.
    return vorahost::MpegFrameIndex::scan(data.get(), index);
}

Status RuxSource::walkFrames(vorahost::MpegFrameIndex* facts, const vorahost::MpegFrameIndex::FrameVisitor& visit,
                             uint64_t upTo) const {
    Ref<IVoraByteStream> data;
    Status status = openData(&data, upTo);
    if (status != kVoraStatus_Ok) return status;
    return vorahost::MpegFrameIndex::walk(data.get(), facts, visit);
}

std::string pcmShortfall(const RuxSource& source, uint64_t lastFrame) {
    const int32_t bytesPerFrame = source.look.format.bytesPerFrame;
    // A frame size of zero or less asks for 0 bytes, which keeps a negative one from becoming a
    // huge unsigned count. 100 frames of 4 bytes ask for 400.
    return vorahost::uncompressedShortfall(source.dataBytes,
                                           lastFrame * static_cast<uint64_t>(bytesPerFrame > 0 ? bytesPerFrame : 0));
}

std::string mpegShortfall(const RuxSource& source, IVoraByteStream* stream, std::vector<std::string>* notes,
                          bool salvage) {
    vorahost::DecompressStreamFacts facts;
    // Leaves before *notes is touched when the stream isn't a decompressing one.
    if (!vorahost::decompressStreamFacts(stream, &facts)) return "";
    const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(source.look.format, facts, salvage);
    *notes = vorahost::mpegDataNotes(judgement);
    // The option's name is handed in because the shared wording belongs to the host, which has no
    // options of its own to name.
    return vorahost::mpegDataShortfall(judgement, "--salvage");
}

void reportReadFailure(const std::string& path, Status status) { error(path + ": " + vorahost::describeReadFailure(status)); }

}  // namespace ruxtool
