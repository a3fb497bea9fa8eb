#include "host/mpeg/salvage_plan.h"

#include <algorithm>
#include <cmath>

#include "host/mpeg/sound_extent.h"

namespace vorahost {
namespace {

// Whether every frame has the bit rate of the first: the frames of a place lost in place then
// took up as many bytes as the place holds, to a byte.
bool constantBitRate(const MpegFrameIndex& index) {
    const uint32_t rate = (index.frame(0).header >> 12) & 0xF;
    for (size_t i = 1; i < index.frameCount(); ++i)
        if (((index.frame(i).header >> 12) & 0xF) != rate) return false;
    return true;
}

// How many frame slots each damaged place stands for. A place whose bytes are a whole number of
// frames of a constant bit rate (frames overwritten or zeroed in place) holds that many. Any
// other place (bytes inserted or deleted, or variable bit rate) takes what the header's length
// leaves over, shared by their bytes, at least one frame each and, first, no more than its bytes
// could hold: the frames wholly inside it, and the two it may hold only a piece of, at its start
// (a frame whose end is gone) and at its end (one whose start is gone). Bytes deleted across
// several frames can leave fewer bytes than that: where the last frame ends the data, no frame is
// missing at the end, and what is still left over is the places' too.
std::vector<uint64_t> lostSlots(const MpegFrameIndex& index, uint64_t headerFrames) {
    const std::vector<MpegDamage>& damages = index.damages();
    const double mean = index.meanFrameLength();
    const bool constant = constantBitRate(index);
    uint32_t shortest = UINT32_MAX;
    for (size_t i = 0; i < index.frameCount(); ++i) shortest = std::min(shortest, index.frame(i).length);
    std::vector<uint64_t> lost(damages.size());
    std::vector<size_t> unsure;
    uint64_t sure = 0;
    for (size_t i = 0; i < damages.size(); ++i) {
        lost[i] = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(damages[i].bytes / mean)));
        if (constant && std::fabs(damages[i].bytes - static_cast<double>(lost[i]) * mean) <= 1.5)
            sure += lost[i];
        else
            unsure.push_back(i);
    }
    if (unsure.empty()) return lost;
    const uint64_t slots = mpegFramesHolding(index, headerFrames);  // of the header's length
    const uint64_t known = index.frameCount() + sure;
    int64_t left = slots > known ? static_cast<int64_t>(slots - known) : 0;
    for (size_t i : unsure) left -= static_cast<int64_t>(lost[i]);
    // Move the estimates, one frame at a time in stream order, until they add up: first each
    // within what its bytes could hold, then, where the data ends whole, past that.
    auto share = [&](bool bounded) {
        for (bool moved = true; left != 0 && moved;) {
            moved = false;
            for (size_t i : unsure) {
                const uint64_t most = bounded ? damages[i].bytes / shortest + 2 : UINT64_MAX;
                if (left > 0 && lost[i] < most) {
                    ++lost[i];
                    --left;
                    moved = true;
                } else if (left < 0 && lost[i] > 1) {
                    --lost[i];
                    ++left;
                    moved = true;
                }
                if (left == 0) break;
            }
        }
    };
    share(true);
    const MpegFrameEntry& last = index.frame(index.frameCount() - 1);
    const bool endsWhole =
        static_cast<uint64_t>(last.position) + last.length == index.dataSize() && !index.streamEnd().early;
    if (left > 0 && endsWhole) share(false);
    return lost;
}

// The frames at the start of a stretch after damage that take main data from before the stretch
// (Layer III's bit reservoir): what they refer to is lost, and they would decode as noise.
size_t framesWithoutTheirReservoir(const MpegFrameIndex& index, size_t first, size_t end) {
    if (index.layer() != 3) return 0;
    uint64_t held = 0;  // main data bytes of the stretch's frames before frame f
    size_t f = first;
    for (; f < end && index.frame(f).mainDataBegin > held; ++f)
        held += index.frame(f).length - index.frame(f).mainOffset;
    return f - first;
}

}  // namespace

std::vector<SalvageStretch> planSalvage(const MpegFrameIndex& index, uint64_t headerFrames) {
    std::vector<SalvageStretch> plan;
    if (index.damages().empty()) return plan;
    const std::vector<uint64_t> lost = lostSlots(index, headerFrames);
    size_t frame = 0;   // the first frame of the stretch in the index
    uint64_t slot = 0;  // and its slot
    for (size_t i = 0; i <= index.damages().size(); ++i) {
        const size_t end = i < index.damages().size() ? index.damages()[i].framesBefore : index.frameCount();
        const size_t silenced = i == 0 ? 0 : framesWithoutTheirReservoir(index, frame, end);
        if (silenced > 0) plan.back().lostFrames += silenced;
        SalvageStretch stretch{frame + silenced, slot + silenced, end - frame - silenced, i < lost.size() ? lost[i] : 0};
        if (stretch.frames == 0 && !plan.empty())
            plan.back().lostFrames += stretch.lostFrames;  // no frame between two places: one place
        else
            plan.push_back(stretch);
        slot += (end - frame) + stretch.lostFrames;
        frame = end;
    }
    return plan;
}

}  // namespace vorahost
