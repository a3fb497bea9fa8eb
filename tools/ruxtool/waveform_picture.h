// The picture that `ruxtool waveform` draws, on cairo: the envelope of a span of a sound, its
// anchors as labelled marks, and a time axis.
//
// The picture is laid out so that positions can be read back from the image:
//   - the span fills the whole width: the frame f of the sound lies at column
//     floor((f - firstFrame) * width / (lastFrame - firstFrame));
//   - rows of kLabelStripHeight pixels at the top hold the anchors' labels (as many as they need
//     for none to overlap, up to half the picture: layOutLabels), a strip of kAxisStripHeight at
//     the bottom the time axis, and the lane between them the envelope;
//   - each anchor mark is a one-pixel line in kMarkColour, as high as the lane, in the anchor's
//     column; nothing else is drawn in that colour. A label in a lower row is joined to its mark
//     by a line in kLeaderColour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruxtool {

enum class PictureKind { Png, Svg };

struct Rgb {
    uint8_t red, green, blue;
};
inline constexpr Rgb kMarkColour{214, 39, 40};
inline constexpr Rgb kLeaderColour{240, 180, 180};
inline constexpr int kLabelStripHeight = 16;  // one row of labels
inline constexpr int kAxisStripHeight = 22;

struct WaveformMark {
    uint64_t frame;  // of the sound, within [firstFrame, lastFrame)
    std::string label;
};

// Where a mark's label is drawn: in which row (0 the top one), what of it (the whole label as
// text that can be drawn, or its start and "…" where the next label of its row leaves less
// room), and the box it takes, inside the picture. A label for which no row has room beside
// its neighbours is not drawn (row -1); the full list of labels is in waveform --json.
struct LabelPlace {
    int row = -1;
    std::string shown;
    double left = 0, right = 0;  // pixels, the text's drawn extent
};

struct WaveformPicture {
    int width = 0;
    int height = 0;
    uint64_t firstFrame = 0;  // the span, in frames of the sound; lastFrame > firstFrame
    uint64_t lastFrame = 0;
    uint32_t frameRate = 0;
    // Per column, the lowest and highest sample of all channels, in [-1, 1].
    std::vector<float> low;
    std::vector<float> high;
    std::vector<WaveformMark> marks;
    std::vector<LabelPlace> labels;  // one per mark, by layOutLabels()
    int labelRows = 1;               // rows of the label strip
    int laneTop() const { return labelRows * kLabelStripHeight; }
};

// The column of a frame of the span.
int columnOf(const WaveformPicture& picture, uint64_t frame);

// Lays out the marks' labels (picture->labels, picture->labelRows) as the picture will draw
// them: each beside its mark (to its left where the right edge is too near), in the first row
// where it overlaps no other label; a label with no row free is shortened to the room its row's
// next label leaves, and the one before it in its row shortened to make room where none is.
void layOutLabels(WaveformPicture* picture);

// Draws the picture into the file at `path`; false with cairo's reason in *why.
bool drawWaveform(const WaveformPicture& picture, PictureKind kind, const std::string& path, std::string* why);

}  // namespace ruxtool
