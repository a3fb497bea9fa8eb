// The host's only calls into TagLib (see id3_chapters.h): reading an MPEG audio file's chapters
// and rendering a tag of chapters. They are a file of their own so that a program can stand its
// own definitions of these two functions in for them without linking TagLib (ruxtool loads TagLib
// through a library of its own only when it reads or writes a tag).
#include "host/codecs/id3_chapters.h"

#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>

namespace vorahost {
namespace {

std::string titleOf(const TagLib::ID3v2::ChapterFrame& chapter) {
    const TagLib::ID3v2::FrameList titles = chapter.embeddedFrameList("TIT2");
    return titles.isEmpty() ? std::string() : titles.front()->toString().to8Bit(true);
}

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

}  // namespace

std::vector<Id3Chapter> readId3Chapters(const std::string& path) {
    std::vector<Id3Chapter> chapters;
    // No audio properties: only the tags are wanted, and the file may be long.
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    if (tag == nullptr) return chapters;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("CHAP")) {
        const auto* chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame*>(frame);
        if (chapter != nullptr) chapters.push_back({chapter->startTime(), chapter->endTime(), titleOf(*chapter)});
    }
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Id3Chapter& a, const Id3Chapter& b) { return a.startMs < b.startMs; });
    return chapters;
}

std::vector<uint8_t> renderId3Tag(const std::vector<Id3Chapter>& chapters, const std::string& comment) {
    TagLib::ID3v2::Tag tag;
    TagLib::ByteVectorList children;
    for (size_t i = 0; i < chapters.size(); ++i) {
        const TagLib::ByteVector id = TagLib::ByteVector("chp") + TagLib::String::number(static_cast<int>(i)).data(TagLib::String::Latin1);
        TagLib::ID3v2::FrameList embedded;
        if (!chapters[i].title.empty()) {
            auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
            title->setText(utf8(chapters[i].title));
            embedded.append(title);
        }
        // Byte offsets are not stated (all ones): players go by the times.
        tag.addFrame(new TagLib::ID3v2::ChapterFrame(id, chapters[i].startMs, chapters[i].endMs, 0xFFFFFFFF, 0xFFFFFFFF,
                                                     embedded));
        children.append(id);
    }
    if (!chapters.empty()) {
        auto* contents = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
        contents->setIsTopLevel(true);
        contents->setIsOrdered(true);
        tag.addFrame(contents);
    }
    if (!comment.empty()) {
        auto* note = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        note->setLanguage("eng");
        note->setText(utf8(comment));
        tag.addFrame(note);
    }
    if (chapters.empty() && comment.empty()) return {};
    const TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v3);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace vorahost
