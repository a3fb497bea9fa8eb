#include "tools/ruxtool/waveform_picture.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace ruxtool {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void setColour(cairo_t* cr, Rgb colour) { cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0); }

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kLaneBackground{246, 247, 249};
constexpr Rgb kEnvelope{31, 119, 180};
constexpr Rgb kCentreLine{190, 190, 190};
constexpr Rgb kText{51, 51, 51};

// A step between axis ticks of 1, 2 or 5 times a power of ten seconds, leaving at least
// `minimumPixels` between ticks.
double tickStep(double seconds, int width, int minimumPixels) {
    const double wanted = seconds * minimumPixels / width;
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (step * factor >= wanted) return step * factor;
    return step * 10;
}

std::string tickLabel(double seconds, double step) {
    char text[48];
    if (step < 1) {
        const int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        std::snprintf(text, sizeof text, "%.*f s", decimals, seconds);
    } else if (seconds >= 60) {
        const long whole = std::lround(seconds);
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld s", std::lround(seconds));
    }
    return text;
}

void drawEnvelope(cairo_t* cr, const WaveformPicture& picture, double top, double laneHeight) {
    const double middle = top + laneHeight / 2;
    setColour(cr, kCentreLine);
    cairo_rectangle(cr, 0, std::floor(middle), picture.width, 1);
    cairo_fill(cr);
    // One bar per column from its lowest to its highest sample, at least a pixel high.
    setColour(cr, kEnvelope);
    const double scale = laneHeight / 2;
    for (int x = 0; x < picture.width; ++x) {
        double y0 = middle - picture.high[static_cast<size_t>(x)] * scale;
        double y1 = middle - picture.low[static_cast<size_t>(x)] * scale;
        if (y1 - y0 < 1) y1 = y0 + 1;
        cairo_rectangle(cr, x, y0, 1, y1 - y0);
    }
    cairo_fill(cr);
}

void drawAxis(cairo_t* cr, const WaveformPicture& picture, double axisTop) {
    const double rate = picture.frameRate;
    const double startSeconds = picture.firstFrame / rate;
    const double spanSeconds = (picture.lastFrame - picture.firstFrame) / rate;
    const double step = tickStep(spanSeconds, picture.width, 90);
    setColour(cr, kText);
    cairo_rectangle(cr, 0, axisTop, picture.width, 1);
    cairo_fill(cr);
    cairo_set_font_size(cr, 11);
    // Ticks at whole multiples of the step (counted, so that no sum of steps drifts).
    const auto firstTick = static_cast<long long>(std::ceil(startSeconds / step - 1e-9));
    for (long long tick = firstTick; tick * step <= startSeconds + spanSeconds + 1e-9; ++tick) {
        const double t = static_cast<double>(tick) * step;
        const double x = std::floor((t - startSeconds) / spanSeconds * picture.width);
        cairo_rectangle(cr, std::min(x, picture.width - 1.0), axisTop, 1, 5);
        cairo_fill(cr);
        std::string label = tickLabel(t, step);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, label.c_str(), &extents);
        // Labels stay inside the picture: the first starts at its tick, the last ends at its tick.
        double textX = std::clamp(x - extents.x_advance / 2, 1.0, picture.width - extents.x_advance - 1);
        cairo_move_to(cr, textX, axisTop + 17);
        cairo_show_text(cr, label.c_str());
    }
}

void drawMarks(cairo_t* cr, const WaveformPicture& picture, double laneTop, double laneHeight) {
    cairo_set_font_size(cr, 11);
    for (const WaveformMark& mark : picture.marks) {
        const int x = columnOf(picture, mark.frame);
        setColour(cr, kMarkColour);
        cairo_rectangle(cr, x, laneTop, 1, laneHeight);
        cairo_fill(cr);
        setColour(cr, kText);
        cairo_move_to(cr, x + 3, kLabelStripHeight - 4);
        cairo_show_text(cr, mark.label.c_str());
    }
}

void drawInto(cairo_t* cr, const WaveformPicture& picture) {
    // Whole-pixel rectangles without smoothing: every column holds exactly what was drawn there.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setColour(cr, kBackground);
    cairo_paint(cr);
    const double laneTop = kLabelStripHeight;
    const double laneHeight = picture.height - kLabelStripHeight - kAxisStripHeight;
    setColour(cr, kLaneBackground);
    cairo_rectangle(cr, 0, laneTop, picture.width, laneHeight);
    cairo_fill(cr);
    drawEnvelope(cr, picture, laneTop, laneHeight);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    drawAxis(cr, picture, laneTop + laneHeight);
    drawMarks(cr, picture, laneTop, laneHeight);
}

bool failed(cairo_status_t status, std::string* why) {
    if (status == CAIRO_STATUS_SUCCESS) return false;
    *why = cairo_status_to_string(status);
    return true;
}

}  // namespace

int columnOf(const WaveformPicture& picture, uint64_t frame) {
    const uint64_t span = picture.lastFrame - picture.firstFrame;
    // In 128-bit arithmetic: a frame number times a width may pass 64 bits for no real sound,
    // but the header's counts are not trusted to be real.
    const auto column = static_cast<unsigned __int128>(frame - picture.firstFrame) * static_cast<unsigned>(picture.width) / span;
    return static_cast<int>(column);
}

bool drawWaveform(const WaveformPicture& picture, PictureKind kind, const std::string& path, std::string* why) {
    Surface surface(kind == PictureKind::Png
                        ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height)
                        : cairo_svg_surface_create(path.c_str(), picture.width, picture.height));
    if (failed(cairo_surface_status(surface.get()), why)) return false;
    {
        Context cr(cairo_create(surface.get()));
        drawInto(cr.get(), picture);
        if (failed(cairo_status(cr.get()), why)) return false;
    }
    if (kind == PictureKind::Png) return !failed(cairo_surface_write_to_png(surface.get(), path.c_str()), why);
    // An SVG surface writes its file as it is finished.
    cairo_surface_finish(surface.get());
    return !failed(cairo_surface_status(surface.get()), why);
}

}  // namespace ruxtool
