#include "tools/ruxtool/rux_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/media_object.h"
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

bool readDataBytes(const std::string& path, uint32_t offset, uint32_t length, std::vector<uint8_t>* bytes,
                   std::string* why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        *why = std::strerror(errno);
        if (file) std::fclose(file);
        return false;
    }
    bytes->resize(length);
    size_t got = std::fread(bytes->data(), 1, length, file);
    std::fclose(file);
    bytes->resize(got);
    return true;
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
    return true;
}

}  // namespace ruxtool
