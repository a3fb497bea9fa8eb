// The segments of one import decoded at once (see import_segments.h). Map:
//   segmentsOfSpan        where the span is cut
//   SegmentTasks, runSegments   one process per segment, on the process pool
//   SegmentSink           what a segment's decode flows into (sound_sink.h): ClaimedFramesSink
//                         writes in place from a claim, SegmentFileSink into a file of its own
//   decodeClaimsInPlace   a segment's process, writing in place from its claim
//   decodeSegmentToFile   a segment's process, writing raw samples to its own file
//   SegmentJoiner         the segments' files passed on in order
//   writeSegmentsInPlace, joinSegments   the two ways, from this process
#include "tools/ruxtool/import_segments.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "host/host_status.h"
#include "host/write_behind_file.h"
#include "tools/ruxtool/process_pool.h"
#include "tools/ruxtool/segment_claims.h"
#include "tools/ruxtool/temporary_path.h"

namespace ruxtool {
namespace {

// Each segment is worth its own start-up (its stream indexes the whole file) from this length on.
constexpr uint64_t kSecondsPerSegment = 30;

// Joined in order while they are decoded, all at the same pace, the segments are passed on: the
// first one as it is made, each later one from where it has got to. Each segment to be joined is
// this much longer than the one before, so that the joining has caught up with the next segment
// by the time that one is done. (Segments written in place are all of a length.)
constexpr double kJoinedSegmentGrowth = 1.15;

// The segments of a span as the process pool's tasks: task i decodes segment i in its child;
// a process that fails fails the whole (its message passed on), one that ends by a signal is
// named by the frames it was decoding.
class SegmentTasks : public PoolTasks {
public:
    SegmentTasks(const SegmentedSpan& span, const std::function<int(size_t segment)>& decode,
                 std::function<bool()> between)
        : span_(span), decode_(decode), between_(std::move(between)) {}

    int run(size_t segment, int) override { return decode_(segment); }
    void ended(size_t segment, int waitStatus, bool stopped) override {
        if (WIFEXITED(waitStatus)) {
            worst_ = std::max(worst_, WEXITSTATUS(waitStatus));
            return;
        }
        worst_ = std::max<int>(worst_, kExitFailure);
        if (!WIFSIGNALED(waitStatus) || stopped) return;
        const int signal = WTERMSIG(waitStatus);
        error(span_.inputName + ": the process decoding its frames " + std::to_string(span_.segments[segment]) +
              " to " + std::to_string(span_.segments[segment + 1]) + " ended by signal " + std::to_string(signal) +
              " (" + strsignal(signal) + ")");
    }
    void notStarted(size_t, int why) override {
        error(span_.inputName + ": cannot start its conversion: " + std::strerror(why));
        worst_ = std::max<int>(worst_, kExitFailure);
    }
    bool between(bool stopping) override { return !stopping && between_(); }

    ExitStatus worst() const { return static_cast<ExitStatus>(worst_); }

private:
    const SegmentedSpan& span_;
    const std::function<int(size_t)>& decode_;
    std::function<bool()> between_;
    int worst_ = kExitOk;
};

// Runs `decode` for each of the span's segments at once, each in a process of its own, and calls
// `between` in this process while they run (true when it has more to do at once). The worst exit
// status; a fatal signal that stops them ends this process by the same signal.
ExitStatus runSegments(const SegmentedSpan& span, const std::function<int(size_t segment)>& decode,
                       std::function<bool()> between) {
    SegmentTasks tasks(span, decode, std::move(between));
    const size_t count = span.segments.size() - 1;
    if (const int stopped = runPool("import", count, static_cast<int>(count), false, tasks); stopped != 0)
        endBySignal(stopped);
    return tasks.worst();
}

// What a segment's process decodes goes into a sink of the segment's: the sound it is delivered
// must be the one the output was started with, whose frames the segments are laid out in.
class SegmentSink : public SoundSink {
public:
    explicit SegmentSink(const SegmentedSpan& span) : span_(span) {}
    bool start(const DeliveredSound& sound, std::string* refusal) override {
        const DeliveredSound& output = span_.sound;
        if (sound.frameRate == output.frameRate && sound.channels == output.channels &&
            sound.frameBytes() == output.frameBytes())
            return true;
        *refusal = span_.inputName + ": a segment's process was delivered " + describe(sound) + " where the output holds " +
                   describe(output);
        return false;
    }

protected:
    const SegmentedSpan& span_;

private:
    static std::string describe(const DeliveredSound& sound) {
        return std::to_string(sound.frameRate) + " Hz, " + std::to_string(sound.channels) + " channels of " +
               std::to_string(sound.frameBytes()) + " bytes a frame";
    }
};

// Writes in place from a claim: the whole frames of each delivery go to their place in the
// output's file, whose samples begin at `offset`, once they are taken from the claim of `holder`
// (a frame cut across two deliveries waits here). When another holder has taken over the rest of
// the stretch, the sink stops the read.
class ClaimedFramesSink final : public SegmentSink {
public:
    ClaimedFramesSink(const SegmentedSpan& span, SegmentClaims& claims, size_t holder, vorahost::WriteBehindFile& file,
                      uint64_t offset)
        : SegmentSink(span), claims_(claims), holder_(holder), file_(file), offset_(offset) {}

    // Before each stretch is read.
    void beginStretch() {
        takenOver_ = false;
        cut_.clear();
    }
    bool takenOver() const { return takenOver_; }

    Status flow(const uint8_t* bytes, uint32_t count) override {
        const DeliveredSound& sound = span_.sound;
        if (!cut_.empty()) {
            const size_t more = std::min<size_t>(sound.frameBytes() - cut_.size(), count);
            cut_.insert(cut_.end(), bytes, bytes + more);
            bytes += more;
            count -= static_cast<uint32_t>(more);
            if (cut_.size() < sound.frameBytes()) return kVoraStatus_Ok;
            if (Status written = writeFrames(cut_.data(), 1); written != kVoraStatus_Ok) return written;
            cut_.clear();
        }
        const uint64_t whole = sound.framesIn(count);
        if (Status written = writeFrames(bytes, whole); written != kVoraStatus_Ok) return written;
        cut_.assign(bytes + sound.bytesOf(whole), bytes + count);
        return kVoraStatus_Ok;
    }

private:
    Status writeFrames(const uint8_t* bytes, uint64_t frames) {
        const SegmentClaims::Stretch taken = claims_.take(holder_, static_cast<uint32_t>(frames));
        const uint64_t size = span_.sound.bytesOf(taken.to - taken.from);
        const uint64_t place = offset_ + span_.sound.bytesOf(taken.from);
        if (size > 0 && file_.position() != place && !file_.seek(place)) return vorahost::kHostStatus_IoError;
        if (size > 0 && !file_.write(bytes, size)) return vorahost::kHostStatus_IoError;
        claims_.written(taken.to - taken.from);
        if (taken.to - taken.from == frames) return kVoraStatus_Ok;
        takenOver_ = true;
        return vorahost::kHostStatus_Refused;
    }

    SegmentClaims& claims_;
    const size_t holder_;
    vorahost::WriteBehindFile& file_;
    const uint64_t offset_;
    bool takenOver_ = false;
    std::vector<uint8_t> cut_;
};

// Writes a segment's samples as they are delivered into a file of its own.
class SegmentFileSink final : public SegmentSink {
public:
    SegmentFileSink(const SegmentedSpan& span, vorahost::WriteBehindFile& file) : SegmentSink(span), file_(file) {}
    Status flow(const uint8_t* bytes, uint32_t count) override {
        return file_.write(bytes, count) ? kVoraStatus_Ok : vorahost::kHostStatus_IoError;
    }

private:
    vorahost::WriteBehindFile& file_;
};

// In a process of its own, the holder of claim `holder`: decodes the stretches of the span it
// claims (in frames from the span's start) and writes them in their place in the output's file,
// whose samples begin at `offset`; once its own stretch is done it takes over the back half of
// the longest one left, as long as there is one of `least` frames worth a new start. Returns the
// exit status, after a message when it failed.
int decodeClaimsInPlace(const SegmentedSpan& span, const OutputFile& output, size_t holder, SegmentClaims& claims,
                        uint64_t offset, uint32_t least) {
    SegmentClaims::Stretch writing{};
    auto reportWriteFailure = [&](const std::string& why) {
        output.reportWriteFailure("frames " + std::to_string(span.first + writing.from) + " to " +
                                  std::to_string(span.first + writing.to) + ": " + why);
    };
    std::string why;
    // The samples are written out beside the decoding, as the output's writer does.
    vorahost::WriteBehindFile file;
    if (!file.openInPlace(output.workPath(), &why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    ClaimedFramesSink sink(span, claims, holder, file, offset);
    for (std::optional<SegmentClaims::Stretch> stretch = claims.left(holder); stretch;
         stretch = claims.takeOver(holder, 1, least)) {
        writing = *stretch;
        sink.beginStretch();
        const ExitStatus decoded = span.decode(span.first + stretch->from, span.first + stretch->to, sink);
        if (!file.failure().empty()) break;
        if (decoded != kExitOk && !sink.takenOver()) return kExitFailure;
    }
    if (!file.finish(&why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    return kExitOk;
}

// In a process of its own: decodes frames [from, to) of the sound, as raw samples in the
// delivered layout, into the (empty) file at `path`. Returns the exit status, after a message
// when it failed.
int decodeSegmentToFile(const SegmentedSpan& span, uint64_t from, uint64_t to, const std::string& path,
                        const std::function<void(const std::string& why)>& reportWriteFailure) {
    std::string why;
    // The samples are written out beside the decoding, as the output's writer does.
    vorahost::WriteBehindFile file;
    if (!file.openInPlace(path, &why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    SegmentFileSink sink(span, file);
    const ExitStatus decoded = span.decode(from, to, sink);
    if (!file.finish(&why)) {
        reportWriteFailure(why);
        return kExitFailure;
    }
    return decoded;
}

// The joining of segments decoded into files of their own: segment `joined_` is passed on up to
// byte `at_` of its file. A segment's file grows while its process writes; what it holds below
// its size is written already.
class SegmentJoiner {
public:
    SegmentJoiner(const SegmentedSpan& span, SoundSink& output, const SegmentProgress& progressed)
        : span_(span), output_(output), progressed_(progressed), count_(span.segments.size() - 1), files_(count_), fds_(count_, -1) {}
    ~SegmentJoiner() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    SegmentJoiner(const SegmentJoiner&) = delete;
    SegmentJoiner& operator=(const SegmentJoiner&) = delete;

    // One empty temporary file for each segment; false after a message.
    bool makeFiles() {
        for (size_t segment = 0; segment < count_; ++segment) {
            fds_[segment] = files_[segment].create(temporaryFolder() + "/ruxtool-segment-XXXXXX");
            if (fds_[segment] < 0) {
                error(span_.inputName + ": cannot create a temporary file in " + temporaryFolder() + ": " +
                      std::strerror(errno));
                return false;
            }
        }
        return true;
    }
    const std::string& path(size_t segment) const { return files_[segment].path(); }

    // Passes on up to `most` bytes of what the segments hold so far; true when more is there to
    // pass on now.
    bool join(uint64_t most) {
        for (uint64_t moved = 0; joined_ < count_ && !failed_ && moved < most;) {
            const uint64_t whole = span_.sound.bytesOf(span_.segments[joined_ + 1] - span_.segments[joined_]);
            if (at_ == whole) {
                close(fds_[joined_]);
                fds_[joined_] = -1;
                files_[joined_].remove();
                ++joined_;
                at_ = 0;
                continue;
            }
            const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk_.size(), whole - at_));
            ssize_t n = pread(fds_[joined_], chunk_.data(), size, static_cast<off_t>(at_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error(span_.inputName + ": cannot read back its decoded samples from " + files_[joined_].path() + ": " +
                      std::strerror(errno));
                failed_ = true;
                break;
            }
            if (n == 0) return false;  // not made yet
            // What is passed on is given back to the file system at once, before it is written out.
            fallocate(fds_[joined_], FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at_), n);
            at_ += static_cast<uint64_t>(n);
            moved += static_cast<uint64_t>(n);
            passedOn_ += static_cast<uint64_t>(n);
            if (failed(output_.flow(chunk_.data(), static_cast<uint32_t>(n)))) failed_ = true;
            progressed_(span_.sound.framesIn(passedOn_));
        }
        return joined_ < count_ && !failed_;
    }

    // Once every segment's process has ended well: passes on the rest.
    ExitStatus finish() {
        join(UINT64_MAX);
        if (failed_) return kExitFailure;
        if (joined_ != count_) {  // a segment's process ended well with fewer bytes than it checked
            error(span_.inputName + ": a decoded segment ends early: " + std::to_string(at_) + " bytes of frames " +
                  std::to_string(span_.segments[joined_]) + " to " + std::to_string(span_.segments[joined_ + 1]));
            return kExitFailure;
        }
        return kExitOk;
    }

private:
    const SegmentedSpan& span_;
    SoundSink& output_;
    const SegmentProgress& progressed_;
    const size_t count_;
    std::vector<TemporaryPath> files_;
    std::vector<int> fds_;
    size_t joined_ = 0;
    uint64_t at_ = 0;
    uint64_t passedOn_ = 0;  // bytes of every segment
    bool failed_ = false;
    std::vector<uint8_t> chunk_ = std::vector<uint8_t>(1 << 20);
};

}  // namespace

std::vector<uint64_t> segmentsOfSpan(uint64_t first, uint64_t last, uint32_t rate, int jobs, bool inPlace) {
    const double growth = inPlace ? 1.0 : kJoinedSegmentGrowth;
    const uint64_t frames = last - first;
    for (uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(jobs), frames / (kSecondsPerSegment * rate)); count >= 2;
         --count) {
        double whole = 0, size = 1;
        for (uint64_t i = 0; i < count; ++i, size *= growth) whole += size;
        if (static_cast<double>(frames) / whole < static_cast<double>(kSecondsPerSegment * rate)) continue;
        std::vector<uint64_t> segments;
        double before = 0;
        size = 1;
        for (uint64_t i = 0; i < count; ++i, size *= growth) {
            segments.push_back(first + static_cast<uint64_t>(static_cast<double>(frames) * (before / whole)));
            before += size;
        }
        segments.push_back(last);
        return segments;
    }
    return {};
}

ExitStatus writeSegmentsInPlace(const SegmentedSpan& span, const OutputFile& output, uint64_t offset,
                                const SegmentProgress& progressed) {
    const size_t count = span.segments.size() - 1;
    SegmentClaims claims(count);
    if (!claims.made()) {
        error(span.inputName + ": cannot share out its decoding: " + std::strerror(errno));
        return kExitFailure;
    }
    // The claims count frames from the span's start: a RUX header's frame count fits in 32 bits.
    auto spanFrame = [&](uint64_t frame) { return static_cast<uint32_t>(frame - span.first); };
    for (size_t segment = 0; segment < count; ++segment)
        claims.set(segment, {spanFrame(span.segments[segment]), spanFrame(span.segments[segment + 1])});
    // Half of a stretch taken over is worth a new start (a new read, its frame index included) from
    // the length of a segment on.
    const uint32_t least = static_cast<uint32_t>(
        std::min<uint64_t>(UINT32_MAX, kSecondsPerSegment * static_cast<uint64_t>(std::max(span.sound.frameRate, 1))));
    ExitStatus decoded = runSegments(
        span, [&](size_t segment) { return decodeClaimsInPlace(span, output, segment, claims, offset, least); },
        [&] {
            progressed(claims.written());
            return false;
        });
    if (decoded != kExitOk) return decoded;
    const uint64_t spanFrames = span.last - span.first;
    progressed(claims.written());
    if (claims.written() != spanFrames) {  // a process ended well with less written than it claimed
        error(span.inputName + ": its segments wrote " + std::to_string(claims.written()) + " of the " +
              std::to_string(spanFrames) + " frames " + std::to_string(span.first) + " to " + std::to_string(span.last));
        return kExitFailure;
    }
    return kExitOk;
}

ExitStatus joinSegments(const SegmentedSpan& span, SoundSink& output, const SegmentProgress& progressed) {
    SegmentJoiner joiner(span, output, progressed);
    if (!joiner.makeFiles()) return kExitFailure;
    ExitStatus decoded = runSegments(
        span,
        [&](size_t segment) {
            const uint64_t from = span.segments[segment], to = span.segments[segment + 1];
            return decodeSegmentToFile(span, from, to, joiner.path(segment), [&](const std::string& why) {
                error(span.inputName + ": cannot write its decoded frames " + std::to_string(from) + " to " +
                      std::to_string(to) + " to a temporary file in " + temporaryFolder() + ": " + why);
            });
        },
        [&] { return joiner.join(8 << 20); });
    if (decoded != kExitOk) return decoded;
    return joiner.finish();
}

}  // namespace ruxtool
