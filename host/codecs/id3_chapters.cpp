/*
 * Turns marks in whatever order into millisecond chapters that follow one another without gaps.
 */
#include "host/codecs/id3_chapters.h"

#include <algorithm>

namespace vorahost {

std::vector<Id3Chapter> chaptersOf(const std::vector<ChapterMark>& marks, int32_t rate, uint64_t frames) {
    const auto perSecond = static_cast<uint64_t>(rate > 0 ? rate : 1);
    auto ms = [perSecond](uint64_t frame) {
        // Adding half of perSecond before the division rounds to the nearest: at 44100, frame 66
        // gives 1 ms and frame 67 gives 2.
        return static_cast<uint32_t>(std::min<uint64_t>((frame * 1000 + perSecond / 2) / perSecond, UINT32_MAX));
    };
    std::vector<Id3Chapter> chapters;
    for (const ChapterMark& mark : marks) chapters.push_back({ms(mark.frame), 0, mark.title});
    std::stable_sort(chapters.begin(), chapters.end(), [](const Id3Chapter& a, const Id3Chapter& b) { return a.startMs < b.startMs; });
    // A last mark beyond the sound's end gets an empty chapter, not one that ends before it
    // starts.
    for (size_t i = 0; i < chapters.size(); ++i)
        chapters[i].endMs = i + 1 < chapters.size() ? chapters[i + 1].startMs : std::max(chapters[i].startMs, ms(frames));
    return chapters;
}

}  // namespace vorahost
