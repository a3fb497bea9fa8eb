/*
 * Reads a RUX file two ways: through the plug-in's reader for its format and anchors, and directly
 * for its header bytes and sound data. openRux fills an OpenedRux in a fixed order: input
 * prepared, session opened, look taken, header decoded, then the data size worked out from that
 * header. openDataStream, and scanDataFrames through it, depend on the header and dataBytes, so
 * they need an openRux that succeeded. The shortfall functions give an empty string when nothing
 * is short, and showEachFile runs one display function over a list of files.
 */
#include "tools/ruxtool/rux_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include <algorithm>

#include "host/byte_streams.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/mpeg_data_judgement.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"

namespace ruxtool {

Status readThroughPlugin(Session& session, const std::string& path, vorahost::SoundStreamReceptor* receptor) {
    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> agent = session.host().createInstance(session.plugin(), kClassId_RUXAgent, &status);
    if (!agent) return status;
    Ref<IVoraReader> reader;
    status = queryInterface(agent.get(), &reader);
    if (status != kVoraStatus_Ok) return status;
    Ref<vorahost::MediaObject> source = vorahost::MediaObject::file(path);
    status = reader->SetSource(source.get());
    if (status != kVoraStatus_Ok) return status;
    return reader->ReadToReceptor(receptor->as<IVoraReceptor>(), &IVoraReceptorSoundStream::iid);
}

Status lookThroughPlugin(Session& session, const std::string& path, RuxLook* look) {
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Data);
    receptor->setReadsData(false);
    Status status = readThroughPlugin(session, path, receptor.get());
    // On failure *look keeps what it held, since format and anchors are copied only after a read
    // that succeeded.
    if (status != kVoraStatus_Ok) return status;
    look->format = receptor->format();
    look->anchors = receptor->anchors();
    return kVoraStatus_Ok;
}

bool readRawHeader(const std::string& path, rux::RuxHeader* header, std::string* why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    // Zeroed, so that a file ending between the short and the full header size leaves zeros behind
    // its last byte; got tells the decoder how many bytes are real.
    uint8_t bytes[rux::kRuxHeaderBufferSize] = {};
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    if (got < rux::kRuxShortHeaderSize) {
        *why = "shorter than a RUX header";
        return false;
    }
    *header = rux::decodeRuxHeader(bytes, got);
    return true;
}

Status openDataStream(const OpenedRux& opened, Ref<IVoraByteStream>* data, uint64_t upTo) {
    Ref<vorahost::FileStream> file = vorahost::makeHostObject<vorahost::FileStream>(opened.input.path());
    Status status = file->openRaw(0, 1);
    if (status != kVoraStatus_Ok) return status;
    const uint64_t offset = opened.header.dataOffset();
    // The window takes a 32-bit offset, so a data offset beyond that is refused here, where the
    // cast below would cut it to a wrong position.
    if (offset > UINT32_MAX) return vorahost::kHostStatus_IoError;
    // The length, unlike the offset, is clipped: the smallest of the three bounds wins. With
    // 5000000000 data bytes and no upTo given, the window covers the first 4294967295.
    Ref<vorahost::WindowStream> window = vorahost::makeHostObject<vorahost::WindowStream>(
        Ref<IVoraByteStream>::share(file.get()), static_cast<uint32_t>(offset),
        static_cast<uint32_t>(std::min<uint64_t>({opened.dataBytes, upTo, UINT32_MAX})));
    if ((status = window->openRaw(0, 2)) != kVoraStatus_Ok) return status;
    *data = Ref<IVoraByteStream>::share(window.get());
    return kVoraStatus_Ok;
}

std::string pcmShortfall(const OpenedRux& opened, uint64_t lastFrame) {
    const int32_t bytesPerFrame = opened.look.format.bytesPerFrame;
    // A frame size of zero or less makes needed 0, so nothing counts as short; cast directly, a
    // negative size would become a huge one. For example, 100 frames of 4 bytes need 400, and 398
    // bytes present are reported as 398 of 400.
    const uint64_t needed = lastFrame * static_cast<uint64_t>(bytesPerFrame > 0 ? bytesPerFrame : 0);
    if (opened.dataBytes >= needed) return "";
    return "the sound data ends before the header's frame count (" + std::to_string(opened.dataBytes) + " of " +
           std::to_string(needed) + " bytes): the file is truncated";
}

std::string shortfallText(const vorahost::MpegDataJudgement& judgement) {
    return judgement.damaged ? judgement.shortfall + " (--salvage fills them with silence)" : judgement.shortfall;
}

std::string mpegShortfall(const OpenedRux& opened, IVoraByteStream* stream, std::vector<std::string>* notes,
                          bool salvage) {
    vorahost::DecompressStreamFacts facts;
    // A stream that isn't a decompressing one leaves here with *notes untouched.
    if (!vorahost::decompressStreamFacts(stream, &facts)) return "";
    vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(opened.look.format, facts, salvage);
    *notes = std::move(judgement.notes);
    // Only the notes were moved out of the judgement, so its shortfall and damaged flag are still
    // there to word.
    return shortfallText(judgement);
}

Status scanDataFrames(const OpenedRux& opened, vorahost::MpegFrameIndex* index, uint64_t upTo) {
    Ref<IVoraByteStream> data;
    Status status = openDataStream(opened, &data, upTo);
    if (status != kVoraStatus_Ok) return status;
    return vorahost::MpegFrameIndex::scan(data.get(), index);
}

void reportReadFailure(const std::string& path, Status status) {
    if (status == kVoraStatus_BadHeader)
        error(path + ": not a RUX file, or a damaged one", status);
    else if (status == kVoraStatus_EndOfData)
        error(path + ": the file ends inside its RUX header", status);
    else
        error(path + ": cannot be read as RUX", status);
}

bool openRux(const GlobalOptions& options, OpenedRux* opened) {
    std::string why;
    // This comes before everything that uses input.path(), which for standard input names the
    // staged temporary file; the messages use input.name() instead.
    if (!opened->input.prepare(&why)) {
        error(why);
        return false;
    }
    opened->session = Session::open(options);
    if (!opened->session) return false;
    Status status = lookThroughPlugin(*opened->session, opened->input.path(), &opened->look);
    if (status != kVoraStatus_Ok) {
        reportReadFailure(opened->input.name(), status);
        return false;
    }
    if (!readRawHeader(opened->input.path(), &opened->header, &why)) {
        error(opened->input.name() + ": " + why);
        return false;
    }
    struct stat about {};
    if (stat(opened->input.path().c_str(), &about) != 0) {
        error(opened->input.name() + ": " + std::strerror(errno));
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(about.st_size);
    // The comparison keeps the unsigned subtraction from wrapping: 1000 bytes with data at 54 give
    // 946, while a file of 40 bytes gives 0.
    opened->dataBytes = size > opened->header.dataOffset() ? size - opened->header.dataOffset() : 0;
    return true;
}

int showEachFile(const std::vector<std::string>& files, bool json, const ShowFile& show) {
    const bool several = files.size() > 1;
    JsonWriter writer;
    // The array is opened only for several files; a single file's object is written bare.
    if (json && several) writer.beginArray();
    int worst = kExitOk;
    bool first = true;
    for (const std::string& file : files) {
        const ExitStatus shown = show(file, first, writer);
        // Exit statuses are ranked by their number, the highest being kept, so a later success
        // can't hide an earlier failure.
        worst = std::max<int>(worst, shown);
        // Stays true until a file has been shown, so failures at the head of the list don't use up
        // the first place.
        if (shown == kExitOk) first = false;
    }
    if (json && several) writer.endArray();
    // A single file that failed prints no JSON, while several print their array even if some or
    // all of them failed.
    if (json && (several || worst == kExitOk)) std::fputs(writer.text().c_str(), stdout);
    return worst;
}

}  // namespace ruxtool
