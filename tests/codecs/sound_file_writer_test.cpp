// The host's sound file writer: each type of file with each sample size, delivered whole or in
// odd pieces, read back with libsndfile; the cue points each type keeps, read back with libsndfile
// and with an independent chunk walk; empty sounds; the switch from WAV to RF64 past 4 GiB.
#include "host/codecs/sound_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/codecs/cue_chunks.h"
#include "host/codecs/id3_chapters.h"
#include "tests/support/export_sound_files.h"
#include "tests/support/sound_file_chunks.h"
#include "tests/support/sound_file_read_back.h"

namespace {

using ruxtest::ReadBack;
using ruxtest::readBack;
using ruxtest::TestCue;
using vorahost::SampleLayout;
using vorahost::SoundFileCue;
using vorahost::SoundFileShape;
using vorahost::SoundFileWriter;

constexpr int32_t kRate = 48000;
constexpr int32_t kChannels = 2;
// Cue frames from cueList are taken modulo this, so they fall inside a sound of this length. In
// stereo with 2-byte samples it makes 4000 bytes, which writeFile delivers as 571 pieces of 7
// bytes and a last one of 3.
constexpr uint64_t kFrames = 1000;

// Delivered sample bytes of a sweep over the whole range of the sample size, so that a swapped
// byte, a lost sign or a shifted frame shows; and the 32-bit values libsndfile reads back.
struct Samples {
    // In the byte order of the layout, with 8-bit samples signed whatever the file type stores: a
    // WAV file holds them unsigned, so the writer has to convert them.
    std::vector<uint8_t> bytes;
    // Each sample sits in the top bits with zeros below, the scale on which libsndfile reads and
    // writes int samples whatever their stored size. The same values therefore serve both for
    // comparing and for feeding sf_writef_int.
    std::vector<int32_t> asRead;
};

// Sample i is the top bits of i times an odd constant, cut to 32 bits. Sample 1 is 0x9E3779B1: at
// 2 bytes it becomes 0x9E37, delivered as 37 9E little-endian or 9E 37 big-endian, and asRead
// holds 0x9E370000, a negative number. The layout must have 1 to 4 bytes, since a size of 0 would
// shift a 32-bit value by 32.
Samples sweep(SampleLayout layout, uint64_t frames, int32_t channels = kChannels) {
    Samples s;
    const uint64_t count = frames * static_cast<uint64_t>(channels);
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t value = static_cast<uint32_t>(i * 2654435761u);  // every bit pattern shows up
        const int bits = 8 * layout.bytes;
        const uint32_t sample = value >> (32 - bits);
        for (int b = 0; b < layout.bytes; ++b) {
            // The byte delivered first is the highest one in big-endian order and the lowest one
            // otherwise: for 3 bytes the shifts run 16, 8, 0 or 0, 8, 16.
            const int shift = layout.bigEndian ? 8 * (layout.bytes - 1 - b) : 8 * b;
            s.bytes.push_back(static_cast<uint8_t>(sample >> shift));
        }
        s.asRead.push_back(static_cast<int32_t>(sample << (32 - bits)));
    }
    return s;
}

// Writes `bytes` through a writer, whole or in 7-byte pieces from an odd address.
bool writeFile(const std::string& path, const vorahost::SoundFileType& type, SoundFileShape shape,
               const std::vector<uint8_t>& bytes, bool inPieces, std::vector<SoundFileCue> cues = {},
               std::string* why = nullptr) {
    // Gathers the writer's message even when the caller passes no place for it, so `why` may be
    // null throughout.
    std::string reason;
    SoundFileWriter writer(path, type, shape, std::move(cues));
    // A sound refused here returns before anything is delivered, and before the frame count at the
    // end is compared.
    if (!writer.check(&reason)) {
        if (why) *why = reason;
        return false;
    }
    if (inPieces) {
        // One spare byte in front puts the samples at an odd address, so code that relies on
        // aligned 2-byte or 4-byte samples does not get them here.
        std::vector<uint8_t> shifted(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
        // Seven shares no factor with sample sizes of 2, 3 or 4 bytes, so pieces end inside
        // samples and inside frames. The writer has to carry the remainder from one call to the
        // next for the file to come out right.
        for (size_t at = 0; at < bytes.size(); at += 7) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(7, bytes.size() - at));
            EXPECT_EQ(writer.write(shifted.data() + 1 + at, n), 0) << writer.reason();
        }
    } else if (!bytes.empty()) {
        // The length goes to the writer as 32 bits, so a sound delivered whole must stay below 4
        // GiB. An empty sound makes no write call at all and goes straight to finish.
        EXPECT_EQ(writer.write(bytes.data(), static_cast<uint32_t>(bytes.size())), 0) << writer.reason();
    }
    const bool finished = writer.finish(&reason);
    if (why) *why = reason;
    // Holds just for sounds delivered in full. A test that stops short of the declared length has
    // to drive a SoundFileWriter itself, as the pipe test does.
    EXPECT_EQ(writer.framesWritten(), shape.frameCount);
    return finished;
}

const vorahost::SoundFileType& typeNamed(const char* name) {
    // An unknown name is recorded as a failure and the first type stands in, so that the returned
    // reference is valid. The fatal ASSERT macros cannot be used here, because they return without
    // a value.
    const vorahost::SoundFileType* type = vorahost::soundFileTypeNamed(name);
    EXPECT_NE(type, nullptr) << name;
    return type != nullptr ? *type : vorahost::soundFileTypes().front();
}

// The sample size and byte order describe what is delivered; the major format and subtype are what
// libsndfile must report for the finished file. The two can differ: 4-byte samples delivered for
// FLAC read back as 24-bit.
struct FormatRow {
    const char* type;
    int bytes;
    bool bigEndian;
    int major;
    int subtype;
    bool lossless;
};

// GoogleTest builds a new fixture object for each test, so SetUp asks for the folder anew each
// time. File names are appended to it without a separator.
class SoundFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { folder = ruxtest::scratchFolder(); }
    std::string folder;
};

TEST_F(SoundFileWriterTest, EachTypeAndSampleSizeReadsBackWithItsFormatAndSamples) {
    const FormatRow rows[] = {
        {"wav", 2, false, SF_FORMAT_WAV, SF_FORMAT_PCM_16, true},
        {"wav", 2, true, SF_FORMAT_WAV, SF_FORMAT_PCM_16, true},
        {"wav", 1, false, SF_FORMAT_WAV, SF_FORMAT_PCM_U8, true},
        {"wav", 3, false, SF_FORMAT_WAV, SF_FORMAT_PCM_24, true},
        {"wav", 4, false, SF_FORMAT_WAV, SF_FORMAT_PCM_32, true},
        {"rf64", 2, false, SF_FORMAT_RF64, SF_FORMAT_PCM_16, true},
        {"w64", 1, false, SF_FORMAT_W64, SF_FORMAT_PCM_U8, true},
        {"w64", 3, false, SF_FORMAT_W64, SF_FORMAT_PCM_24, true},
        {"aiff", 1, false, SF_FORMAT_AIFF, SF_FORMAT_PCM_S8, true},
        {"aiff", 2, true, SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},
        {"aiff", 4, false, SF_FORMAT_AIFF, SF_FORMAT_PCM_32, true},
        {"caf", 2, false, SF_FORMAT_CAF, SF_FORMAT_PCM_16, true},
        {"caf", 3, false, SF_FORMAT_CAF, SF_FORMAT_PCM_24, true},
        {"au", 2, false, SF_FORMAT_AU, SF_FORMAT_PCM_16, true},
        {"au", 4, false, SF_FORMAT_AU, SF_FORMAT_PCM_32, true},
        {"flac", 1, false, SF_FORMAT_FLAC, SF_FORMAT_PCM_S8, true},
        {"flac", 2, false, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, true},
        {"flac", 3, false, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, true},
        {"flac", 4, false, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, false},  // 24 bits is FLAC's most
        {"ogg", 2, false, SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},
        {"opus", 2, false, SF_FORMAT_OGG, SF_FORMAT_OPUS, false},
        {"mp3", 2, false, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false},
    };
    for (const FormatRow& row : rows) {
        for (bool inPieces : {false, true}) {
            SCOPED_TRACE(std::string(row.type) + ", " + std::to_string(row.bytes) + " bytes" +
                         (row.bigEndian ? " big-endian" : "") + (inPieces ? ", in 7-byte pieces" : ", whole"));
            const SampleLayout layout{row.bytes, row.bigEndian};
            const Samples samples = sweep(layout, kFrames);
            // The name leaves out the byte order, so the little-endian and big-endian 2-byte WAV
            // rows share a path. That works because each file is read back before the next one is
            // written.
            const std::string path = folder + "out-" + row.type + std::to_string(row.bytes) + (inPieces ? "p" : "w");
            std::string why;
            ASSERT_TRUE(writeFile(path, typeNamed(row.type), {kRate, kChannels, layout, kFrames}, samples.bytes, inPieces, {}, &why))
                << why;
            const ReadBack back = readBack(path);
            ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
            EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, row.major);
            EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, row.subtype);
            EXPECT_EQ(back.rate, kRate);
            EXPECT_EQ(back.channels, kChannels);
            if (row.lossless) {
                EXPECT_EQ(back.frames, static_cast<sf_count_t>(kFrames));
                EXPECT_EQ(back.samples, samples.asRead);
            } else if (row.major == SF_FORMAT_FLAC) {
                ASSERT_EQ(back.samples.size(), samples.asRead.size());
                // The stored 24 bits are the upper ones, so the expected value has its lowest byte
                // cleared: sample 1, 0x9E3779B1, must read back as 0x9E377900. The loop stops at
                // the first wrong sample instead of printing two long vectors.
                for (size_t i = 0; i < samples.asRead.size(); ++i)
                    ASSERT_EQ(back.samples[i], samples.asRead[i] & ~0xFF) << "sample " << i;
            } else {
                EXPECT_EQ(back.frames, static_cast<sf_count_t>(kFrames));  // libsndfile trims the codecs' delay
            }
        }
    }
}

TEST_F(SoundFileWriterTest, EachLosslessTypeHoldsTheBytesLibsndfileWritesIntoAFileOfItsOwn) {
    // Sounds of some megabytes, so that libsndfile's header, rewritten at the close, lands in
    // bytes the writer handed on long before; the same samples through libsndfile's own file.
    // (Vorbis, Opus and MPEG files differ between any two writes of libsndfile itself.)
    const uint64_t frames = vorahost::WriteBehindFile::kBlockBytes / 2 + 5;
    for (const char* type : {"wav", "rf64", "w64", "aiff", "caf", "au", "flac"}) {
        for (int bytes : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(type) + ", " + std::to_string(bytes) + " bytes");
            const SampleLayout layout{bytes, false};
            const Samples samples = sweep(layout, frames);
            const std::string ours = folder + "ours", theirs = folder + "theirs";
            std::string why;
            ASSERT_TRUE(writeFile(ours, typeNamed(type), {kRate, kChannels, layout, frames}, samples.bytes, false, {}, &why)) << why;
            // This writer is given no samples. It is asked for the type and sample format the host
            // would choose, so that libsndfile's own file is opened with the same ones and a
            // difference in bytes cannot come from a different choice of format.
            SoundFileWriter plan(theirs, typeNamed(type), {kRate, kChannels, layout, frames}, {});
            SF_INFO info{};
            info.samplerate = kRate;
            info.channels = kChannels;
            info.format = plan.writtenType().majorFormat | plan.sampleFormat();
            SNDFILE* file = sf_open(theirs.c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            // sf_writef_int takes full-scale 32-bit values and reduces them to the file's sample
            // size. The values in asRead have zeros below the sample, so nothing is lost in that
            // step.
            EXPECT_EQ(sf_writef_int(file, samples.asRead.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
            ASSERT_EQ(sf_close(file), 0);
            const std::vector<uint8_t> written = ruxtest::readBytes(ours), expected = ruxtest::readBytes(theirs);
            // Must stop the test when it fails: std::mismatch below is given no end for the second
            // range and would read past a shorter `expected`.
            ASSERT_EQ(written.size(), expected.size());
            EXPECT_TRUE(written == expected) << "first difference at byte "
                                             << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
            // The two names are used again for each type and size, and the files are megabytes
            // long, so they are removed at once.
            unlink(ours.c_str());
            unlink(theirs.c_str());
        }
    }
}

// A file laid out around its samples, the samples then written in place in stretches out of order
// (as the processes of a segmented import write them), is the file written whole, cue points too;
// only the types that hold the delivered bytes as they are can be laid out so.
TEST_F(SoundFileWriterTest, AFileLaidOutAroundItsSamplesAndFilledInPlaceIsTheFileWrittenWhole) {
    const uint64_t frames = vorahost::WriteBehindFile::kBlockBytes / 2 + 5;  // the silence passed over in pieces
    // The second cue sits on the last frame of the sound, the highest position that is still
    // inside it.
    const std::vector<SoundFileCue> cues = {{0, "first"}, {static_cast<uint32_t>(frames - 1), "last"}};
    struct Row {
        const char* type;
        SampleLayout layout;
        bool inPlace;
    } rows[] = {
        {"wav", {2, false}, true},   {"rf64", {2, false}, true},  {"w64", {2, false}, true},
        {"wav", {2, true}, false},   {"wav", {3, false}, false},  {"aiff", {2, false}, false},
        {"caf", {2, false}, false},  {"au", {2, false}, false},   {"flac", {2, false}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + ", " + std::to_string(row.layout.bytes) + " bytes" +
                     (row.layout.bigEndian ? " big-endian" : ""));
        // The answer is checked three ways: by this free function from type and layout alone, by
        // the writer's own method, and by whether leaveSamplesInPlace gives an offset.
        EXPECT_EQ(vorahost::holdsDeliveredBytes(typeNamed(row.type), row.layout), row.inPlace);
        const Samples samples = sweep(row.layout, frames);
        const SoundFileShape shape{kRate, kChannels, row.layout, frames};
        const std::string whole = folder + "whole", laidOut = folder + "laid-out";
        std::string why;
        ASSERT_TRUE(writeFile(whole, typeNamed(row.type), shape, samples.bytes, false, cues, &why)) << why;
        SoundFileWriter writer(laidOut, typeNamed(row.type), shape, cues);
        EXPECT_EQ(writer.holdsDeliveredBytes(), row.inPlace);
        // The result is the byte position in the file at which the first sample belongs. From here
        // on the writer counts all frames as written, although the caller still has to put them
        // there before calling finish.
        const std::optional<uint64_t> offset = writer.leaveSamplesInPlace();
        if (!row.inPlace) {
            EXPECT_FALSE(offset);
            EXPECT_NE(writer.reason().find("does not hold the samples as delivered"), std::string::npos) << writer.reason();
            unlink(whole.c_str());
            unlink(laidOut.c_str());
            continue;
        }
        ASSERT_TRUE(offset) << writer.reason();
        EXPECT_EQ(writer.framesWritten(), frames);
        // Opened without O_CREAT or O_TRUNC: the writer must already have created the file, and
        // what it laid out around the samples has to survive.
        const int fd = open(laidOut.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // About two thirds of the data, rounded down to a multiple of the 4-byte frame. For 4000
        // bytes: 4000 / 3 is 1333, doubled 2666, and rounded down 2664.
        const size_t cut = samples.bytes.size() / 3 * 2 / 4 * 4;
        // The tail goes in first, at the sample offset plus the cut, and the head after it. Since
        // pwrite takes its own position, the result does not depend on the order.
        EXPECT_EQ(pwrite(fd, samples.bytes.data() + cut, samples.bytes.size() - cut, static_cast<off_t>(*offset + cut)),
                  static_cast<ssize_t>(samples.bytes.size() - cut));
        EXPECT_EQ(pwrite(fd, samples.bytes.data(), cut, static_cast<off_t>(*offset)), static_cast<ssize_t>(cut));
        close(fd);
        // Comes after both stretches are in place and the descriptor is closed, so the comparison
        // below sees the finished file.
        ASSERT_TRUE(writer.finish(&why)) << why;
        const std::vector<uint8_t> written = ruxtest::readBytes(laidOut), expected = ruxtest::readBytes(whole);
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "first difference at byte "
                                         << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
        unlink(whole.c_str());
        unlink(laidOut.c_str());
    }
}

// Seven mono frames make 7 bytes at one byte a sample and 21 at three, both odd, so chunks that
// must end on an even byte need padding. The last cue, at frame 6, is on the final frame, and
// chunks placed after the pad byte must still be found.
TEST_F(SoundFileWriterTest, AnOddNumberOfSampleBytesKeepsItsFrameCountAndItsCuePoints) {
    // libsndfile's AIFF writer counts the pad byte after odd 8-bit data as a frame.
    const std::vector<SoundFileCue> cues = {{0, "first"}, {6, "last"}};
    for (const char* type : {"wav", "rf64", "w64", "aiff", "caf", "au", "flac"}) {
        for (int bytes : {1, 3}) {
            SCOPED_TRACE(std::string(type) + ", " + std::to_string(bytes) + "-byte mono");
            const SampleLayout layout{bytes, false};
            const Samples samples = sweep(layout, 7, 1);
            const std::string path = folder + "odd-" + type + std::to_string(bytes);
            SoundFileWriter writer(path, typeNamed(type), {kRate, 1, layout, 7}, cues);
            std::string why;
            ASSERT_EQ(writer.write(samples.bytes.data(), static_cast<uint32_t>(samples.bytes.size())), 0);
            ASSERT_TRUE(writer.finish(&why)) << why;
            const ReadBack back = readBack(path);
            ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
            EXPECT_EQ(back.frames, 7);
            EXPECT_EQ(back.samples, samples.asRead);
            const ruxtest::ChunkWalk walk = ruxtest::walkChunks(path);
            // An empty container name means the walk has no chunk structure to report for this
            // type, so the checks of sizes and cues do not apply.
            if (walk.container.empty()) continue;
            EXPECT_TRUE(walk.sizesAgree);
            EXPECT_EQ(walk.cues.size(), 2u);
        }
    }
}

// Cue frames and labels of every kind: empty, the longest a RUX label holds, repeated frames.
std::vector<SoundFileCue> cueList(size_t count) {
    // Cue i stands at frame i * 37 modulo 1000. The list is out of order from cue 28 on, since cue
    // 27 is at 999 and cue 28 at 36, and frames repeat from cue 1000, which is back at 0. Cue 3
    // has an empty label and cue 5 has 32 times the letter f. Where both rules match, as for cue
    // 38, the long label wins because it is set last.
    std::vector<SoundFileCue> cues;
    for (size_t i = 0; i < count; ++i) {
        std::string label = "cue " + std::to_string(i);
        if (i % 7 == 3) label = "";
        if (i % 11 == 5) label = std::string(32, static_cast<char>('a' + i % 26));
        cues.push_back({static_cast<uint32_t>(i * 37 % kFrames), label});
    }
    return cues;
}

TEST_F(SoundFileWriterTest, EveryAnchorSurvivesWhereTheTypeKeepsCuePointsAndNoneIsClaimedElsewhere) {
    struct Row {
        const char* type;
        const char* container;  // of the chunk walk, "" for a type that keeps no cue points
        // SIZE_MAX stands for no limit and 0 for a type that drops cue points. A limit in between
        // means that the first so many of the list are kept and the rest left out, without the
        // file being refused.
        size_t keepsAtMost;
    };
    const Row rows[] = {{"wav", "RIFF", SIZE_MAX}, {"rf64", "RF64", SIZE_MAX}, {"aiff", "AIFF", vorahost::kAiffMaxMarkers},
                        {"flac", "", 0}, {"caf", "", 0}, {"w64", "", 0}, {"au", "", 0}};
    const SampleLayout layout{2, false};
    const Samples samples = sweep(layout, kFrames);
    for (const Row& row : rows) {
        for (size_t count : {size_t{0}, size_t{3}, size_t{2500}, size_t{2727}, size_t{2728}, size_t{5000}, size_t{40000}}) {
            SCOPED_TRACE(std::string(row.type) + " with " + std::to_string(count) + " cue points");
            const std::vector<SoundFileCue> cues = cueList(count);
            const std::string path = folder + "cues-" + row.type + std::to_string(count);
            SoundFileWriter writer(path, typeNamed(row.type), {kRate, kChannels, layout, kFrames}, cues);
            std::string why;
            ASSERT_TRUE(writer.check(&why)) << why;
            ASSERT_EQ(writer.write(samples.bytes.data(), static_cast<uint32_t>(samples.bytes.size())), 0);
            ASSERT_TRUE(writer.finish(&why)) << why;
            // The writer has to report the number that really reached the file, so that a caller
            // can tell when cue points were dropped.
            const size_t kept = std::min(count, row.keepsAtMost);
            EXPECT_EQ(writer.cuesKept(), kept);

            // The file stays whole for libsndfile, which shows the positions of up to 2500 cue points
            // (no RF64 ones) and the labels of the first few hundred.
            const ReadBack back = readBack(path);
            ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
            EXPECT_EQ(back.frames, static_cast<sf_count_t>(kFrames));
            EXPECT_EQ(back.samples, samples.asRead);
            std::vector<TestCue> expected;
            for (size_t i = 0; i < kept; ++i) expected.push_back({cues[i].frame, cues[i].label});
            // The comparison with std::string is by content, where two char pointers would compare
            // addresses. Types that keep nothing come through here as well: they have `kept` at 0,
            // and libsndfile must then show no cue points.
            if (row.type != std::string("rf64") && kept <= 2500) {
                ASSERT_EQ(back.cues.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(back.cues[i].frame, expected[i].frame) << "cue " << i;
                    if (i < 200) {
                        ASSERT_EQ(back.cues[i].label, expected[i].label) << "cue " << i;
                    }
                }
            }

            const ruxtest::ChunkWalk walk = ruxtest::walkChunks(path);
            // A row without an expected container passes here whatever the walk found. If the walk
            // did name a container, the checks below still ask for matching sizes and no cue
            // points.
            EXPECT_EQ(walk.container, row.container[0] != 0 ? row.container : walk.container);
            if (walk.container.empty()) continue;
            EXPECT_TRUE(walk.sizesAgree);
            // Compares the whole list, in order, with frames and labels. This covers what the
            // check through libsndfile leaves out: RF64, counts above 2500, and labels from the
            // 200th on.
            EXPECT_EQ(walk.cues, expected);
        }
    }
}

TEST_F(SoundFileWriterTest, AnEmptySoundIsAValidFileOfItsTypeOrRefusedBeforeWriting) {
    // Walks the host's own table of types, so a type added there is tested here without a change
    // to this test.
    for (const vorahost::SoundFileType& type : vorahost::soundFileTypes()) {
        SCOPED_TRACE(type.name);
        const std::string path = folder + "empty." + type.name;
        std::string why;
        // The two cue points are at frames 0 and 37 while the sound has no frames at all, so both
        // lie outside it. Where the type holds an empty sound, they must neither be refused nor
        // spoil the file.
        SoundFileWriter writer(path, type, {kRate, kChannels, {2, false}, 0}, cueList(type.cues == vorahost::CueKeeping::None ? 0 : 2));
        if (!type.holdsEmptySound) {
            EXPECT_FALSE(writer.check(&why));
            EXPECT_NE(why.find("empty"), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(writer.check(&why)) << why;
        // No write call comes before finish, so the writer has to produce a complete file with its
        // header from finish alone.
        ASSERT_TRUE(writer.finish(&why)) << why;
        const ReadBack back = readBack(path);
        ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
        EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, type.majorFormat);
        EXPECT_EQ(back.frames, 0);
        if (type.cues == vorahost::CueKeeping::Id3Chapters) {  // in a tag that libsndfile skips
            EXPECT_EQ(vorahost::readId3Chapters(path).size(), writer.cuesKept());
            continue;
        }
        EXPECT_EQ(back.cues.size(), type.majorFormat == SF_FORMAT_RF64 ? 0 : writer.cuesKept());
        EXPECT_EQ(ruxtest::walkChunks(path).cues.size(), writer.cuesKept());
    }
}

TEST(WavNeedsRf64, SwitchesExactlyWhereTheRiffSizesStopDescribingTheFile) {
    // The most bytes that samples and cue chunks may take together in a plain WAV file. The rows
    // test both sides of it: exactly this much stays WAV, and one byte more, whether of samples or
    // of cues, turns to RF64.
    const uint64_t room = vorahost::kRiffMaxBytes - vorahost::kWavHeaderAllowance;
    // 44100 * 4 * 24400 is 4,304,160,000, a little above 2^32 = 4,294,967,296. The first factor is
    // made 64 bits wide because the product does not fit an int.
    const uint64_t sixHours = uint64_t{44100} * 4 * 24400;  // 6.78 hours of 16-bit stereo
    struct Row {
        uint64_t sampleBytes, cueBytes;
        bool rf64;
    } rows[] = {{0, 0, false},           {room, 0, false},       {room + 1, 0, true},   {room - 100, 100, false},
                {room - 100, 101, true}, {sixHours, 0, true},    {0, UINT64_MAX, true}, {UINT64_MAX, 0, true},
                {UINT64_MAX / 2, UINT64_MAX / 2, true}};
    for (const Row& row : rows)
        EXPECT_EQ(vorahost::wavNeedsRf64(row.sampleBytes, row.cueBytes), row.rf64) << row.sampleBytes << " + " << row.cueBytes;
}

TEST(SoundFileWriterPlan, ASoundPastFourGibibytesIsRf64AsWavAndRefusedByTheTypesThatCannotHoldIt) {
    // 2^30 frames of 16-bit stereo: 4 GiB of samples; nothing is written.
    const SoundFileShape large{44100, 2, {2, false}, uint64_t{1} << 30};
    // The largest number of whole 4-byte frames that still leaves a WAV file plain. The division
    // drops at most 3 bytes, so next to nothing is left for cue chunks.
    const SoundFileShape fits{44100, 2, {2, false}, (vorahost::kRiffMaxBytes - vorahost::kWavHeaderAllowance) / 4};
    struct Row {
        const char* type;
        SoundFileShape shape;
        const char* written;
        bool accepted;
    } rows[] = {{"wav", large, "rf64", true},  {"wav", fits, "wav", true},  {"rf64", large, "rf64", true},
                {"w64", large, "w64", true},   {"caf", large, "caf", true}, {"flac", large, "flac", true},
                {"aiff", large, "aiff", false}, {"aiff", fits, "aiff", true}, {"au", large, "au", false},
                // What the format itself cannot hold, as libsndfile says before anything is written.
                {"mp3", {44100, 3, {2, false}, 1000}, "mp3", false}, {"flac", {44100, 9, {2, false}, 1000}, "flac", false},
                {"wav", {44100, 9, {2, false}, 1000}, "wav", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " of " + std::to_string(row.shape.frameCount) + " frames");
        // The folder in this path does not exist, so constructing the writer and calling check
        // must decide without creating a file; otherwise the accepted rows would fail.
        SoundFileWriter writer("/nonexistent/never-written", typeNamed(row.type), row.shape, {});
        std::string why;
        EXPECT_EQ(writer.check(&why), row.accepted) << why;
        EXPECT_STREQ(writer.writtenType().name, row.written);
    }
    // Cue chunks count towards the WAV file's size too.
    SoundFileWriter withCues("/nonexistent/never-written", typeNamed("wav"), fits, cueList(10));
    // The same length without cues stays WAV in the table above. Ten cue points need more than the
    // at most 3 bytes left over, which tips the file to RF64. The choice is known from
    // construction, as check is not called here.
    EXPECT_STREQ(withCues.writtenType().name, "rf64");
}

TEST(SoundFileWriterPlan, TheEncodingNamesTheSamplesAsTheFileHoldsThem) {
    struct Row {
        const char* type;
        int bytes;
        const char* encoding;
    } rows[] = {{"wav", 1, "8-bit unsigned samples"}, {"aiff", 1, "8-bit samples"}, {"wav", 2, "16-bit samples"},
                {"caf", 3, "24-bit samples"},          {"flac", 4, "24-bit samples"}, {"au", 4, "32-bit samples"},
                {"ogg", 2, "Vorbis"},                  {"opus", 2, "Opus"},           {"mp3", 2, "MPEG audio Layer III"}};
    for (const Row& row : rows) {
        // The text is asked for without check or write, so it has to follow from the type and the
        // layout alone. FLAC given 4-byte samples must name the 24 bits it stores, not the 32
        // delivered.
        SoundFileWriter writer("/nonexistent/never-written", typeNamed(row.type), {kRate, kChannels, {row.bytes, false}, kFrames}, {});
        EXPECT_EQ(writer.encoding(), row.encoding) << row.type << ", " << row.bytes << " bytes";
    }
}

// Letter case does not matter, either in a name or in an extension. A dot in a folder name is no
// extension, so "dir.flac/out" has none. Name and path are separate lookups, and both return null
// when nothing matches.
TEST(SoundFileTypes, NamesAndExtensionsSelectTheirType) {
    struct Row {
        const char* text;
        bool byName;
        const char* type;  // null: none
    } rows[] = {{"wav", true, "wav"},           {"AIFF", true, "aiff"},         {"mp4", true, nullptr},
                {"out.wav", false, "wav"},      {"out.AIF", false, "aiff"},     {"out.aifc", false, "aiff"},
                {"dir.flac/out", false, nullptr}, {"x.snd", false, "au"},        {"x.oga", false, "ogg"},
                {"x.rf64", false, "rf64"},      {"noextension", false, nullptr}, {"x.mp4", false, nullptr},
                // Only a whole one of a type's extensions: none empty, no piece or run of them.
                {"x.", false, nullptr},         {"x.av", false, nullptr},       {"x.aif aifc", false, nullptr},
                {"x.wavwave", false, nullptr}};
    for (const Row& row : rows) {
        const vorahost::SoundFileType* type =
            row.byName ? vorahost::soundFileTypeNamed(row.text) : vorahost::soundFileTypeForPath(row.text);
        if (row.type == nullptr)
            EXPECT_EQ(type, nullptr) << row.text;
        else
            EXPECT_TRUE(type != nullptr && type->name == std::string(row.type)) << row.text;
    }
}

// The types the host lays out itself (WAV, RF64, W64, AIFF, AU) against libsndfile's own file of
// the same samples with the host's cue chunks added after it (and its 8-bit AIFF frame count
// mended), as every file of these types was made before: byte for byte, for every sample size,
// shapes of 1, 2 and 9 channels (and of 3 to 8 in the types without a layout), empty and odd
// lengths, with and without cue points, delivered little- and big-endian.
TEST_F(SoundFileWriterTest, EachTypeTheHostLaysOutIsTheFileLibsndfileAndTheCueChunksMake) {
    struct Shape {
        int32_t channels;
        uint64_t frames;
    };
    // These cover an empty sound, a single frame and odd totals, such as 7 bytes for 7 mono frames
    // or 27 for 3 frames of 9 channels at one byte a sample. The counts 1, 2 and 9 lie on either
    // side of the range from 3 to 8.
    const Shape shapes[] = {{1, 0}, {1, 7}, {2, 1}, {3, 5}, {4, 2}, {6, 3}, {8, 1}, {9, 3}};
    for (const char* type : {"wav", "rf64", "w64", "aiff", "au"}) {
        for (const SampleLayout layout : {SampleLayout{1, false}, SampleLayout{2, false}, SampleLayout{2, true},
                                          SampleLayout{3, false}, SampleLayout{4, false}}) {
            for (const Shape& shape : shapes) {
                for (size_t cueCount : {size_t{0}, size_t{2}}) {
                    SCOPED_TRACE(std::string(type) + ", " + std::to_string(layout.bytes) + " bytes" +
                                 (layout.bigEndian ? " big-endian" : "") + ", " + std::to_string(shape.channels) +
                                 " channels, " + std::to_string(shape.frames) + " frames, " + std::to_string(cueCount) +
                                 " cues");
                    const vorahost::SoundFileType& fileType = typeNamed(type);
                    const Samples samples = sweep(layout, shape.frames, shape.channels);
                    // The second cue point is at frame 37, past the end of even the longest shape
                    // here, which has 7 frames. It must be stored as given, not dropped or moved.
                    const std::vector<SoundFileCue> cues = cueList(cueCount);
                    const std::string ours = folder + "ours", theirs = folder + "theirs";
                    const SoundFileShape fileShape{kRate, shape.channels, layout, shape.frames};
                    // 3 to 8 channels get a layout where the type states one: libsndfile writes those.
                    const bool statesLayout = fileType.majorFormat != SF_FORMAT_W64 && fileType.majorFormat != SF_FORMAT_AU;
                    const bool laidOutByTheHost = !(statesLayout && shape.channels >= 3 && shape.channels <= 8);
                    // A static question, asked before a writer exists. It is checked for the
                    // shapes left to libsndfile as well, and those are then skipped, because
                    // comparing them would set libsndfile against itself.
                    EXPECT_EQ(SoundFileWriter::writesAhead(fileType, fileShape), laidOutByTheHost);
                    if (!laidOutByTheHost) continue;
                    std::string why;
                    ASSERT_TRUE(writeFile(ours, fileType, fileShape, samples.bytes, true, cues, &why)) << why;
                    const SoundFileWriter plan(theirs, fileType, fileShape, cues);
                    SF_INFO info{};
                    info.samplerate = kRate;
                    info.channels = shape.channels;
                    info.format = plan.writtenType().majorFormat | plan.sampleFormat();
                    SNDFILE* file = sf_open(theirs.c_str(), SFM_WRITE, &info);
                    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
                    sf_writef_int(file, samples.asRead.data(), static_cast<sf_count_t>(shape.frames));
                    ASSERT_EQ(sf_close(file), 0);
                    // The host's file must equal libsndfile's plus these additions, which are made
                    // by path and so wait until sf_close has finished the file. W64 and AU get no
                    // cue chunks, so for them the cue list given to the writer must leave no trace
                    // in the bytes.
                    const bool aiff = fileType.cues == vorahost::CueKeeping::AiffMarkers;
                    if (aiff && layout.bytes == 1) {
                        ASSERT_TRUE(vorahost::mendAiffFrameCount(theirs, shape.frames, shape.channels, &why)) << why;
                    }
                    if (!cues.empty() && fileType.cues == vorahost::CueKeeping::RiffChunks) {
                        ASSERT_TRUE(vorahost::appendRiffCues(theirs, cues, &why)) << why;
                    }
                    if (!cues.empty() && aiff) {
                        ASSERT_TRUE(vorahost::appendAiffMarkers(theirs, cues, &why)) << why;
                    }
                    const std::vector<uint8_t> written = ruxtest::readBytes(ours), expected = ruxtest::readBytes(theirs);
                    ASSERT_EQ(written.size(), expected.size());
                    ASSERT_TRUE(written == expected)
                        << "first difference at byte "
                        << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
                }
            }
        }
    }
}

// Into a pipe, every byte in order: the same bytes as the file of the same sound, for each type
// the host lays out. A sound that ends short of its length is a file whose header says so, and
// a failure in a stream, whose header has gone already.
TEST_F(SoundFileWriterTest, APipeTakesTheBytesOfTheFileAndASoundEndingShortIsNoLie) {
    const SampleLayout layout{2, false};
    const std::vector<SoundFileCue> cues = cueList(2);
    for (const char* type : {"wav", "rf64", "w64", "aiff", "au"}) {
        SCOPED_TRACE(type);
        const vorahost::SoundFileType& fileType = typeNamed(type);
        const Samples samples = sweep(layout, kFrames);
        const SoundFileShape shape{kRate, kChannels, layout, kFrames};
        ASSERT_TRUE(SoundFileWriter::writesAhead(fileType, shape));
        const std::string file = folder + "file", piped = folder + "piped";
        std::string why;
        ASSERT_TRUE(writeFile(file, fileType, shape, samples.bytes, false, cues, &why)) << why;
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // A second process empties the pipe while this one writes. With both ends in a single
        // thread, a sound larger than the pipe's buffer would block for good.
        const pid_t reader = fork();
        if (reader == 0) {
            // The child inherits both ends. Its read returns 0 once no process holds the write
            // end, so keeping its own copy open would make it wait forever.
            close(pipeEnds[1]);
            const int out = open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            char chunk[4096];
            for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
                if (write(out, chunk, static_cast<size_t>(n)) != n) _exit(1);
            // Leaves with _exit so that the child does not run the exit handlers or flush the
            // buffered output it inherited from the test process. The status tells the parent
            // whether the copy was written in full.
            _exit(close(out) == 0 ? 0 : 1);
        }
        // With the parent's copy of the read end closed, a child that dies early makes the writes
        // fail instead of blocking on a pipe nobody reads.
        close(pipeEnds[0]);
        {
            // The path is empty because the output goes to the descriptor. The inner block
            // destroys the writer before the pipe's write end is closed.
            SoundFileWriter writer("", fileType, shape, cues);
            // Set before check and the first write. It also changes what the writer offers: a type
            // that could be filled in place as a file no longer can be.
            writer.streamTo(pipeEnds[1]);
            EXPECT_FALSE(writer.holdsDeliveredBytes());  // nothing can be written in place in a pipe
            ASSERT_TRUE(writer.check(&why)) << why;
            EXPECT_EQ(writer.write(samples.bytes.data(), static_cast<uint32_t>(samples.bytes.size())), 0) << writer.reason();
            EXPECT_TRUE(writer.finish(&why)) << why;
        }
        // Gives the child its end of file. This has to come before waitpid, or parent and child
        // would wait for each other.
        close(pipeEnds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(reader, &status, 0), reader);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(ruxtest::readBytes(piped) == ruxtest::readBytes(file));

        // Half the frames: the file is the one made for half the sound; the stream fails.
        const std::string shorter = folder + "shorter", half = folder + "half";
        // 2000 of the 4000 bytes, which is 500 whole frames, so the sound ends short without a
        // broken frame.
        const size_t halfBytes = samples.bytes.size() / 2;
        const std::vector<uint8_t> firstHalf(samples.bytes.begin(), samples.bytes.begin() + static_cast<long>(halfBytes));
        ASSERT_TRUE(writeFile(half, fileType, {kRate, kChannels, layout, kFrames / 2}, firstHalf, false, cues, &why)) << why;
        SoundFileWriter writer(shorter, fileType, shape, cues);
        // The writer was told 1000 frames and gets 500. In a file, finish can still go back and
        // correct the header, so it succeeds, and the result must match the file planned for 500.
        // Both cue points, at frames 0 and 37, lie in the half delivered.
        EXPECT_EQ(writer.write(firstHalf.data(), static_cast<uint32_t>(halfBytes)), 0) << writer.reason();
        EXPECT_TRUE(writer.finish(&why)) << why;
        EXPECT_TRUE(ruxtest::readBytes(shorter) == ruxtest::readBytes(half));
        // Takes any amount of data without a reader, so the failure below cannot come from the
        // output end.
        const int null = open("/dev/null", O_WRONLY);
        SoundFileWriter stream("", fileType, shape, cues);
        stream.streamTo(null);
        EXPECT_EQ(stream.write(firstHalf.data(), static_cast<uint32_t>(halfBytes)), 0) << stream.reason();
        // The header already sent promised 1000 frames and cannot be taken back, so finish has to
        // report failure. Its message names the 500 frames that did arrive.
        EXPECT_FALSE(stream.finish(&why));
        EXPECT_NE(why.find("the sound ended after " + std::to_string(kFrames / 2) + " of the"), std::string::npos) << why;
        close(null);
        for (const std::string& path : {file, piped, shorter, half}) unlink(path.c_str());
    }
}

}  // namespace
