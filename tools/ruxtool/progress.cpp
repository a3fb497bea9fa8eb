/*
 * Reports how far a conversion has got, in two forms that share one set of counters: a terminal
 * line that overwrites itself, and key=value blocks on a descriptor. Calls to update() raise the
 * counters and draw at most every 100 ms; finish() draws a last time, and the destructors call it,
 * so an early return also closes the report. The batch variant has the terminal line alone and can
 * take it away between updates to let a message through.
 */
#include "tools/ruxtool/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ruxtool {
namespace {

std::string clock(double seconds) {
    // An estimate can be negative, as when a batch has read more bytes than its total; it shows as
    // 00:00.
    if (seconds < 0) seconds = 0;
    // Rounding comes before the choice of format, so 3599.6 s becomes 3600 and prints as 1:00:00,
    // not 60:00.
    unsigned total = static_cast<unsigned>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", total / 60, total % 60);
    return text;
}

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text; the loop goes on from there.
        ssize_t n = write(fd, p, left);
        if (n <= 0) return;  // a reader that went away does not stop the conversion
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Whether progress lines are drawn on standard error.
bool drawsOnTerminal(int verbosity) {
    const char* term = std::getenv("TERM");
    // An unset TERM does not prevent drawing; only the value "dumb" does.
    return verbosity > 0 && isatty(STDERR_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

}  // namespace

// lastDraw_ copies start_, so start_ must stay declared before it. The first draw thus waits 100
// ms. A negative machineFd means no blocks.
Progress::Progress(std::string action, int verbosity, int machineFd)
    : action_(std::move(action)), machineFd_(machineFd), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
    terminal_ = drawsOnTerminal(verbosity);
}

Progress::~Progress() { finish(); }

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(uint64_t done, uint64_t total) {
    // Nothing to draw: no clock read, so that a run without a line takes the same path every time.
    if (finished_ || (!terminal_ && machineFd_ < 0)) return;
    // Both counters only grow: after 50 of 100, a report of 40 leaves done_ at 50.
    if (total > total_) total_ = total;
    if (done > total_) done = total_;
    if (done > done_) done_ = done;
    auto now = std::chrono::steady_clock::now();
    // The counters are already stored, so an update skipped here still shows in the next draw.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(false);
}

void Progress::finish() {
    if (finished_) return;
    // Set before drawing: later updates and the destructor's call then write nothing after the end
    // block.
    finished_ = true;
    draw(true);
}

void Progress::draw(bool final) {
    // With no total known, percent is 0 until the final draw, which gives 100.
    double percent = total_ == 0 ? (final ? 100.0 : 0.0) : 100.0 * static_cast<double>(done_) / static_cast<double>(total_);
    double seconds = elapsed();
    if (terminal_) {
        if (final) {
            std::fputs("\r\033[K", stderr);
        } else {
            // Assumes a steady pace: 25% after 10 s gives 10 * 75 / 25 = 30 s left.
            double left = percent > 0 ? seconds * (100.0 - percent) / percent : 0;
            std::fprintf(stderr, "\r%s %5.1f%%  %s elapsed  %s left\033[K", action_.c_str(), percent,
                         clock(seconds).c_str(), clock(left).c_str());
        }
        std::fflush(stderr);
    }
    if (machineFd_ >= 0) {
        char block[256];
        std::snprintf(block, sizeof block, "frames_done=%llu\nframes_total=%llu\npercent=%.1f\nelapsed_s=%.3f\nprogress=%s\n",
                      static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_), percent, seconds,
                      final ? "end" : "continue");
        writeAll(machineFd_, block);
    }
}

BatchProgress::BatchProgress(std::string action, int verbosity, size_t totalFiles, uint64_t totalBytes)
    : action_(std::move(action)), terminal_(drawsOnTerminal(verbosity)), totalFiles_(totalFiles),
      totalBytes_(totalBytes), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

BatchProgress::~BatchProgress() { finish(); }

void BatchProgress::update(size_t filesDone, uint64_t bytesDone) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    // The limit holds only while a line is showing, so the first update, and the one after
    // clear(), draws at once.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fraction = totalBytes_ == 0 ? 0.0 : static_cast<double>(bytesDone) / static_cast<double>(totalBytes_);
    const double left = fraction > 0 ? seconds * (1.0 - fraction) / fraction : 0;
    std::fprintf(stderr, "\r%s %3zu/%zu files  %7.1f/%.1f MB  %s elapsed  %s left\033[K", action_.c_str(), filesDone,
                 totalFiles_, static_cast<double>(bytesDone) / 1e6, static_cast<double>(totalBytes_) / 1e6,
                 clock(seconds).c_str(), clock(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void BatchProgress::clear() {
    // With no line drawn, nothing is erased, so repeated calls write nothing.
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void BatchProgress::finish() { clear(); }

}  // namespace ruxtool
