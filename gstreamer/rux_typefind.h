// The typefinder for RUX files: application/x-rux, extension "rux", recognised from the header
// (not from the name alone), so that decodebin and playbin pick ruxdemux.
#pragma once

#include <gst/gst.h>

namespace ruxgst {

gboolean registerRuxTypefinder(GstPlugin* plugin);

}  // namespace ruxgst
