/*
 * Builds media objects over a path, an opened file, a block of bytes or an existing stream, and
 * makes byte streams from them. Each factory fills the field of its kind, and newStream chooses by
 * which field is set.
 */
#include "host/media_object.h"

namespace vorahost {

Ref<MediaObject> MediaObject::file(std::string path) {
    Ref<MediaObject> object = makeHostObject<MediaObject>();
    object->path_ = std::move(path);
    object->setLabel("file " + object->path_);
    return object;
}

Ref<MediaObject> MediaObject::file(std::shared_ptr<const ReadableFile> file) {
    // The path overload sets path and label; `file` must not be null, since its path is read
    // before the pointer is moved.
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
    // isFile() is also true for a file opened already, so opened_ is tested first; otherwise the
    // file would be reached by path again.
    Ref<ByteStream> made = stream_                ? stream_
                           : opened_              ? Ref<ByteStream>(makeHostObject<FileStream>(opened_))
                           : isFile()             ? Ref<ByteStream>(makeHostObject<FileStream>(path_))
                                                  : Ref<ByteStream>(makeHostObject<MemoryStream>(bytes_));
    // For a stream medium this sets the options on the one shared stream, at every call.
    made->setSourceOptions(options_);
    return made;
}

MediaObject* MediaObject::from(IVoraUnknown* object) { return dynamic_cast<MediaObject*>(object); }

}  // namespace vorahost
