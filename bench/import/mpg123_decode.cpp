// The peer of `ruxtool import` for MPEG audio: libmpg123 decoding the same frames from a file,
// set up as the host's decoder is (16-bit output at the stream's own rate and channels, no
// gapless trimming, no info frame), with the samples dropped as they come: the decoding alone,
// without any output. Prints the sample frames decoded.
//
//   rux_mpg123_decode FRAMES.mp3
#include <mpg123.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rux_mpg123_decode FRAMES.mp3\n");
        return 1;
    }
    if (mpg123_init() != MPG123_OK) return 2;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return 2;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, argv[1]) != MPG123_OK) {
        std::fprintf(stderr, "rux_mpg123_decode: %s: %s\n", argv[1], mpg123_strerror(handle));
        return 2;
    }
    unsigned long long bytes = 0;
    int channels = 1;
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t size = 0;
        const int result = mpg123_decode_frame(handle, &frame, &audio, &size);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            continue;
        }
        if (result == MPG123_DONE) break;
        if (result != MPG123_OK) {
            std::fprintf(stderr, "rux_mpg123_decode: %s: %s\n", argv[1], mpg123_strerror(handle));
            return 2;
        }
        bytes += size;
    }
    std::printf("%llu\n", bytes / (2ull * static_cast<unsigned>(channels)));
    mpg123_close(handle);
    mpg123_delete(handle);
    return 0;
}
