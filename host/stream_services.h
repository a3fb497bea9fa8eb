// The host class {F3C0E046-33C0-11CF-B96E-080007160DC3}: stream services (byte streams over
// sources and targets) and data formats (format codes by name). Each CreateInstance makes a new
// object; the two interfaces are two objects of the same class.
#pragma once

#include <map>
#include <string>

#include "host/host_object.h"
#include "platform/host_sound.h"

namespace vorahost {

class Host;

class StreamServices final : public HostObject<StreamServices, IVoraStreamServices> {
public:
    explicit StreamServices(Host& host) : HostObject("stream services"), host_(host) {}

    Status Reserved0() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved1() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved2() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved3() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved4() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved5() noexcept override { return kVoraStatus_NotImplemented; }
    // `source` must be a MediaObject and the descriptor's code one that GetFormatCode gave.
    Status NewSourceStream(IVoraUnknown* source, const FormatDescriptor* format, IVoraByteStream** stream) noexcept override;
    // `target` must be a MediaObject.
    Status NewTargetStream(IVoraUnknown* target, IVoraByteStream** stream) noexcept override;

private:
    Host& host_;
};

// Format codes are handed out per name, as a clipboard registers formats: the first name asked
// for gets 0xC000, the next 0xC001, and so on, for the life of the process.
class DataFormats final : public HostObject<DataFormats, IVoraDataFormats> {
public:
    DataFormats() : HostObject("data formats") {}

    Status GetFormatCode(const char* formatName, FormatDescriptor* format) noexcept override;

    static uint16_t codeOf(const std::string& name);
    static bool isKnownCode(uint16_t code);
};

void registerStreamServicesClass(Host& host);

}  // namespace vorahost
