// How the bytes that the plug-in's reader delivers in decompressed mode hold their samples (see
// host/sample_layout.h).
#pragma once

#include <cstdint>

#include "host/sample_layout.h"
#include "tools/ruxtool/rux_source.h"

namespace ruxtool {

using vorahost::SampleLayout;

// The layout of what a decompressed-mode read of the file delivers.
inline SampleLayout deliveredLayout(const RuxLook& look) {
    SampleLayout layout;
    if (!look.compressed()) {
        layout.bytes = look.format.bytesPerSample;
        layout.bigEndian = look.format.bytesPerSample == 2;
    }
    return layout;
}

}  // namespace ruxtool
