// ID3v2 chapters, through TagLib: the chapter marks of an MPEG audio file (podcasts and
// audiobooks carry them as CHAP frames, each with its title in an embedded TIT2), and an ID3v2
// tag made of chapters, a table of contents and a comment for a file being written. The two
// functions that call TagLib, readId3Chapters and renderId3Tag, are alone in id3_taglib.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorahost {

struct Id3Chapter {
    uint32_t startMs = 0;
    uint32_t endMs = 0;  // when read: as the frame states it
    std::string title;   // UTF-8; empty when the chapter has none
};

// A place of a sound to become a chapter: its sample frame and its title.
struct ChapterMark {
    uint64_t frame = 0;
    std::string title;
};

// The chapters of `marks` in a sound of `frames` frames at `rate`: by time (of two at the same
// time, in their order), each to the next one's start and the last to the sound's end, times to
// the nearest millisecond.
std::vector<Id3Chapter> chaptersOf(const std::vector<ChapterMark>& marks, int32_t rate, uint64_t frames);

// The CHAP frames of the file's ID3v2 tag, by start time (of two at the same time, in the tag's
// order); none when the file has no such tag, or TagLib cannot read it.
std::vector<Id3Chapter> readId3Chapters(const std::string& path);

// An ID3v2.3 tag, rendered: one CHAP frame per chapter ("chp0", "chp1"... with its title as
// TIT2), a top-level ordered CTOC listing them, and `comment` as a COMM frame (when not empty).
std::vector<uint8_t> renderId3Tag(const std::vector<Id3Chapter>& chapters, const std::string& comment);

}  // namespace vorahost
