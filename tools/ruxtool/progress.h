// Progress of a long conversion: a line on standard error that redraws itself (only when
// standard error is a terminal, TERM is not "dumb" and -q was not given), and, with
// --progress FD, machine-readable blocks of key=value lines on that descriptor:
//
//   frames_done=220500
//   frames_total=441000
//   percent=50.0
//   elapsed_s=1.250
//   progress=continue
//   ...
//   progress=end
//
// Values never go backwards; the last block always ends with progress=end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ruxtool {

class Progress {
public:
    Progress(std::string action, int verbosity, int machineFd);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(uint64_t done, uint64_t total);
    // The final block; the terminal line is cleared.
    void finish();

private:
    void draw(bool final);
    double elapsed() const;

    std::string action_;
    bool terminal_ = false;
    int machineFd_ = -1;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// The one line of a batch of conversions on a terminal (under the same conditions as Progress's
// line): files done, bytes of input done, elapsed time and an estimate of the rest.
//
//   export  3/10 files   45.2/120.0 MB  00:12 elapsed  00:20 left
class BatchProgress {
public:
    BatchProgress(std::string action, int verbosity, size_t totalFiles, uint64_t totalBytes);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // Redraws at most ten times a second.
    void update(size_t filesDone, uint64_t bytesDone);
    // Takes the line away so that a message can be written; the next update draws it again.
    void clear();
    void finish();

private:
    std::string action_;
    bool terminal_ = false;
    bool drawn_ = false;
    size_t totalFiles_;
    uint64_t totalBytes_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace ruxtool
