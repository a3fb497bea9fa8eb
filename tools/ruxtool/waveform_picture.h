// The picture that `ruxtool waveform` draws, on cairo: the envelope of a span of a sound, its
// anchors as labelled marks, and a time axis.
//
// The picture is laid out so that positions can be read back from the image:
//   - the span fills the whole width: the frame f of the sound lies at column
//     floor((f - firstFrame) * width / (lastFrame - firstFrame));
//   - a strip of kLabelStripHeight pixels at the top holds the anchors' labels, a strip of
//     kAxisStripHeight at the bottom the time axis, and the lane between them the envelope;
//   - each anchor mark is a one-pixel line in kMarkColour, as high as the lane, in the anchor's
//     column; nothing else is drawn in that colour.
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
inline constexpr int kLabelStripHeight = 16;
inline constexpr int kAxisStripHeight = 22;

struct WaveformMark {
    uint64_t frame;  // of the sound, within [firstFrame, lastFrame)
    std::string label;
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
};

// The column of a frame of the span.
int columnOf(const WaveformPicture& picture, uint64_t frame);

// Draws the picture into the file at `path`; false with cairo's reason in *why.
bool drawWaveform(const WaveformPicture& picture, PictureKind kind, const std::string& path, std::string* why);

}  // namespace ruxtool
