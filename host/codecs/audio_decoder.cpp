/*
 * Decodes MPEG audio from a byte stream into signed 16-bit samples through libmpg123. Start
 * configures a handle and keeps a reference to the stream; Process then decodes frame by frame,
 * and libmpg123 pulls its input back through a read callback on the same object. That callback
 * hands out priming bytes first, then the stream, either as it comes or only the ranges a frame
 * index lists. Decoded audio that does not fit the caller's buffer waits for the next Process
 * call, and both Start and Stop reset this state through close.
 */
#include "host/codecs/audio_decoder.h"

#include <mpg123.h>

#include <cstring>

#include "host/byte_streams.h"
#include "host/host.h"
#include "host/host_status.h"
#include "host/mpeg/frame_index.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// The function-local static runs mpg123_init once, even with concurrent first calls; a failure is
// remembered and not tried again.
bool initLibrary() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// A new handle with the settings of the header, or null.
Mpg123Handle newHandle(int32_t channels, bool freeFormat) {
    if (!initLibrary()) return nullptr;
    int error = MPG123_OK;
    Mpg123Handle handle(mpg123_new(nullptr, &error));
    if (!handle) return nullptr;
    mpg123_handle* h = handle.get();
    long flags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME;
    if (channels == 1) flags |= MPG123_MONO_MIX;
    if (channels == 2) flags |= MPG123_FORCE_STEREO;
    // Without a fixed channel count, a stream that changes its channel mode ends there.
    if (channels == 0) flags |= MPG123_NO_FRANKENSTEIN;
    // Free-format headers do not state the frame length, so the decoder must read ahead to the
    // next header and step back. This buffer makes that possible, as Start supplies no seek
    // callback.
    if (freeFormat) flags |= MPG123_SEEKBUFFER;
    const int outputChannels = channels == 1 ? MPG123_MONO : channels == 2 ? MPG123_STEREO : MPG123_MONO | MPG123_STEREO;
    // With gapless handling off, encoder delay and padding stay in the output. Clearing the
    // formats first leaves only those the loop below permits: every rate the library lists, 16-bit
    // only, so nothing is resampled.
    bool ok = mpg123_param(h, MPG123_ADD_FLAGS, flags, 0) == MPG123_OK &&
              mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) == MPG123_OK &&
              mpg123_format_none(h) == MPG123_OK;
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; ok && i < rateCount; ++i)
        ok = mpg123_format(h, rates[i], outputChannels, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ok) return nullptr;
    return handle;
}

}  // namespace

void Mpg123HandleDeleter::operator()(mpg123_handle_struct* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
}

Status AudioDecoder::Start(IVoraByteStream* stream, const Guid* inputId, void* context) noexcept {
    Status status = instrument().enter("IVoraAudioDecoder::Start", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    if (stream == nullptr || inputId == nullptr || *inputId != kDecoderInputId) return kHostStatus_BadArgument;
    // Comes after the argument check, so a rejected call leaves a decode in progress untouched.
    close();
    const DecoderPriming* priming = decoderPrimingOf(context);
    Mpg123Handle handle = newHandle(priming != nullptr ? priming->channels : 0, priming != nullptr && priming->freeFormat);
    if (!handle) return kHostStatus_CodecError;
    // The handle keeps a raw pointer to this object for its callback, so the object must stay at
    // its address while the handle lives.
    if (mpg123_replace_reader_handle(handle.get(), &AudioDecoder::readCallback, nullptr, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle.get(), this) != MPG123_OK)
        return kHostStatus_CodecError;
    handle_ = std::move(handle);
    stream_ = Ref<IVoraByteStream>::share(stream);
    if (priming != nullptr) {
        priming_ = priming->bytes;
        frames_ = priming->frames;
    }
    // The index works in stream positions, so reading starts from wherever the stream stands now.
    // Starting inside a frame delivers only the rest of that frame.
    if (frames_ != nullptr) {
        ByteStream* own = ByteStream::from(stream);
        uint64_t at = 0;
        uint32_t interfaceAt = 0;
        if (own != nullptr)
            at = own->positionRaw();
        else if (stream->GetPosition(&interfaceAt) != kVoraStatus_Ok)
            return kHostStatus_IoError;
        else
            at = interfaceAt;
        position_ = at;
        nextFrame_ = frames_->frameEndingAfter(at);
    }
    return instrument().answer(kVoraStatus_Ok);
}

// On entry *bytes is the buffer's capacity, on return the bytes produced. The last samples come
// with Ok and a short count; the call after that produces nothing and answers EndOfData.
Status AudioDecoder::Process(void* buffer, uint32_t* bytes) noexcept {
    Status status = instrument().enter("IVoraAudioDecoder::Process", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    if (bytes == nullptr || (buffer == nullptr && *bytes != 0)) return kHostStatus_BadArgument;
    const uint32_t capacity = *bytes;
    *bytes = 0;
    if (!handle_) return kVoraStatus_NotOpen;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t produced = 0;
    while (produced < capacity) {
        // pending_ points into libmpg123's own buffer, which the next decode overwrites, so it is
        // drained before another frame is decoded. With a capacity of 4096 and frames of 2304
        // bytes, one call copies 2304 and then 1792, leaving 512 for the next.
        if (pendingBytes_ > 0) {
            size_t n = std::min<size_t>(pendingBytes_, capacity - produced);
            std::memcpy(out + produced, pending_, n);
            pending_ += n;
            pendingBytes_ -= n;
            produced += static_cast<uint32_t>(n);
            continue;
        }
        if (ended_) break;
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t audioBytes = 0;
        int result = mpg123_decode_frame(handle_.get(), &frameNumber, &audio, &audioBytes);
        // This result carries no audio. The first one only records the format, as rate_ is still
        // 0; a later one with another rate or channel count ends the decode, so the output keeps a
        // single format.
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
            if (rate_ != 0 && (rate != rate_ || channels != channels_)) ended_ = true;  // not one stream
            rate_ = rate;
            channels_ = channels;
            continue;
        }
        if (result == MPG123_OK) {
            pending_ = audio;
            pendingBytes_ = audioBytes;
            continue;
        }
        ended_ = true;
        // DONE and NEED_MORE are ordinary ends of the input, not errors.
        if (result != MPG123_DONE && result != MPG123_NEED_MORE && produced == 0) {
            *bytes = 0;
            return kHostStatus_CodecError;
        }
    }
    *bytes = produced;
    return instrument().answer(produced == 0 && ended_ ? kVoraStatus_EndOfData : kVoraStatus_Ok);
}

Status AudioDecoder::Stop(IVoraByteStream*, void*) noexcept {
    Status status = instrument().enter("IVoraAudioDecoder::Stop", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    close();
    return instrument().answer(kVoraStatus_Ok);
}

Status AudioDecoder::Idle() noexcept {
    return instrument().answer(instrument().enter("IVoraAudioDecoder::Idle", [&] { return label(); }));
}

// Releasing the handle also frees the memory pending_ points into, so both go together. rate_ must
// return to 0, or the next stream's first format would be compared with this one's.
void AudioDecoder::close() {
    handle_.reset();
    stream_.reset();
    priming_.clear();
    primingUsed_ = 0;
    frames_ = nullptr;
    nextFrame_ = 0;
    position_ = 0;
    pending_ = nullptr;
    pendingBytes_ = 0;
    ended_ = false;
    rate_ = 0;
    channels_ = 0;
}

ptrdiff_t AudioDecoder::readCallback(void* self, void* buffer, size_t count) {
    return static_cast<AudioDecoder*>(self)->read(static_cast<uint8_t*>(buffer), count);
}

// libmpg123 takes 0 as the end of input and -1 as an error. A request may span both sources: with
// 1000 priming bytes left and a count of 4000, the other 3000 come from the stream.
ptrdiff_t AudioDecoder::read(uint8_t* buffer, size_t count) {
    size_t done = 0;
    if (primingUsed_ < priming_.size()) {
        done = std::min(count, priming_.size() - primingUsed_);
        std::memcpy(buffer, priming_.data() + primingUsed_, done);
        primingUsed_ += done;
        if (done == count) return static_cast<ptrdiff_t>(done);
    }
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(count - done, UINT32_MAX));
    uint32_t got = 0;
    Status status = frames_ != nullptr ? readFrames(buffer + done, want, &got) : readStream(buffer + done, want, &got);
    // Bytes already gathered are delivered despite a failure; -1 is returned only when there are
    // none.
    if (status != kVoraStatus_Ok && status != kVoraStatus_EndOfData && done + got == 0) return -1;
    return static_cast<ptrdiff_t>(done + got);
}

Status AudioDecoder::readStream(uint8_t* buffer, uint32_t count, uint32_t* got) {
    // The host moves data through the raw path of its own streams (no log, no fault plan).
    ByteStream* own = ByteStream::from(stream_.get());
    return own ? own->readRaw(buffer, count, got) : stream_->Read(buffer, count, got);
}

// Relies on position_ matching the stream's real position, since it seeks only to skip a gap. With
// frames at 100 and 600, each 417 long, a read of 600 from position 100 takes 417 bytes, seeks to
// 600 and takes 183, leaving position_ at 783 inside the second frame.
Status AudioDecoder::readFrames(uint8_t* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    while (*got < count && nextFrame_ < frames_->frameCount()) {
        const MpegFrameEntry& frame = frames_->frame(nextFrame_);
        if (position_ < frame.position) {  // bytes that are no frame: not the decoder's
            ByteStream* own = ByteStream::from(stream_.get());
            Status status = own ? own->seekRaw(frame.position) : stream_->SetPosition(frame.position);
            if (status != kVoraStatus_Ok) return status;
            position_ = frame.position;
        }
        const uint64_t frameEnd = static_cast<uint64_t>(frame.position) + frame.length;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count - *got, frameEnd - position_));
        uint32_t n = 0;
        Status status = readStream(buffer + *got, want, &n);
        *got += n;
        position_ += n;
        // After a short read the frame stays current, and the loop asks for its remainder.
        if (position_ == frameEnd) ++nextFrame_;
        if (status != kVoraStatus_Ok) return status;
        if (n == 0) return kVoraStatus_EndOfData;  // the stream ends inside an indexed frame
    }
    return *got < count ? kVoraStatus_EndOfData : kVoraStatus_Ok;
}

void registerAudioDecoderClass(Host& host) {
    host.registerClass(kClassId_AudioDecoder, [](Host&, const Guid& interfaceId, void** object) -> Status {
        // Checked before anything is created, so a refused interface makes no object.
        if (interfaceId != IVoraAudioDecoder::iid && interfaceId != IVoraUnknown::iid) return kVoraStatus_NoInterface;
        *object = makeHostObject<AudioDecoder>().detach()->as<IVoraAudioDecoder>();
        return kVoraStatus_Ok;
    });
}

}  // namespace vorahost
