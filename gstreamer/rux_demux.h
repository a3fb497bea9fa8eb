// ruxdemux: the GStreamer element that plays RUX files through the RUX plug-in module, on the
// reference host, exactly as `ruxtool import` reads them (see rux_decoding.h): its samples are the
// import's samples, byte for byte.
//
//   sink    application/x-rux, pulled at random (filesrc); from a source that only pushes (fdsrc,
//           a pipe) the whole file is taken first, then played from the start
//   source  (added once the sound is known) audio/x-raw: S16LE interleaved at the frames' rate and channels for MPEG data, or the
//           file's uncompressed samples as stored (S8, S16BE, S24LE, S32LE)
//   seeks   flushing or not, in TIME or DEFAULT (sample frames), every one landing on the exact
//           sample (ACCURATE or not); segment seeks end with segment-done; rate 1.0 only
//   queries duration and position in TIME and DEFAULT, seeking, convert
//   metadata the anchors as a table of contents, the notice, codec and bit rate as tags
//
// Properties: `plugin` (the module to load; default: RUX_PLUGIN, else the one installed beside
// this plug-in) and `salvage` (damaged MPEG data decoded with silence in its place, as
// ruxtool import --salvage does, where it would otherwise be refused).
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_RUX_DEMUX (gst_rux_demux_get_type())
G_DECLARE_FINAL_TYPE(GstRuxDemux, gst_rux_demux, GST, RUX_DEMUX, GstElement)

G_END_DECLS
