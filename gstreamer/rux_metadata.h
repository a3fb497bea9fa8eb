// What the element tells downstream about a RUX file besides its samples: the anchors as a table
// of contents (one entry per anchor, from its frame to the next anchor's or the end, titled with
// its label) and the stream's tags (the header's notice as a comment, the codec, the bit rate).
#pragma once

#include <gst/gst.h>

#include "gstreamer/rux_decoding.h"

namespace ruxgst {

// Sample frame `frame` of a sound at `rate` as a time, rounded down; and a time as the first
// frame at or after it. The two undo each other: frameAt(timeOf(f)) is f.
GstClockTime timeOf(uint64_t frame, int32_t rate);
uint64_t frameAt(GstClockTime time, int32_t rate);

// Null for a file without anchors. Times are at the delivered rate; `frames` is the sound's length.
GstToc* anchorToc(const RuxLook& look, int32_t rate);
GstTagList* streamTags(const RuxLook& look, const DeliveredSound& sound);

}  // namespace ruxgst
