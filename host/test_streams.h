// Test doubles of the host's streams, for tests and fuzz targets: the host's own streams carry no
// test controls. A ShapedMemoryStream is a memory stream whose Read delivers shorter pieces than
// asked, or never reports the end of its data, so that a test shows its caller copes. The call
// log shows each Read with the count the caller asked for.
#pragma once

#include <cstdint>

#include "host/byte_streams.h"

namespace vorahost {

class ShapedMemoryStream final : public MemoryStream {
public:
    using MemoryStream::MemoryStream;

    // Every Read delivers at most this many bytes (0: no limit).
    void setMaxRead(uint32_t bytes) { maxRead_ = bytes; }
    // Every Read answers 0 at the end of the data too (a stream that never reports its end), to
    // show that callers do not spin.
    void setSilentEnd(bool on) { silentEnd_ = on; }

protected:
    uint32_t readCount(uint32_t asked) const override { return maxRead_ != 0 && asked > maxRead_ ? maxRead_ : asked; }
    bool reportsEnd() const override { return !silentEnd_; }

private:
    uint32_t maxRead_ = 0;
    bool silentEnd_ = false;
};

}  // namespace vorahost
