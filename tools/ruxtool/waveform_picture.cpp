// The waveform's picture, drawn with cairo (see waveform_picture.h). Map:
//   setFont, textWidth            the one font of labels and axis, measured as drawn
//   tickStep, tickLabel           the time axis's ticks
//   drawEnvelope, drawAxis, drawMarks, drawInto
//                                 the envelope of all channels, the axis, each anchor's mark and label
//   shortened, LabelRow, columnOf, layOutLabels
//                                 the labels laid out in rows so that none overlaps another
//   drawWaveform                  the picture as PNG or SVG
#include "tools/ruxtool/waveform_picture.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

#include "tools/ruxtool/safe_text.h"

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

// Labels and the axis in one font, measured as drawn: metrics unhinted, so that a PNG and an SVG
// of one picture lay their text out alike.
constexpr double kFontSize = 11;
constexpr double kLabelGap = 6;     // between two labels of a row
constexpr double kLabelOffset = 3;  // between a mark and its label

void setFont(cairo_t* cr) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// How far the drawn text reaches from where it starts: its advance, or its ink where that goes
// further (the last glyph's right side).
double textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return std::max(extents.x_advance, extents.x_bearing + extents.width);
}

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
    // Ticks at whole multiples of the step (counted, so that no sum of steps drifts).
    const auto firstTick = static_cast<long long>(std::ceil(startSeconds / step - 1e-9));
    for (long long tick = firstTick; tick * step <= startSeconds + spanSeconds + 1e-9; ++tick) {
        const double t = static_cast<double>(tick) * step;
        const double x = std::floor((t - startSeconds) / spanSeconds * picture.width);
        cairo_rectangle(cr, std::min(x, picture.width - 1.0), axisTop, 1, 5);
        cairo_fill(cr);
        std::string label = tickLabel(t, step);
        const double width = textWidth(cr, label);
        // Labels stay inside the picture: the first starts at its tick, the last ends at its tick.
        double textX = std::clamp(x - width / 2, 1.0, picture.width - width - 1);
        cairo_move_to(cr, textX, axisTop + 17);
        cairo_show_text(cr, label.c_str());
    }
}

void drawMarks(cairo_t* cr, const WaveformPicture& picture, double laneTop, double laneHeight) {
    // Marks and the lines to labels below the first row, then every label over them.
    for (size_t i = 0; i < picture.marks.size(); ++i) {
        const int x = columnOf(picture, picture.marks[i].frame);
        setColour(cr, kMarkColour);
        cairo_rectangle(cr, x, laneTop, 1, laneHeight);
        cairo_fill(cr);
        const int row = picture.labels[i].row;
        if (row <= 0) continue;
        const double rowBottom = (row + 1) * kLabelStripHeight;
        setColour(cr, kLeaderColour);
        cairo_rectangle(cr, x, rowBottom - 3, 1, laneTop - rowBottom + 3);
        cairo_fill(cr);
    }
    setColour(cr, kText);
    for (const LabelPlace& label : picture.labels) {
        if (label.row < 0) continue;
        cairo_move_to(cr, label.left, (label.row + 1) * kLabelStripHeight - 4);
        cairo_show_text(cr, label.shown.c_str());
    }
}

void drawInto(cairo_t* cr, const WaveformPicture& picture) {
    // Whole-pixel rectangles without smoothing: every column holds exactly what was drawn there.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setColour(cr, kBackground);
    cairo_paint(cr);
    const double laneTop = picture.laneTop();
    const double laneHeight = picture.height - laneTop - kAxisStripHeight;
    setColour(cr, kLaneBackground);
    cairo_rectangle(cr, 0, laneTop, picture.width, laneHeight);
    cairo_fill(cr);
    drawEnvelope(cr, picture, laneTop, laneHeight);
    setFont(cr);
    drawAxis(cr, picture, laneTop + laneHeight);
    drawMarks(cr, picture, laneTop, laneHeight);
}

// The text of a label shortened to at most `room` pixels: its first characters and "…", or
// empty when fewer than kShortestCut of them would stay (less says nothing of the label).
constexpr size_t kShortestCut = 3;
std::string shortened(cairo_t* cr, const std::string& text, double room) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string best;
    size_t characters = 0;
    for (size_t end = 0; end < text.size();) {
        end += std::max<size_t>(1, utf8CharacterLength(bytes + end, text.size() - end));
        const std::string candidate = text.substr(0, end) + ellipsis;
        if (textWidth(cr, candidate) > room) break;
        if (++characters >= kShortestCut) best = candidate;
    }
    return best;
}

// One row of the label strip: where its last label ends, and which mark that label is.
struct LabelRow {
    double right = -1e9;
    size_t last = 0;
};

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

void layOutLabels(WaveformPicture* picture) {
    Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Context cr(cairo_create(scratch.get()));
    setFont(cr.get());
    const double width = picture->width;
    // Up to half the height above the axis for labels, and a row at least.
    const int maxRows = std::max(1, (picture->height - kAxisStripHeight) / 2 / kLabelStripHeight);
    std::vector<size_t> order(picture->marks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return picture->marks[a].frame < picture->marks[b].frame; });
    picture->labels.assign(picture->marks.size(), {});
    std::vector<LabelRow> rows;
    for (size_t i : order) {
        const double x = columnOf(*picture, picture->marks[i].frame);
        LabelPlace place;
        place.shown = pictureText(picture->marks[i].label);
        double textRight = textWidth(cr.get(), place.shown);
        if (textRight > width - 2) {  // wider than the picture
            place.shown = shortened(cr.get(), place.shown, width - 2);
            textRight = textWidth(cr.get(), place.shown);
        }
        // Right of the mark, else left of it where the right edge is too near, inside the picture.
        place.left = x + kLabelOffset + textRight <= width - 1 ? x + kLabelOffset : std::max(1.0, x - kLabelOffset - textRight);
        place.right = place.left + textRight;
        auto free = std::find_if(rows.begin(), rows.end(), [&](const LabelRow& row) { return row.right + kLabelGap <= place.left; });
        if (free == rows.end() && static_cast<int>(rows.size()) < maxRows) free = rows.insert(rows.end(), LabelRow{});
        if (free == rows.end()) {
            // Every row is taken here: the row whose last label began earliest gives it room by
            // shortening that label, if a character of it can stay.
            free = std::min_element(rows.begin(), rows.end(), [&](const LabelRow& a, const LabelRow& b) {
                return picture->labels[a.last].left < picture->labels[b.last].left;
            });
            LabelPlace& before = picture->labels[free->last];
            const std::string cut = shortened(cr.get(), before.shown, place.left - kLabelGap - before.left);
            if (cut.empty()) {
                picture->labels[i] = LabelPlace{};  // no room at all: not drawn
                continue;
            }
            before.shown = cut;
            before.right = before.left + textWidth(cr.get(), cut);
        }
        place.row = static_cast<int>(free - rows.begin());
        *free = {place.right, i};
        picture->labels[i] = place;
    }
    picture->labelRows = std::max<int>(1, static_cast<int>(rows.size()));
}

bool drawWaveform(const WaveformPicture& picture, PictureKind kind, const std::string& path, std::string* why) {
    Surface surface(kind == PictureKind::Png
                        ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height)
                        : cairo_svg_surface_create(path.c_str(), picture.width, picture.height));
    if (failed(cairo_surface_status(surface.get()), why)) return false;
    // The size is in pixels, as --size gives it (cairo's own unit is the point).
    if (kind == PictureKind::Svg) cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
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
