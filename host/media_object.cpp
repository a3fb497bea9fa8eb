#include "host/media_object.h"

namespace vorahost {

Ref<MediaObject> MediaObject::file(std::string path) {
    Ref<MediaObject> object = makeHostObject<MediaObject>();
    object->path_ = std::move(path);
    object->setLabel("file " + object->path_);
    return object;
}

Ref<MediaObject> MediaObject::file(std::shared_ptr<const ReadableFile> file) {
    Ref<MediaObject> object = MediaObject::file(file->path());
    object->opened_ = std::move(file);
    return object;
}

Ref<MediaObject> MediaObject::memory(SharedBytes bytes) {
    Ref<MediaObject> object = makeHostObject<MediaObject>();
    object->bytes_ = std::move(bytes);
    object->setLabel("memory");
    return object;
}

Ref<MediaObject> MediaObject::stream(Ref<ByteStream> stream) {
    Ref<MediaObject> object = makeHostObject<MediaObject>();
    object->stream_ = std::move(stream);
    object->setLabel("stream");
    return object;
}

Ref<ByteStream> MediaObject::newStream() const {
    if (stream_) return stream_;
    if (opened_) return makeHostObject<FileStream>(opened_);
    if (isFile()) return makeHostObject<FileStream>(path_);
    return makeHostObject<MemoryStream>(bytes_);
}

MediaObject* MediaObject::from(IVoraUnknown* object) { return dynamic_cast<MediaObject*>(object); }

}  // namespace vorahost
