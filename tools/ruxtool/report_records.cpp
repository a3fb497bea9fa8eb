/*
 * Frames a record between NUL bytes and writes it whole, going on after partial writes and
 * interrupted calls and giving up silently on other errors.
 */
#include "tools/ruxtool/report_records.h"

#include <unistd.h>

#include <cerrno>

namespace ruxtool {

void writeReportRecord(int fd, char kind, const std::string& text) {
    const std::string record = std::string{'\0', kind} + text + '\0';
    for (size_t done = 0; done < record.size();) {
        const ssize_t n = write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace ruxtool
