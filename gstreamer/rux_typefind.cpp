#include "gstreamer/rux_typefind.h"

#include <cstring>

#include "ruxfile/rux_layout.h"

namespace ruxgst {
namespace {

// A full header carries the magic, which the reader requires: that is certain. A short header
// (version 0 to 2) has none, only its size of 36; its fields must also describe a sound that a
// RUX export could have made, before the file is taken for one.
void findRux(GstTypeFind* find, gpointer) {
    // The whole fixed header where the file has it; a file cut short within it still shows its
    // magic (and is refused by ruxdemux, naming where it ends).
    guint8 bytes[rux::kRuxHeaderBufferSize] = {};
    if (const guint8* whole = gst_type_find_peek(find, 0, sizeof bytes))
        std::memcpy(bytes, whole, sizeof bytes);
    else if (const guint8* head = gst_type_find_peek(find, 0, rux::kRuxShortHeaderSize + 4))
        std::memcpy(bytes, head, rux::kRuxShortHeaderSize + 4);
    else
        return;
    const rux::RuxHeader header = rux::decodeRuxHeader(bytes, sizeof bytes);
    if (rux::validateRuxHeader(header) != kVoraStatus_Ok) return;
    GstCaps* caps = gst_caps_new_empty_simple("application/x-rux");
    if (!header.isShort()) {
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
    } else if (header.frameRate >= 1000 && header.frameRate <= 768000 && header.channelCount >= 1 &&
               header.channelCount <= 64 && header.bytesPerSample >= 1 && header.bytesPerSample <= 4) {
        gst_type_find_suggest(find, GST_TYPE_FIND_LIKELY, caps);
    }
    gst_caps_unref(caps);
}

}  // namespace

gboolean registerRuxTypefinder(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple("application/x-rux");
    const gboolean registered =
        gst_type_find_register(plugin, "application/x-rux", GST_RANK_PRIMARY, findRux, "rux", caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return registered;
}

}  // namespace ruxgst
