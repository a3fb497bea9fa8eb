// The GStreamer plug-in "rux": the RUX typefinder and the ruxdemux element.
#include <gst/gst.h>

// GST_PLUGIN_DEFINE names the plug-in's package by this macro.
#define PACKAGE "rux"

#include "gstreamer/rux_demux.h"
#include "gstreamer/rux_typefind.h"

namespace {

gboolean initPlugin(GstPlugin* plugin) {
    return ruxgst::registerRuxTypefinder(plugin) &&
           gst_element_register(plugin, "ruxdemux", GST_RANK_PRIMARY, GST_TYPE_RUX_DEMUX);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, rux, "RUX files: their type, and their sound through the RUX plug-in module",
                  initPlugin, RUXGST_VERSION, "Proprietary", "rux", "the RUX repository")
