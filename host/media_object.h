// MediaObject: what this host hands a reader as a source and a writer as a target. It names
// either a file (by path) or a block of memory; the stream services make byte streams over it.
#pragma once

#include <string>

#include "host/byte_streams.h"
#include "host/host_object.h"

namespace vorahost {

class MediaObject final : public HostObject<MediaObject, IVoraUnknown> {
public:
    static Ref<MediaObject> file(std::string path);
    // Memory: a source reads these bytes; a target's stream writes into them.
    static Ref<MediaObject> memory(SharedBytes bytes);

    bool isFile() const { return bytes_ == nullptr; }
    const std::string& path() const { return path_; }
    const SharedBytes& bytes() const { return bytes_; }

    // An unopened byte stream over the medium.
    Ref<ByteStream> newStream() const;

    // Our own media object behind an interface pointer, or null.
    static MediaObject* from(IVoraUnknown* object);

    MediaObject() : HostObject("media object") {}

private:
    std::string path_;
    SharedBytes bytes_;
};

}  // namespace vorahost
