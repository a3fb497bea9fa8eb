// MediaObject: what this host hands a reader as a source and a writer as a target. It names
// a file (by path), a block of memory, or a byte stream the host already has; the stream services
// make byte streams over it.
#pragma once

#include <string>

#include "host/byte_streams.h"
#include "host/host_object.h"

namespace vorahost {

class MediaObject final : public HostObject<MediaObject, IVoraUnknown> {
public:
    static Ref<MediaObject> file(std::string path);
    // A file opened already: every stream made over the medium reads its one descriptor.
    static Ref<MediaObject> file(std::shared_ptr<const ReadableFile> file);
    // Memory: a source reads these bytes; a target's stream writes into them.
    static Ref<MediaObject> memory(SharedBytes bytes);
    // A stream the host already has (standard input, a stream it opened itself): every stream made
    // over the medium is that one stream, so a reader may find it open already.
    static Ref<MediaObject> stream(Ref<ByteStream> stream);

    bool isFile() const { return bytes_ == nullptr && !stream_; }
    const std::string& path() const { return path_; }
    const SharedBytes& bytes() const { return bytes_; }

    // An unopened byte stream over the medium, with the medium's options.
    Ref<ByteStream> newStream() const;

    const SourceOptions& options() const { return options_; }
    void setOptions(const SourceOptions& options) { options_ = options; }

    // Our own media object behind an interface pointer, or null.
    static MediaObject* from(IVoraUnknown* object);

    MediaObject() : HostObject("media object") {}

private:
    std::string path_;
    std::shared_ptr<const ReadableFile> opened_;
    SharedBytes bytes_;
    Ref<ByteStream> stream_;
    SourceOptions options_;
};

}  // namespace vorahost
