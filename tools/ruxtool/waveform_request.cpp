/*
 * Turns the command line of `ruxtool waveform` into a WaveformRequest, refusing bad values before
 * any file is opened here. The option table's rows write into the request's fields, with --size
 * going through setSize to parsePictureSize, which can also be called by itself. takeWaveformFiles
 * then adds the two operands and picks the picture's format from the output name. It reads the
 * json flag, so the options must already have been applied to the same request.
 */
#include "tools/ruxtool/waveform_request.h"

#include <algorithm>
#include <cctype>

#include "tools/ruxtool/shared_options.h"

namespace ruxtool {

namespace {

constexpr int kMinimumWidth = 64, kMaximumWidth = 16384;
// The smallest height is 16 + 22 + 8 = 46 pixels: one row of labels, the time axis, and 8 pixels
// left for the envelope's lane.
constexpr int kMinimumHeight = kLabelStripHeight + kAxisStripHeight + 8, kMaximumHeight = 8192;

// Only the text after the last dot counts, in either case: "take.1.SVG" gives Svg. A name without
// a dot gets an empty extension and so nullopt, as does "out.d/picture", whose extension comes out
// as "d/picture".
std::optional<PictureKind> kindFor(const std::string& name) {
    if (name == "-") return PictureKind::Png;
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes of a non-ASCII name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == "png") return PictureKind::Png;
    if (extension == "svg") return PictureKind::Svg;
    return std::nullopt;
}

bool setSize(WaveformRequest& request, const char* argument) {
    std::string why;
    std::optional<std::pair<int, int>> size = parsePictureSize(argument, &why);
    // Width and height are stored only once both have passed, so a refused size leaves the
    // request's earlier values in place.
    if (!size) {
        error("--size: " + why);
        return false;
    }
    request.width = size->first;
    request.height = size->second;
    return true;
}

}  // namespace

const CommandOptions<WaveformRequest>& waveformOptions() {
    static const CommandOptions<WaveformRequest> options{
        "Usage: ruxtool waveform [OPTIONS] IN.rux OUT.png|OUT.svg\n",
        "Draws the decoded sound of IN.rux (decoded through the plug-in's reader, as import does)\n"
        "as a picture: the envelope of all channels across the whole width, each anchor as a red\n"
        "mark with its label, and a time axis. The extension of OUT chooses PNG or SVG; '-' writes\n"
        "PNG to standard output. Labels are laid out in rows so that none overlaps another; where\n"
        "anchors crowd more than the rows hold, a label is shortened or left out, and --json lists\n"
        "them whole.\n",
        {
            fromOption(&WaveformRequest::span),
            toOption(&WaveformRequest::span),
            lengthOption(&WaveformRequest::span),
            {"salvage", 0, nullptr, "draw damaged or short MPEG data, with silence where it fails (as import)",
             setFlag(&WaveformRequest::salvage)},
            {"size", 0, "WxH", "the picture's size in pixels (default 1200x300)", setSize},
            jsonOption(&WaveformRequest::json,
                       "the summary as JSON on standard output: the span, the size, and each anchor mark with its "
                       "column and its label whole, with the row and box it is drawn in"),
            noClobberOption(&WaveformRequest::noClobber),
        },
        {kToOrLength}};
    return options;
}

ExitStatus takeWaveformFiles(const std::vector<std::string>& files, WaveformRequest* request) {
    if (files.size() != 2) {
        error("waveform: needs IN.rux and OUT.png or OUT.svg (see ruxtool waveform --help)");
        return kExitUsage;
    }
    std::optional<PictureKind> kind = kindFor(files[1]);
    if (!kind) {
        error("waveform: " + files[1] + ": unknown picture format (use .png or .svg)");
        return kExitUsage;
    }
    request->input = files[0];
    // Standard output can carry either the picture or the JSON, not both. By this point
    // request->input is already set, so a caller must go by the status, not by which fields are
    // filled.
    if (request->json && files[1] == "-") {
        error("waveform: --json writes to standard output, which the picture takes: name an output file");
        return kExitUsage;
    }
    request->output = files[1];
    request->kind = *kind;
    return kExitOk;
}

std::optional<std::pair<int, int>> parsePictureSize(const std::string& text, std::string* why) {
    // Digits, 'x', digits: nothing else, and not so many digits that the number could overflow.
    auto number = [](const std::string& digits, int* value) {
        // Six digits reach at most 999999, which fits an int, so std::stoi below cannot throw.
        // Signs and spaces are refused too.
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        *value = std::stoi(digits);
        return true;
    };
    const size_t cross = text.find('x');
    int width = 0, height = 0;
    // The npos test must come first, since cross + 1 would wrap to 0. The split is at the first
    // 'x', so "1200x300x2" leaves "300x2" as the height and fails.
    if (cross == std::string::npos || !number(text.substr(0, cross), &width) || !number(text.substr(cross + 1), &height)) {
        *why = "'" + text + "' is not a size WxH in pixels, e.g. 1200x300";
        return std::nullopt;
    }
    // Both limits are inclusive: 64x46 passes, 64x45 does not.
    if (width < kMinimumWidth || width > kMaximumWidth || height < kMinimumHeight || height > kMaximumHeight) {
        *why = "'" + text + "': the width must lie from " + std::to_string(kMinimumWidth) + " to " +
               std::to_string(kMaximumWidth) + " and the height from " + std::to_string(kMinimumHeight) + " to " +
               std::to_string(kMaximumHeight) + " pixels";
        return std::nullopt;
    }
    return std::make_pair(width, height);
}

}  // namespace ruxtool
