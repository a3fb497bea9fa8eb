// The host's sound file reader on real files made by sox: the format it announces, the samples
// it streams, and the cue points it hands to the receptor's anchor receptor.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "host/byte_streams.h"
#include "host/codecs/cue_chunks.h"
#include "host/codecs/sound_file_reader.h"
#include "host/dictionary.h"
#include "host/format_object.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "platform/host_sound.h"
#include "tests/support/export_sound_files.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::TestCue;
using vorahost::KeyedDictionary;
using vorahost::makeHostObject;
using vorahost::SoundFileReader;

// The reader delivers into the agent's own export receptors, as in an export.
class SoundFileReaderTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_TRUE(ruxtest::toolAvailable("sox"));
        folder = ruxtest::scratchFolder();
        agent = newInstance(kClassId_RUXAgent);
        receptor = query<IVoraReceptorSoundStream>(agent.get());
    }
    void TearDown() override {
        stream.reset();
        format.reset();
        anchors.reset();
        receptor.reset();
        agent.reset();
        HostTest::TearDown();
    }

    // Into a fresh agent's receptor: a receptor keeps what it was given. With `inMemory`, the
    // file's bytes are the reader's source, a memory medium.
    Status read(const std::string& path, bool inMemory = false) {
        stream.reset();
        format.reset();
        anchors.reset();
        receptor.reset();
        agent = newInstance(kClassId_RUXAgent);
        receptor = query<IVoraReceptorSoundStream>(agent.get());
        Ref<SoundFileReader> reader = makeHostObject<SoundFileReader>(inMemory ? std::string() : path);
        if (inMemory) {
            auto bytes = std::make_shared<std::vector<uint8_t>>(ruxtest::readBytes(path));
            Status status = reader->SetSource(vorahost::MediaObject::memory(bytes).get());
            if (status != 0) return status;
        }
        Status status = reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid);
        if (status == 0) status = receptor->GetDelivery(stream.put(), format.put(), anchors.put());
        return status;
    }
    SoundFormatRecord record() const { return vorahost::FormatObject::from(format.get())->record(); }
    std::vector<uint8_t> allSamples() const {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(vorahost::readAll(stream.get(), &bytes), 0);
        return bytes;
    }
    // The anchors delivered, in key order "1", "2", ...
    std::vector<TestCue> delivered() const {
        std::vector<TestCue> cues;
        KeyedDictionary* dictionary = KeyedDictionary::from(anchors.get());
        if (dictionary == nullptr) return cues;
        for (size_t i = 0; i < dictionary->size(); ++i) {
            EXPECT_EQ(dictionary->keyAt(i), std::to_string(i + 1));
            auto* anchor = dynamic_cast<KeyedDictionary*>(dictionary->object(dictionary->keyAt(i).c_str()));
            if (anchor == nullptr) continue;
            cues.push_back({static_cast<uint32_t>(anchor->integer(kAnchorKey_FrameStart).value_or(-1)),
                            anchor->string(kAnchorKey_Label).value_or("?")});
        }
        return cues;
    }

    std::string folder;
    Ref<IVoraUnknown> agent;
    Ref<IVoraReceptorSoundStream> receptor;
    Ref<IVoraByteStream> stream;
    Ref<IVoraKeyedDictionary> format;
    Ref<IVoraKeyedDictionary> anchors;
};


TEST_F(SoundFileReaderTest, WavCuePointsBecomeAnchorsWithTheirLabels) {
    const std::string path = folder + "cues.wav";
    ASSERT_TRUE(ruxtest::makeTone(path, 44100, 2, 16, 2.0));
    const std::vector<TestCue> cues = {{0, "start"}, {44100, "one second"}, {66150, "a label longer than thirty-two bytes"}};
    ASSERT_TRUE(ruxtest::addWavCues(path, cues));
    ASSERT_EQ(read(path), 0);

    const SoundFormatRecord r = record();
    EXPECT_EQ(r.frameRate, 44100);
    EXPECT_EQ(r.channelCount, 2);
    EXPECT_EQ(r.bitsPerSample, 16);
    EXPECT_EQ(r.bytesPerSample, 2);
    EXPECT_EQ(r.frameCount, 88200);
    EXPECT_EQ(r.dataLength, 88200 * 4);
    EXPECT_TRUE(r.compressorId.isNull());
    EXPECT_TRUE(r.sampleType.isNull());
    EXPECT_EQ(delivered(), cues);

    // The samples are sox's own, little-endian.
    std::string raw;
    ASSERT_TRUE(ruxtest::runCommand("sox '" + path + "' -t raw -e signed -b 16 -L -", &raw));
    const std::vector<uint8_t> samples = allSamples();
    EXPECT_EQ(samples.size(), raw.size());
    EXPECT_TRUE(samples == std::vector<uint8_t>(raw.begin(), raw.end()));
}

TEST_F(SoundFileReaderTest, AiffMarkersAndFlacAndDepthsAsDelivered) {
    const struct {
        const char* name;
        int bits;
        int channels;
        bool markers;
        int32_t deliveredBits;
    } cases[] = {
        {"tone.aiff", 16, 1, true, 16},
        {"tone.flac", 24, 2, false, 32},
        {"eight.wav", 8, 1, false, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + c.name;
        ASSERT_TRUE(ruxtest::makeTone(path, 22050, c.channels, c.bits, 0.5));
        const std::vector<TestCue> cues = {{100, "first"}, {11025, "half"}};
        if (c.markers) {
            ASSERT_TRUE(ruxtest::addAiffMarkers(path, cues));
        }
        ASSERT_EQ(read(path), 0);
        EXPECT_EQ(record().frameRate, 22050);
        EXPECT_EQ(record().frameCount, 11025);
        EXPECT_EQ(record().bitsPerSample, c.deliveredBits);
        EXPECT_EQ(record().dataLength, 11025 * c.channels * c.deliveredBits / 8);
        EXPECT_EQ(allSamples().size(), static_cast<size_t>(record().dataLength));
        if (c.markers) {
            EXPECT_EQ(delivered(), cues);
        } else {
            EXPECT_EQ(anchors.get(), nullptr);  // no cue points, no anchor collection at all
        }
    }
}

TEST_F(SoundFileReaderTest, TheSampleStreamReadsTheSameInAnyPiecesAndSeeks) {
    const std::string path = folder + "pieces.wav";
    ASSERT_TRUE(ruxtest::makeTone(path, 8000, 2, 16, 1.0));
    ASSERT_EQ(read(path), 0);
    const std::vector<uint8_t> whole = allSamples();
    ASSERT_EQ(whole.size(), 32000u);
    vorahost::ByteStream* own = vorahost::ByteStream::from(stream.get());
    for (uint32_t piece : {1u, 3u, 4095u, 70000u}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(own->seekRaw(0), 0);
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> buffer(piece);
        uint32_t got = 0;
        while (stream->Read(buffer.data(), piece, &got) == 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
        EXPECT_TRUE(bytes == whole);
    }
    ASSERT_EQ(own->seekRaw(12345), 0);
    uint8_t three[3];
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(three, 3, &got), 0);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(std::vector<uint8_t>(three, three + 3), std::vector<uint8_t>(whole.begin() + 12345, whole.begin() + 12348));
}

TEST_F(SoundFileReaderTest, ASoundPast4GiBIsDescribedAsFarAsARecordCanAndStreamedToItsEnd) {
    // 4.4 GB of 16-bit stereo samples at 8000 Hz: 1.1 billion frames, past every 32-bit byte count.
    const std::string path = folder + "long.wav";
    const uint64_t bytes = 4'400'000'000;
    ASSERT_TRUE(ruxtest::makeSparseWav(path, 2, 8000, bytes));
    vorahost::SoundFileInfo info;
    ASSERT_EQ(vorahost::describeSoundFile(path, &info), 0);
    EXPECT_EQ(info.frameCount, 1'100'000'000);
    ASSERT_EQ(read(path), 0);
    // As far as a signed 32-bit field says, in whole frames of 4 bytes.
    EXPECT_EQ(record().frameCount, INT32_MAX / 4);
    EXPECT_EQ(record().dataLength, INT32_MAX / 4 * 4);
    // The interface's 32-bit end cannot state it, and says so; the host's own end can.
    uint32_t end = 0;
    EXPECT_EQ(stream->GetEnd(&end), vorahost::kHostStatus_PastFourGiB);
    vorahost::ByteStream* own = vorahost::ByteStream::from(stream.get());
    uint64_t ownEnd = 0;
    ASSERT_EQ(own->endRaw(&ownEnd), 0);
    EXPECT_EQ(ownEnd, bytes);
    // Host code reads the stream to the sound's end, every byte of it.
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t total = 0;
    uint32_t got = 0;
    Status status;
    while ((status = own->readRaw(buffer.data(), static_cast<uint32_t>(buffer.size()), &got)) == 0) total += got;
    EXPECT_EQ(status, kVoraStatus_EndOfData);
    EXPECT_EQ(total, bytes);
}

// A file cut short while its samples are read (another program truncating it) ends the stream
// with a failure, not with an end that would pass the sound read so far for the whole of it. An
// MP3 file's length is libsndfile's estimate from its first frames, and may pass its last frame:
// reaching its end is no failure. (A minute of sound, so that the cut lies well past what the
// reader's 1 MiB buffer holds.)
TEST_F(SoundFileReaderTest, AFileCutShortWhileItIsReadFailsTheStream) {
    ASSERT_TRUE(ruxtest::toolAvailable("lame"));
    constexpr double kSeconds = 60.0;
    const uint64_t wholeBytes = static_cast<uint64_t>(kSeconds * 44100) * 4;
    const struct {
        const char* file;
        bool cut;
        Status expected;
    } cases[] = {
        {"cut.wav", true, vorahost::kHostStatus_SoundEndedEarly},
        {"cut.aiff", true, vorahost::kHostStatus_SoundEndedEarly},
        {"cut.flac", true, vorahost::kHostStatus_SoundEndedEarly},
        {"untagged.mp3", false, kVoraStatus_Ok},
    };
    ASSERT_TRUE(ruxtest::makeTone(folder + "tone.wav", 44100, 2, 16, kSeconds));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + c.file;
        const bool mp3 = std::string(c.file).find(".mp3") != std::string::npos;
        ASSERT_TRUE(mp3 ? ruxtest::runCommand("lame --quiet -t -b 128 '" + folder + "tone.wav' '" + path + "'")
                        : ruxtest::makeTone(path, 44100, 2, 16, kSeconds));
        ASSERT_EQ(read(path), 0);
        if (c.cut) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(ruxtest::readBytes(path).size() / 4)), 0);
        }
        std::vector<uint8_t> bytes;
        EXPECT_EQ(vorahost::readAll(stream.get(), &bytes), c.expected) << bytes.size() << " bytes read";
        // What was there before the cut, or the whole sound with the encoder's delay.
        if (c.cut) {
            EXPECT_LT(bytes.size(), wholeBytes);
        } else {
            EXPECT_GE(bytes.size(), wholeBytes);
        }
    }
}

TEST_F(SoundFileReaderTest, WavCueChunksAreReadWhereverTheyAreAndAsFarAsTheyGo) {
    // A cue chunk after 4.4 GB of sparse RF64 data: found past the 32-bit offsets.
    const std::string rf64 = folder + "long-cues.wav";
    ASSERT_TRUE(ruxtest::makeSparseWav(rf64, 2, 8000, 4'400'000'000));
    const std::vector<TestCue> cues = {{5, "five"}, {1'000'000'000, "a billion"}};
    std::string why;
    ASSERT_TRUE(vorahost::appendRiffCues(rf64, {{5, "five"}, {1'000'000'000, "a billion"}}, &why)) << why;
    vorahost::SoundFileInfo info;
    ASSERT_EQ(vorahost::describeSoundFile(rf64, &info), 0);
    std::vector<TestCue> found;
    for (const vorahost::SoundFileCue& cue : info.cues) found.push_back({cue.frame, cue.label});
    EXPECT_EQ(found, cues);

    // A count beyond the chunk's bytes: the points that are there, and no read past them.
    const std::string cut = folder + "cut-cues.wav";
    ASSERT_TRUE(ruxtest::makeTone(cut, 8000, 1, 16, 0.5));
    ASSERT_TRUE(ruxtest::addWavCues(cut, {{1, "one"}, {2, "two"}, {3, "three"}}));
    std::vector<uint8_t> bytes = ruxtest::readBytes(cut);
    const auto cueChunk = std::search(bytes.begin(), bytes.end(), std::begin("cue "), std::begin("cue ") + 4);
    ASSERT_NE(cueChunk, bytes.end());
    cueChunk[8] = 0xE8, cueChunk[9] = 0x03;  // 1000 points said, 3 there
    ruxtest::writeBytes(cut, bytes);
    ASSERT_EQ(read(cut), 0);
    EXPECT_EQ(delivered(), (std::vector<TestCue>{{1, "one"}, {2, "two"}, {3, "three"}}));
}

// Chunks whose sizes say more than the file holds, read straight from bytes: the cue points that
// are there, no read past the bytes, and a walk that ends. Each read is counted, so that a walk
// that loops fails here rather than hanging.
TEST(CueChunkReading, ChunksCutShortOrOversizedGiveWhatIsThereAndEnd) {
    auto be = [](std::vector<uint8_t>& b, uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto le = [](std::vector<uint8_t>& b, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto text = [](std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
    // An AIFF file of no frames (COMM, an empty SSND), then `tail`, its FORM size as the bytes go.
    auto aiff = [&](const std::vector<uint8_t>& tail) {
        std::vector<uint8_t> b;
        text(b, "FORM");
        be(b, 0, 4);
        text(b, "AIFFCOMM");
        be(b, 18, 4);
        be(b, 1, 2), be(b, 0, 4), be(b, 16, 2);
        const uint8_t rate8000[10] = {0x40, 0x0B, 0xFA};
        b.insert(b.end(), rate8000, rate8000 + 10);
        text(b, "SSND");
        be(b, 8, 4), be(b, 0, 8);
        b.insert(b.end(), tail.begin(), tail.end());
        const uint32_t form = static_cast<uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(form >> (8 * (3 - i)));
        return b;
    };
    auto mark = [&](uint32_t size, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> b;
        text(b, "MARK");
        be(b, size, 4);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    // A marker: its id, its position, a Pascal string of `length` with `name`'s bytes (maybe fewer).
    auto marker = [&](uint32_t position, uint8_t length, const std::string& name) {
        std::vector<uint8_t> b;
        be(b, 1, 2), be(b, position, 4);
        b.push_back(length);
        text(b, name);
        return b;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // RF64 whose data chunk states, in ds64, 2^64 - 8 bytes: its end would wrap to its own start.
    std::vector<uint8_t> rf64;
    text(rf64, "RF64");
    le(rf64, 0xFFFFFFFF, 4);
    text(rf64, "WAVEds64");
    le(rf64, 28, 4), le(rf64, 100, 8), le(rf64, ~uint64_t{7}, 8), le(rf64, 0, 8), le(rf64, 0, 4);
    text(rf64, "data");
    le(rf64, 0xFFFFFFFF, 4), le(rf64, 0, 8);

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool isAiff;
        std::vector<TestCue> cues;
    } cases[] = {
        // The 62 bytes that libsndfile and sox accept and that crashed `ruxtool export`.
        {"a MARK chunk whose header ends the file", aiff(mark(2, {})), true, {}},
        {"a MARK chunk cut inside its count", aiff(mark(2, {0x00})), true, {}},
        {"a marker cut before its name", aiff(mark(100, join({0, 1}, marker(300, 5, "")))), true, {{300, ""}}},
        {"a marker cut inside its name", aiff(mark(100, join(join({0, 2}, marker(5, 3, "abc")), marker(7, 10, "hel")))),
         true, {{5, "abc"}, {7, "hel"}}},
        {"an RF64 data size that wraps the walk back to its chunk", rf64, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t>& bytes = c.bytes;
        size_t reads = 0;
        auto readAt = [&](uint64_t offset, void* buffer, size_t size) {
            if (++reads > 1000 || offset > bytes.size() || size > bytes.size() - offset) return false;
            if (size > 0) std::memcpy(buffer, bytes.data() + offset, size);
            return true;
        };
        const auto found = c.isAiff ? vorahost::readAiffMarkers(readAt, bytes.size())
                                    : vorahost::readRiffCues(readAt, bytes.size());
        ASSERT_TRUE(found.has_value());
        std::vector<TestCue> cues;
        for (const vorahost::SoundFileCue& cue : *found) cues.push_back({cue.frame, cue.label});
        EXPECT_EQ(cues, c.cues);
        EXPECT_LT(reads, 1000u);
    }
}

TEST_F(SoundFileReaderTest, AMemoryMediumReadsAsTheFileDoes) {
    const std::vector<TestCue> cues = {{0, "start"}, {4000, "half"}};
    for (const char* name : {"memory.wav", "memory.aiff", "memory.flac"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + name;
        ASSERT_TRUE(ruxtest::makeTone(path, 8000, 2, 16, 1.0));
        const bool wav = std::string(name).find(".wav") != std::string::npos;
        const bool aiff = std::string(name).find(".aiff") != std::string::npos;
        if (wav) {
            ASSERT_TRUE(ruxtest::addWavCues(path, cues));
        } else if (aiff) {
            ASSERT_TRUE(ruxtest::addAiffMarkers(path, cues));
        }
        ASSERT_EQ(read(path), 0);
        const SoundFormatRecord fromFile = record();
        const std::vector<uint8_t> samples = allSamples();
        const std::vector<TestCue> fileCues = delivered();
        ASSERT_EQ(read(path, true), 0);
        const SoundFormatRecord fromMemory = record();
        EXPECT_EQ(std::memcmp(&fromFile, &fromMemory, sizeof fromFile), 0);
        EXPECT_TRUE(allSamples() == samples);
        EXPECT_EQ(delivered(), fileCues);
        EXPECT_EQ(fileCues, wav || aiff ? cues : std::vector<TestCue>{});
    }
    // Bytes that are no sound are refused as a file of them is.
    const std::string notSound = folder + "text.wav";
    ruxtest::writeBytes(notSound, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(read(notSound, true), vorahost::kHostStatus_CannotOpen);
}

TEST_F(SoundFileReaderTest, FloatingPointSamplesBeyondFullScaleClipAndNaNIsSilence) {
    const std::string path = folder + "extremes.au";
    const float samples[] = {0.5f, 2.0f, -2.0f, std::nanf(""), INFINITY, -INFINITY, -0.25f};
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_AU | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(sf_writef_float(file, samples, 7), 7);
    sf_close(file);
    ASSERT_EQ(read(path), 0);
    ASSERT_EQ(record().bitsPerSample, 32);
    const std::vector<uint8_t> bytes = allSamples();
    ASSERT_EQ(bytes.size(), 7u * 4);
    std::vector<int32_t> values;
    for (size_t i = 0; i < bytes.size(); i += 4)
        values.push_back(static_cast<int32_t>(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
                                              uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24));
    EXPECT_EQ(values, (std::vector<int32_t>{1 << 30, INT32_MAX, INT32_MIN, 0, INT32_MAX, INT32_MIN, -(1 << 29)}));
}

// An export describes its input, then reads it: the read goes on from the file the description
// opened (the name is gone by then here), with the cue points it found, and a second read opens
// the file again by its name.
TEST_F(SoundFileReaderTest, AFileDescribedIsReadFromWhatTheDescriptionOpened) {
    const std::string path = folder + "described.wav";
    ASSERT_TRUE(ruxtest::makeTone(path, 22050, 1, 16, 0.5));
    const std::vector<TestCue> cues = {{0, "start"}, {1000, "later"}};
    ASSERT_TRUE(ruxtest::addWavCues(path, cues));
    const std::vector<uint8_t> file = ruxtest::readBytes(path);
    Ref<SoundFileReader> reader = makeHostObject<SoundFileReader>(path);
    vorahost::SoundFileInfo info;
    ASSERT_EQ(reader->describe(&info), 0);
    EXPECT_EQ(info.frameCount, 11025);
    EXPECT_EQ(info.cues.size(), 2u);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid), 0);
    ASSERT_EQ(receptor->GetDelivery(stream.put(), format.put(), anchors.put()), 0);
    EXPECT_EQ(allSamples().size(), 11025u * 2);
    EXPECT_EQ(delivered(), cues);
    EXPECT_EQ(reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid), vorahost::kHostStatus_CannotOpen);
    ruxtest::writeBytes(path, file);
}

TEST_F(SoundFileReaderTest, RefusalsSayWhy) {
    Ref<SoundFileReader> reader = makeHostObject<SoundFileReader>(folder + "missing.wav");
    EXPECT_EQ(reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid), vorahost::kHostStatus_CannotOpen);
    const std::string notSound = folder + "text.wav";
    ruxtest::writeBytes(notSound, {'h', 'e', 'l', 'l', 'o'});
    reader = makeHostObject<SoundFileReader>(notSound);
    EXPECT_EQ(reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid), vorahost::kHostStatus_CannotOpen);
    EXPECT_EQ(reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundBlocks::iid),
              kVoraStatus_ReceptorNotUnderstood);
    int32_t count = 0;
    Guid id{};
    EXPECT_EQ(reader->CountUnderstoodReceptors(&count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reader->GetUnderstoodReceptor(0, &id), 0);
    EXPECT_EQ(id, IVoraReceptorSoundStream::iid);
    EXPECT_EQ(reader->GetUnderstoodReceptor(1, &id), kVoraStatus_Unsupported);
}

}  // namespace
