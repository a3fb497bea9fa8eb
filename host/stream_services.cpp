#include "host/stream_services.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// The names given codes so far, one table for the process; decodings on threads of their own (a
// media framework's elements) ask for codes at once, so the table is taken under its lock.
std::vector<std::string>& formatNames() {
    static std::vector<std::string> names;
    return names;
}
std::mutex& formatNamesLock() {
    static std::mutex lock;
    return lock;
}

constexpr uint16_t kFirstFormatCode = 0xC000;

// "code 0xC000 device 0 aspect 1 index -1 media 0x7FFFFFFF", for the call log.
std::string describeDescriptor(const FormatDescriptor& format) {
    char text[96];
    std::snprintf(text, sizeof text, "code 0x%04X device %s aspect %u index %d media 0x%08X",
                  static_cast<unsigned>(format.formatCode), format.targetDevice ? "set" : "0",
                  static_cast<unsigned>(format.aspect), static_cast<int>(format.index),
                  static_cast<unsigned>(format.media));
    return text;
}

}  // namespace

uint16_t DataFormats::codeOf(const std::string& name) {
    std::lock_guard<std::mutex> hold(formatNamesLock());
    std::vector<std::string>& names = formatNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<uint16_t>(kFirstFormatCode + i);
    names.push_back(name);
    return static_cast<uint16_t>(kFirstFormatCode + names.size() - 1);
}

bool DataFormats::isKnownCode(uint16_t code) {
    std::lock_guard<std::mutex> hold(formatNamesLock());
    return code >= kFirstFormatCode && code - kFirstFormatCode < static_cast<int>(formatNames().size());
}

Status DataFormats::GetFormatCode(const char* formatName, FormatDescriptor* format) noexcept {
    Status status = instrument().enter("IVoraDataFormats::GetFormatCode",
                                       [&] { return std::string(formatName ? formatName : "(null)"); });
    if (status != kVoraStatus_Ok) return status;
    if (formatName == nullptr || *formatName == 0) return kHostStatus_BadArgument;
    format->formatCode = codeOf(formatName);
    return instrument().answer(kVoraStatus_Ok);
}

Status StreamServices::NewSourceStream(IVoraUnknown* source, const FormatDescriptor* format,
                                       IVoraByteStream** stream) noexcept {
    *stream = nullptr;
    Status status = instrument().enter("IVoraStreamServices::NewSourceStream", [&] {
        MediaObject* media = MediaObject::from(source);
        std::string detail = media ? media->label() : std::string("(not a media object)");
        if (format != nullptr) detail += " " + describeDescriptor(*format);
        return detail;
    });
    if (status != kVoraStatus_Ok) return status;
    MediaObject* media = MediaObject::from(source);
    if (media == nullptr || format == nullptr || !DataFormats::isKnownCode(format->formatCode))
        return kHostStatus_BadArgument;
    host_.noteSource({media->isFile() ? media->path() : std::string(), media->bytes()});
    Ref<ByteStream> made = media->newStream();
    made->setLabel("source stream");
    *stream = made.detach();
    return instrument().answer(kVoraStatus_Ok);
}

Status StreamServices::NewTargetStream(IVoraUnknown* target, IVoraByteStream** stream) noexcept {
    *stream = nullptr;
    Status status = instrument().enter("IVoraStreamServices::NewTargetStream", [&] {
        MediaObject* media = MediaObject::from(target);
        return media ? media->label() : std::string("(not a media object)");
    });
    if (status != kVoraStatus_Ok) return status;
    MediaObject* media = MediaObject::from(target);
    if (media == nullptr) return kHostStatus_BadArgument;
    Ref<ByteStream> made = media->newStream();
    made->setLabel("target stream");
    *stream = made.detach();
    return instrument().answer(kVoraStatus_Ok);
}

void registerStreamServicesClass(Host& host) {
    host.registerClass(kClassId_HostStreamServices, [](Host& owner, const Guid& interfaceId, void** object) -> Status {
        if (interfaceId == IVoraStreamServices::iid) {
            *object = makeHostObject<StreamServices>(owner).detach()->as<IVoraStreamServices>();
            return kVoraStatus_Ok;
        }
        if (interfaceId == IVoraDataFormats::iid) {
            *object = makeHostObject<DataFormats>().detach()->as<IVoraDataFormats>();
            return kVoraStatus_Ok;
        }
        return kVoraStatus_NoInterface;
    });
}

}  // namespace vorahost
