// The codec libraries, cairo and TagLib (through ruxtool's own bridge to it, id3_bridge.h), loaded
// at the first call into each rather than when ruxtool starts. Linked in, they and what they link
// (FLAC, Vorbis, Opus, OpenMP, X11, fontconfig, freetype, libz... about thirty libraries) cost every
// run their loading and relocation, some milliseconds; `info`, `seek` and `plugin` call none of
// them.
//
// Each function ruxtool calls is defined here under its own name, with the prototype of the
// library's header (the compiler refuses a definition that differs from it), and forwards to the
// library's own function, found with dlsym in the library loaded at the first call. The ruxtool
// executable is linked with --as-needed, so that the libraries these definitions stand for are not
// loaded at start. A function called without a definition here keeps its library linked in at
// start (the command-line test of the libraries loaded says so).
//
// A library that cannot be loaded, or lacks a function, ends ruxtool with a message and status 1,
// as the dynamic linker would have ended it at start; the temporary files made by then (a hidden
// output) go first.
#include <cairo-svg.h>
#include <cairo.h>
#include <dlfcn.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/ruxtool/id3_bridge.h"
#include "tools/ruxtool/temporary_path.h"

namespace {

// The address of `name` in the library `soname`, loaded at its first use.
void* lazySymbol(const char* soname, const char* name) {
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    void* symbol = library != nullptr ? dlsym(library, name) : nullptr;
    if (symbol == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "ruxtool: cannot load %s from %s: %s\n", name, soname, why != nullptr ? why : "not found");
        std::fflush(stderr);
        ruxtool::removeTemporariesNow();
        _exit(1);
    }
    return symbol;
}

constexpr char kLame[] = "libmp3lame.so.0";
constexpr char kMpg123[] = "libmpg123.so.0";
constexpr char kSndfile[] = "libsndfile.so.1";
constexpr char kSoxr[] = "libsoxr.so.0";
constexpr char kCairo[] = "libcairo.so.2";

// The bridge to TagLib where this ruxtool lies, as the plug-in is found (session.cpp): under its
// prefix when installed, beside it when built; else by name, from the library path. (A run path
// would not do: dlopen takes the caller's, and a sanitizer's runtime makes itself the caller.)
std::string bridgePath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string exe(self, static_cast<size_t>(n));
        const std::string folder = exe.substr(0, exe.rfind('/'));
        for (const std::string& candidate : {folder + "/" RUXTOOL_LIBRARIES_FROM_BINDIR "/" + ruxtool::kId3BridgeLibrary,
                                             folder + "/" + ruxtool::kId3BridgeLibrary})
            if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return ruxtool::kId3BridgeLibrary;
}
const char* bridge() {
    static const std::string path = bridgePath();
    return path.c_str();
}

}  // namespace

// The name as the header spells it after its macros (libmpg123 renames some functions for large
// file offsets), so that the symbol looked up is the one defined.
#define LAZY_NAME(name) LAZY_TEXT(name)
#define LAZY_TEXT(name) #name
// `name`, taking `params` and called with `args`, forwarding to the function of `library`.
#define LAZY(library, result, name, params, args)                                                            \
    extern "C" result name params {                                                                          \
        static const auto forward = reinterpret_cast<decltype(&name)>(lazySymbol(library, LAZY_NAME(name))); \
        return forward args;                                                                                 \
    }

// --- libmp3lame
LAZY(kLame, const char*, get_lame_version, (void), ())
LAZY(kLame, lame_global_flags*, lame_init, (void), ())
LAZY(kLame, int, lame_close, (lame_global_flags* flags), (flags))
LAZY(kLame, int, lame_init_params, (lame_global_flags* flags), (flags))
LAZY(kLame, int, lame_set_VBR, (lame_global_flags* flags, vbr_mode mode), (flags, mode))
LAZY(kLame, int, lame_set_VBR_quality, (lame_global_flags* flags, float quality), (flags, quality))
LAZY(kLame, int, lame_set_bWriteVbrTag, (lame_global_flags* flags, int on), (flags, on))
LAZY(kLame, int, lame_set_brate, (lame_global_flags* flags, int kbps), (flags, kbps))
LAZY(kLame, int, lame_set_in_samplerate, (lame_global_flags* flags, int rate), (flags, rate))
LAZY(kLame, int, lame_set_out_samplerate, (lame_global_flags* flags, int rate), (flags, rate))
LAZY(kLame, int, lame_set_mode, (lame_global_flags* flags, MPEG_mode mode), (flags, mode))
LAZY(kLame, int, lame_set_num_channels, (lame_global_flags* flags, int channels), (flags, channels))
LAZY(kLame, int, lame_encode_buffer,
     (lame_global_flags* flags, const short int left[], const short int right[], const int samples,
      unsigned char* out, const int outSize),
     (flags, left, right, samples, out, outSize))
LAZY(kLame, int, lame_encode_buffer_ieee_float,
     (lame_t flags, const float left[], const float right[], const int samples, unsigned char* out, const int outSize),
     (flags, left, right, samples, out, outSize))
LAZY(kLame, int, lame_encode_buffer_interleaved,
     (lame_global_flags* flags, short int pcm[], int samples, unsigned char* out, int outSize),
     (flags, pcm, samples, out, outSize))
LAZY(kLame, int, lame_encode_buffer_interleaved_ieee_float,
     (lame_t flags, const float pcm[], const int samples, unsigned char* out, const int outSize),
     (flags, pcm, samples, out, outSize))
LAZY(kLame, int, lame_encode_flush, (lame_global_flags* flags, unsigned char* out, int outSize), (flags, out, outSize))

// --- libmpg123
LAZY(kMpg123, int, mpg123_init, (void), ())
LAZY(kMpg123, mpg123_handle*, mpg123_new, (const char* decoder, int* error), (decoder, error))
LAZY(kMpg123, void, mpg123_delete, (mpg123_handle* handle), (handle))
LAZY(kMpg123, int, mpg123_close, (mpg123_handle* handle), (handle))
LAZY(kMpg123, int, mpg123_param2, (mpg123_handle* handle, int type, long value, double fvalue),
     (handle, type, value, fvalue))
LAZY(kMpg123, void, mpg123_rates, (const long** list, size_t* number), (list, number))
LAZY(kMpg123, int, mpg123_format_none, (mpg123_handle* handle), (handle))
LAZY(kMpg123, int, mpg123_format, (mpg123_handle* handle, long rate, int channels, int encodings),
     (handle, rate, channels, encodings))
LAZY(kMpg123, int, mpg123_getformat, (mpg123_handle* handle, long* rate, int* channels, int* encoding),
     (handle, rate, channels, encoding))
LAZY(kMpg123, int, mpg123_replace_reader_handle,
     (mpg123_handle* handle, mpg123_ssize_t (*read)(void*, void*, size_t), off_t (*seek)(void*, off_t, int),
      void (*cleanup)(void*)),
     (handle, read, seek, cleanup))
LAZY(kMpg123, int, mpg123_open_handle, (mpg123_handle* handle, void* io), (handle, io))
LAZY(kMpg123, int, mpg123_decode_frame, (mpg123_handle* handle, off_t* frame, unsigned char** audio, size_t* bytes),
     (handle, frame, audio, bytes))

// --- libsndfile
LAZY(kSndfile, const char*, sf_version_string, (void), ())
LAZY(kSndfile, SNDFILE*, sf_open_virtual, (SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user),
     (io, mode, info, user))
LAZY(kSndfile, int, sf_close, (SNDFILE* file), (file))
LAZY(kSndfile, int, sf_command, (SNDFILE* file, int command, void* data, int size), (file, command, data, size))
LAZY(kSndfile, int, sf_error, (SNDFILE* file), (file))
LAZY(kSndfile, const char*, sf_error_number, (int error), (error))
LAZY(kSndfile, const char*, sf_strerror, (SNDFILE* file), (file))
LAZY(kSndfile, int, sf_format_check, (const SF_INFO* info), (info))
LAZY(kSndfile, sf_count_t, sf_seek, (SNDFILE* file, sf_count_t frames, int whence), (file, frames, whence))
LAZY(kSndfile, sf_count_t, sf_readf_short, (SNDFILE* file, short* to, sf_count_t frames), (file, to, frames))
LAZY(kSndfile, sf_count_t, sf_readf_int, (SNDFILE* file, int* to, sf_count_t frames), (file, to, frames))
LAZY(kSndfile, sf_count_t, sf_readf_float, (SNDFILE* file, float* to, sf_count_t frames), (file, to, frames))
LAZY(kSndfile, sf_count_t, sf_writef_short, (SNDFILE* file, const short* from, sf_count_t frames), (file, from, frames))
LAZY(kSndfile, sf_count_t, sf_writef_int, (SNDFILE* file, const int* from, sf_count_t frames), (file, from, frames))

// --- libsoxr
LAZY(kSoxr, const char*, soxr_version, (void), ())
LAZY(kSoxr, soxr_io_spec_t, soxr_io_spec, (soxr_datatype_t in, soxr_datatype_t out), (in, out))
LAZY(kSoxr, soxr_quality_spec_t, soxr_quality_spec, (unsigned long recipe, unsigned long flags), (recipe, flags))
LAZY(kSoxr, soxr_t, soxr_create,
     (double inRate, double outRate, unsigned channels, soxr_error_t* error, soxr_io_spec_t const* io,
      soxr_quality_spec_t const* quality, soxr_runtime_spec_t const* runtime),
     (inRate, outRate, channels, error, io, quality, runtime))
LAZY(kSoxr, soxr_error_t, soxr_process,
     (soxr_t resampler, soxr_in_t in, size_t inLength, size_t* inDone, soxr_out_t out, size_t outLength,
      size_t* outDone),
     (resampler, in, inLength, inDone, out, outLength, outDone))
LAZY(kSoxr, void, soxr_delete, (soxr_t resampler), (resampler))

// --- cairo
LAZY(kCairo, cairo_surface_t*, cairo_image_surface_create, (cairo_format_t format, int width, int height),
     (format, width, height))
LAZY(kCairo, cairo_surface_t*, cairo_svg_surface_create, (const char* path, double width, double height),
     (path, width, height))
LAZY(kCairo, cairo_status_t, cairo_surface_status, (cairo_surface_t* surface), (surface))
LAZY(kCairo, cairo_status_t, cairo_surface_write_to_png, (cairo_surface_t* surface, const char* path), (surface, path))
LAZY(kCairo, void, cairo_surface_finish, (cairo_surface_t* surface), (surface))
LAZY(kCairo, void, cairo_surface_destroy, (cairo_surface_t* surface), (surface))
LAZY(kCairo, cairo_t*, cairo_create, (cairo_surface_t* surface), (surface))
LAZY(kCairo, void, cairo_destroy, (cairo_t* cr), (cr))
LAZY(kCairo, cairo_status_t, cairo_status, (cairo_t* cr), (cr))
LAZY(kCairo, const char*, cairo_status_to_string, (cairo_status_t status), (status))
LAZY(kCairo, void, cairo_set_antialias, (cairo_t* cr, cairo_antialias_t antialias), (cr, antialias))
LAZY(kCairo, void, cairo_set_source_rgb, (cairo_t* cr, double red, double green, double blue), (cr, red, green, blue))
LAZY(kCairo, void, cairo_paint, (cairo_t* cr), (cr))
LAZY(kCairo, void, cairo_rectangle, (cairo_t* cr, double x, double y, double width, double height),
     (cr, x, y, width, height))
LAZY(kCairo, void, cairo_fill, (cairo_t* cr), (cr))
LAZY(kCairo, void, cairo_move_to, (cairo_t* cr, double x, double y), (cr, x, y))
LAZY(kCairo, void, cairo_select_font_face,
     (cairo_t* cr, const char* family, cairo_font_slant_t slant, cairo_font_weight_t weight),
     (cr, family, slant, weight))
LAZY(kCairo, void, cairo_set_font_size, (cairo_t* cr, double size), (cr, size))
LAZY(kCairo, void, cairo_text_extents, (cairo_t* cr, const char* text, cairo_text_extents_t* extents),
     (cr, text, extents))
LAZY(kCairo, void, cairo_show_text, (cairo_t* cr, const char* text), (cr, text))
LAZY(kCairo, cairo_font_options_t*, cairo_font_options_create, (void), ())
LAZY(kCairo, void, cairo_font_options_destroy, (cairo_font_options_t* options), (options))
LAZY(kCairo, void, cairo_font_options_set_hint_metrics, (cairo_font_options_t* options, cairo_hint_metrics_t metrics),
     (options, metrics))
LAZY(kCairo, void, cairo_font_options_set_hint_style, (cairo_font_options_t* options, cairo_hint_style_t style),
     (options, style))
LAZY(kCairo, void, cairo_set_font_options, (cairo_t* cr, const cairo_font_options_t* options), (cr, options))
LAZY(kCairo, void, cairo_svg_surface_set_document_unit, (cairo_surface_t* surface, cairo_svg_unit_t unit), (surface, unit))

// --- TagLib, through the bridge: the host's two ID3v2 functions themselves, defined here for
// ruxtool, so that the host's own definitions (host/codecs/id3_taglib.cpp, and TagLib with them)
// are not linked in.
namespace vorahost {

std::vector<Id3Chapter> readId3Chapters(const std::string& path) {
    static const auto forward = reinterpret_cast<decltype(&ruxtool_id3_read_chapters)>(
        lazySymbol(bridge(), "ruxtool_id3_read_chapters"));
    std::vector<Id3Chapter> chapters;
    forward(path, &chapters);
    return chapters;
}

std::vector<uint8_t> renderId3Tag(const std::vector<Id3Chapter>& chapters, const std::string& comment) {
    static const auto forward = reinterpret_cast<decltype(&ruxtool_id3_render_tag)>(
        lazySymbol(bridge(), "ruxtool_id3_render_tag"));
    std::vector<uint8_t> tag;
    forward(chapters, comment, &tag);
    return tag;
}

}  // namespace vorahost
