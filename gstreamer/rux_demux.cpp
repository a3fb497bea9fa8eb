// ruxdemux (see rux_demux.h). The map of this file:
//   DemuxState           what the element knows and where its output stands
//   input                the sink pad: pull mode (a PadStream per read) or push mode (the bytes
//                        gathered to the end of the stream, then read from memory)
//   the loop             the sink pad's task: a look at the file once, then one decode of the
//                        segment's span per run, pushed as it comes; it pauses at the span's end.
//                        The source pad is added at the first decode, once the sound is known
//   seeking              a seek stops the decode (by a flush, or by its stop flag), moves the
//                        segment and starts the loop again on the new span
//   queries, properties, the element's class
#include "gstreamer/rux_demux.h"

#include <atomic>
#include <memory>
#include <string>

#include "gstreamer/module_location.h"
#include "gstreamer/pad_stream.h"
#include "gstreamer/rux_decoding.h"
#include "gstreamer/rux_metadata.h"

GST_DEBUG_CATEGORY_STATIC(rux_demux_debug);
#define GST_CAT_DEFAULT rux_demux_debug

namespace {

using ruxgst::frameAt;
using ruxgst::timeOf;

// What the element knows and where its output stands. The fields that queries and seeks read from
// the application's thread (looked, rate, frameCount, segment, nextFrame, pushedWhole) change
// under the object's lock; the rest belongs to the streaming thread, or to a seek that holds the
// sink pad's stream lock (the task's).
struct DemuxState {
    // The properties, under the object's lock.
    std::string moduleNamed;  // `plugin`
    bool salvage = false;
    std::unique_ptr<ruxgst::RuxDecoding> decoding;  // loaded from NULL to READY

    // The input.
    bool pullMode = false;
    uint64_t inputLength = 0;   // bytes, in pull mode
    vorahost::SharedBytes pushed;  // push mode: what came so far
    bool pushedWhole = false;   // push mode: the stream ended, so the file can be read
    std::string inputName;      // for messages: the file's path, else the upstream URI

    // The file.
    bool looked = false;
    ruxgst::RuxLook look;
    int32_t rate = 0;  // the header's, then the delivered frames' own
    uint64_t frameCount = 0;

    // The output.
    GstSegment segment;        // TIME
    uint64_t nextFrame = 0;    // the first frame of the next buffer
    bool needSegment = true;
    bool needMetadata = true;  // tags, table of contents, notes
    bool discont = true;
    GstCaps* caps = nullptr;
    guint32 seqnum = GST_SEQNUM_INVALID;  // of the seek that set the segment
    GstFormat seekFormat = GST_FORMAT_TIME;
    bool segmentSeek = false;
    GstFlowReturn flow = GST_FLOW_OK;
    // Ends the decode at its next read or delivery: a seek that does not flush, or the element
    // stopping.
    std::atomic<bool> stop{false};

    void resetOutput() {
        looked = false;
        rate = 0;
        frameCount = 0;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        nextFrame = 0;
        needSegment = needMetadata = discont = true;
        gst_caps_replace(&caps, nullptr);
        seqnum = GST_SEQNUM_INVALID;
        segmentSeek = false;
        pushed.reset();
        pushedWhole = false;
    }
};

}  // namespace

struct _GstRuxDemux {
    GstElement parent;
    GstPad* sinkPad;
    GstPad* srcPad;
    DemuxState* state;
};

G_DEFINE_TYPE(GstRuxDemux, gst_rux_demux, GST_TYPE_ELEMENT)

namespace {

enum { kPropertyPlugin = 1, kPropertySalvage };

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rux"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S8, S16BE, S24LE, S32LE }, layout = (string) interleaved, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]"));

void rux_demux_loop(GstRuxDemux* demux);

// "NAME: WHY" as an error on the bus, in ruxtool's words; once the stream has begun downstream,
// its end follows (before, there is no stream for it to end).
void postFailure(GstRuxDemux* demux, const std::string& why) {
    DemuxState& s = *demux->state;
    GST_ELEMENT_ERROR(demux, STREAM, DEMUX, ("%s: %s", s.inputName.c_str(), why.c_str()),
                      ("read through the RUX plug-in module %s", s.decoding ? s.decoding->modulePath().c_str() : "(none)"));
    if (demux->srcPad != nullptr) gst_pad_push_event(demux->srcPad, gst_event_new_eos());
}

// The file's path as upstream names it, else its URI, else "the input".
std::string nameOfInput(GstRuxDemux* demux) {
    std::string name = "the input";
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(demux->sinkPad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri != nullptr) {
            gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
            name = path != nullptr ? path : uri;
            g_free(path);
            g_free(uri);
        }
    }
    gst_query_unref(query);
    return name;
}

// A new medium over the input for each read through the plug-in.
ruxgst::MediumMaker mediumOf(GstRuxDemux* demux) {
    DemuxState* s = demux->state;
    if (!s->pullMode) return [s] { return vorahost::MediaObject::memory(s->pushed); };
    GstPad* pad = demux->sinkPad;
    return [s, pad] {
        return vorahost::MediaObject::stream(vorahost::makeHostObject<ruxgst::PadStream>(pad, s->inputLength, &s->stop));
    };
}

// ---------------------------------------------------------------------------------------------
// The loop

// The first look at the file: its format and anchors, through the plug-in.
bool prepare(GstRuxDemux* demux) {
    DemuxState& s = *demux->state;
    s.inputName = nameOfInput(demux);
    ruxgst::RuxLook look;
    std::string why;
    if (!s.decoding->look(mediumOf(demux), &look, &why)) {
        if (!s.stop.load()) postFailure(demux, why);
        return false;
    }
    GST_OBJECT_LOCK(demux);
    s.look = look;
    s.looked = true;
    s.rate = look.format.frameRate;
    s.frameCount = look.frameCount();
    s.segment.duration = timeOf(s.frameCount, s.rate);
    GST_OBJECT_UNLOCK(demux);
    gst_element_post_message(GST_ELEMENT(demux), gst_message_new_duration_changed(GST_OBJECT(demux)));
    return true;
}

GstCaps* capsOf(const ruxgst::DeliveredSound& sound) {
    const char* format = "S16LE";
    switch (sound.layout.bytes) {
    case 1: format = "S8"; break;
    case 2: format = sound.layout.bigEndian ? "S16BE" : "S16LE"; break;
    case 3: format = "S24LE"; break;
    case 4: format = "S32LE"; break;
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format, "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, sound.frameRate, "channels", G_TYPE_INT,
                                        sound.channels, nullptr);
    // More than two channels come in the file's order, which names no positions.
    if (sound.channels > 2) gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, guint64{0}, nullptr);
    return caps;
}

void pushEvent(GstRuxDemux* demux, GstEvent* event) {
    if (demux->state->seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(event, demux->state->seqnum);
    gst_pad_push_event(demux->srcPad, event);
}

gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query);
gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event);

// The source pad, once the sound is known (so that decodebin plugs what follows it by its caps,
// and nothing is pushed before it is linked): its stream begun, and no more pads to come.
void addSourcePad(GstRuxDemux* demux, GstCaps* caps) {
    GstPad* pad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_set_query_function(pad, srcQuery);
    gst_pad_set_event_function(pad, srcEvent);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);
    gchar* id = gst_pad_create_stream_id(pad, GST_ELEMENT(demux), nullptr);
    GstEvent* start = gst_event_new_stream_start(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    g_free(id);
    gst_pad_push_event(pad, start);
    gst_pad_push_event(pad, gst_event_new_caps(caps));
    gst_caps_replace(&demux->state->caps, caps);
    GST_OBJECT_LOCK(demux);
    demux->srcPad = pad;
    GST_OBJECT_UNLOCK(demux);
    gst_element_add_pad(GST_ELEMENT(demux), pad);
    gst_element_no_more_pads(GST_ELEMENT(demux));
}

// What goes downstream before the samples of a decode: the stream's start, its caps, the segment,
// and once the tags, the table of contents and the notes.
bool announce(GstRuxDemux* demux, const ruxgst::DeliveredSound& sound) {
    DemuxState& s = *demux->state;
    GstCaps* caps = capsOf(sound);
    if (demux->srcPad == nullptr) addSourcePad(demux, caps);
    if (s.caps == nullptr || !gst_caps_is_equal(caps, s.caps)) {
        gst_caps_replace(&s.caps, caps);
        gst_pad_push_event(demux->srcPad, gst_event_new_caps(caps));
    }
    gst_caps_unref(caps);
    if (sound.frameRate != s.rate) {  // the frames' own rate, where the header says another
        GST_OBJECT_LOCK(demux);
        s.rate = sound.frameRate;
        s.segment.duration = timeOf(s.frameCount, s.rate);
        GST_OBJECT_UNLOCK(demux);
        gst_element_post_message(GST_ELEMENT(demux), gst_message_new_duration_changed(GST_OBJECT(demux)));
    }
    if (s.needSegment) {
        GST_OBJECT_LOCK(demux);
        GstEvent* segment = gst_event_new_segment(&s.segment);
        GST_OBJECT_UNLOCK(demux);
        pushEvent(demux, segment);
        s.needSegment = false;
    }
    if (s.needMetadata) {
        if (GstToc* toc = ruxgst::anchorToc(s.look, s.rate)) {
            gst_element_post_message(GST_ELEMENT(demux), gst_message_new_toc(GST_OBJECT(demux), toc, FALSE));
            gst_pad_push_event(demux->srcPad, gst_event_new_toc(toc, FALSE));
            gst_toc_unref(toc);
        }
        gst_pad_push_event(demux->srcPad, gst_event_new_tag(ruxgst::streamTags(s.look, sound)));
        for (const std::string& note : sound.notes)
            GST_ELEMENT_WARNING(demux, STREAM, DEMUX, ("%s: %s", s.inputName.c_str(), note.c_str()), (nullptr));
        s.needMetadata = false;
    }
    return !s.stop.load();
}

// One buffer of whole sample frames, stamped with its frames and times.
bool pushSamples(GstRuxDemux* demux, const ruxgst::DeliveredSound& sound, const uint8_t* bytes, uint32_t count) {
    DemuxState& s = *demux->state;
    const uint64_t first = s.nextFrame;
    const uint64_t end = first + count / sound.bytesPerFrame;
    GstBuffer* buffer = gst_buffer_new_memdup(bytes, count);
    GST_BUFFER_PTS(buffer) = timeOf(first, s.rate);
    GST_BUFFER_DURATION(buffer) = timeOf(end, s.rate) - timeOf(first, s.rate);
    GST_BUFFER_OFFSET(buffer) = first;
    GST_BUFFER_OFFSET_END(buffer) = end;
    if (s.discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        s.discont = false;
    }
    GST_OBJECT_LOCK(demux);
    s.nextFrame = end;
    s.segment.position = timeOf(end, s.rate);
    GST_OBJECT_UNLOCK(demux);
    s.flow = gst_pad_push(demux->srcPad, buffer);
    return s.flow == GST_FLOW_OK && !s.stop.load();
}

// The span is out: a segment seek's ends with segment-done, any other with the end of the stream.
void finishSpan(GstRuxDemux* demux) {
    DemuxState& s = *demux->state;
    if (!s.segmentSeek) {
        pushEvent(demux, gst_event_new_eos());
        return;
    }
    GST_OBJECT_LOCK(demux);
    const gint64 position = s.seekFormat == GST_FORMAT_DEFAULT ? static_cast<gint64>(s.nextFrame)
                                                               : static_cast<gint64>(s.segment.position);
    GST_OBJECT_UNLOCK(demux);
    GstMessage* done = gst_message_new_segment_done(GST_OBJECT(demux), s.seekFormat, position);
    if (s.seqnum != GST_SEQNUM_INVALID) gst_message_set_seqnum(done, s.seqnum);
    gst_element_post_message(GST_ELEMENT(demux), done);
    pushEvent(demux, gst_event_new_segment_done(s.seekFormat, position));
}

// The frames [first, end) that the segment asks for now.
void spanOfSegment(const DemuxState& s, uint64_t* first, uint64_t* end) {
    *end = s.segment.stop == GST_CLOCK_TIME_NONE ? s.frameCount : std::min(s.frameCount, frameAt(s.segment.stop, s.rate));
    *first = std::min(s.nextFrame, *end);
}

void rux_demux_loop(GstRuxDemux* demux) {
    DemuxState& s = *demux->state;
    if (!s.looked && !prepare(demux)) {
        gst_pad_pause_task(demux->sinkPad);
        return;
    }
    uint64_t first = 0, end = 0;
    GST_OBJECT_LOCK(demux);
    spanOfSegment(s, &first, &end);
    const bool salvage = s.salvage;
    GST_OBJECT_UNLOCK(demux);
    s.flow = GST_FLOW_OK;
    ruxgst::DeliveredSound delivered;
    std::string why;
    const ruxgst::DecodeEnding ending = s.decoding->decode(
        mediumOf(demux), s.look, first, end, salvage,
        [&](const ruxgst::DeliveredSound& sound) {
            delivered = sound;
            return announce(demux, sound);
        },
        [&](const uint8_t* bytes, uint32_t count) { return pushSamples(demux, delivered, bytes, count); }, &why);
    gst_pad_pause_task(demux->sinkPad);
    // A decode that a seek or the element's stop cut short says nothing.
    const bool interrupted = s.stop.load() || (demux->srcPad != nullptr && GST_PAD_IS_FLUSHING(demux->srcPad)) ||
                             GST_PAD_IS_FLUSHING(demux->sinkPad);
    GST_DEBUG_OBJECT(demux, "frames %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT ": %s, flow %s%s", first, end,
                     ending == ruxgst::DecodeEnding::Done ? "done" : ending == ruxgst::DecodeEnding::Failed ? why.c_str() : "stopped",
                     gst_flow_get_name(s.flow), interrupted ? ", interrupted" : "");
    switch (ending) {
    case ruxgst::DecodeEnding::Done: finishSpan(demux); return;
    case ruxgst::DecodeEnding::Failed:
        if (!interrupted) postFailure(demux, why);
        return;
    case ruxgst::DecodeEnding::Stopped:
        if (interrupted || s.flow == GST_FLOW_FLUSHING || s.flow == GST_FLOW_OK) return;
        if (s.flow == GST_FLOW_EOS) {
            pushEvent(demux, gst_event_new_eos());
        } else {
            GST_ELEMENT_FLOW_ERROR(demux, s.flow);
            pushEvent(demux, gst_event_new_eos());
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Seeking

// A seek position in frames as a time; a position from the end counted from the sound's end.
gint64 seekTime(GstFormat format, GstSeekType* type, gint64 value, const DemuxState& s) {
    if (*type == GST_SEEK_TYPE_NONE || value == -1 || format == GST_FORMAT_TIME) return value;
    gint64 frame = value;
    if (*type == GST_SEEK_TYPE_END) {
        frame = static_cast<gint64>(s.frameCount) + value;
        *type = GST_SEEK_TYPE_SET;
    }
    frame = CLAMP(frame, 0, static_cast<gint64>(s.frameCount));
    return static_cast<gint64>(timeOf(static_cast<uint64_t>(frame), s.rate));
}

gboolean handleSeek(GstRuxDemux* demux, GstEvent* event) {
    DemuxState& s = *demux->state;
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (rate != 1.0) {
        GST_WARNING_OBJECT(demux, "refusing a seek at rate %g: ruxdemux plays at rate 1.0 only", rate);
        return FALSE;
    }
    if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) {
        GST_WARNING_OBJECT(demux, "refusing a seek in %s: ruxdemux seeks in time or sample frames", gst_format_get_name(format));
        return FALSE;
    }
    GST_OBJECT_LOCK(demux);
    const bool seekable = s.looked && (s.pullMode || s.pushedWhole);
    start = seekTime(format, &startType, start, s);
    stop = seekTime(format, &stopType, stop, s);
    GST_OBJECT_UNLOCK(demux);
    if (!seekable) {
        GST_WARNING_OBJECT(demux, "refusing a seek before the file is known (from a pipe, before its end)");
        return FALSE;
    }
    const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (flush) {
        GstEvent* flushStart = gst_event_new_flush_start();
        gst_event_set_seqnum(flushStart, seqnum);
        gst_pad_push_event(demux->srcPad, flushStart);
    } else {
        s.stop = true;
    }
    gst_pad_pause_task(demux->sinkPad);
    GST_PAD_STREAM_LOCK(demux->sinkPad);
    s.stop = false;
    GST_OBJECT_LOCK(demux);
    gboolean update = FALSE;
    gst_segment_do_seek(&s.segment, rate, GST_FORMAT_TIME, flags, startType, start, stopType, stop, &update);
    const GstClockTime duration = timeOf(s.frameCount, s.rate);
    if (s.segment.position > duration) s.segment.position = duration;
    if (s.segment.start > duration) s.segment.start = s.segment.time = duration;
    s.nextFrame = std::min(s.frameCount, frameAt(s.segment.position, s.rate));
    const gint64 startedAt = format == GST_FORMAT_DEFAULT ? static_cast<gint64>(s.nextFrame) : static_cast<gint64>(s.segment.position);
    GST_OBJECT_UNLOCK(demux);
    s.seekFormat = format;
    s.segmentSeek = (flags & GST_SEEK_FLAG_SEGMENT) != 0;
    s.seqnum = seqnum;
    s.needSegment = true;
    s.discont = true;
    if (flush) {
        GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flushStop, seqnum);
        gst_pad_push_event(demux->srcPad, flushStop);
    }
    if (s.segmentSeek) {
        GstMessage* started = gst_message_new_segment_start(GST_OBJECT(demux), format, startedAt);
        gst_message_set_seqnum(started, seqnum);
        gst_element_post_message(GST_ELEMENT(demux), started);
    }
    gst_pad_start_task(demux->sinkPad, reinterpret_cast<GstTaskFunction>(rux_demux_loop), demux, nullptr);
    GST_PAD_STREAM_UNLOCK(demux->sinkPad);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Queries

// A length or position in frames, in `format`; false for a format this element does not count in.
bool inFormat(GstFormat format, uint64_t frames, int32_t rate, gint64* value) {
    if (format == GST_FORMAT_DEFAULT) *value = static_cast<gint64>(frames);
    else if (format == GST_FORMAT_TIME) *value = static_cast<gint64>(timeOf(frames, rate));
    else return false;
    return true;
}

gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstRuxDemux* demux = GST_RUX_DEMUX(parent);
    DemuxState& s = *demux->state;
    GST_OBJECT_LOCK(demux);
    const bool looked = s.looked;
    const uint64_t frames = s.frameCount;
    const int32_t rate = s.rate;
    const uint64_t next = s.nextFrame;
    const bool seekable = s.pullMode || s.pushedWhole;
    GST_OBJECT_UNLOCK(demux);
    gint64 value = 0;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (!looked || !inFormat(format, frames, rate, &value)) return FALSE;
        gst_query_set_duration(query, format, value);
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (!looked || !inFormat(format, next, rate, &value)) return FALSE;
        gst_query_set_position(query, format, value);
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (!looked || !inFormat(format, frames, rate, &value)) return FALSE;
        gst_query_set_seeking(query, format, seekable, 0, value);
        return TRUE;
    }
    case GST_QUERY_CONVERT: {
        GstFormat from, to;
        gint64 in = 0;
        gst_query_parse_convert(query, &from, &in, &to, nullptr);
        if (!looked || rate <= 0 || in < 0) return FALSE;
        uint64_t frame = 0;
        if (from == GST_FORMAT_DEFAULT) frame = static_cast<uint64_t>(in);
        else if (from == GST_FORMAT_TIME) frame = frameAt(static_cast<GstClockTime>(in), rate);
        else return FALSE;
        if (!inFormat(to, frame, rate, &value)) return FALSE;
        gst_query_set_convert(query, from, in, to, value);
        return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
    }
}

gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return gst_pad_event_default(pad, parent, event);
    const gboolean done = handleSeek(GST_RUX_DEMUX(parent), event);
    gst_event_unref(event);
    return done;
}

// ---------------------------------------------------------------------------------------------
// The input

gboolean sinkActivate(GstPad* pad, GstObject* parent) {
    GstQuery* query = gst_query_new_scheduling();
    bool pull = false;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    GST_DEBUG_OBJECT(parent, "activating in %s mode", pull ? "pull" : "push");
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean sinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    GstRuxDemux* demux = GST_RUX_DEMUX(parent);
    DemuxState& s = *demux->state;
    if (!active) {
        s.stop = true;
        return gst_pad_stop_task(pad);
    }
    s.stop = false;
    s.pullMode = mode == GST_PAD_MODE_PULL;
    if (!s.pullMode) {
        s.pushed = std::make_shared<std::vector<uint8_t>>();
        return TRUE;
    }
    gint64 length = -1;
    if (!gst_pad_peer_query_duration(pad, GST_FORMAT_BYTES, &length) || length < 0) {
        GST_ELEMENT_ERROR(demux, STREAM, DEMUX, ("the input's length is not known"), (nullptr));
        return FALSE;
    }
    s.inputLength = static_cast<uint64_t>(length);
    return gst_pad_start_task(pad, reinterpret_cast<GstTaskFunction>(rux_demux_loop), demux, nullptr);
}

// Push mode: a RUX file is read at random, so the stream is gathered to its end first.
GstFlowReturn sinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstRuxDemux* demux = GST_RUX_DEMUX(parent);
    DemuxState& s = *demux->state;
    if (s.pushedWhole) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(demux, STREAM, DEMUX, ("the input's data cannot be read"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const bool fits = s.pushed->size() + map.size <= UINT32_MAX;
    if (fits) s.pushed->insert(s.pushed->end(), map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (!fits) {
        GST_ELEMENT_ERROR(demux, STREAM, DEMUX, ("%s: more than 4 GiB, which no RUX file holds", nameOfInput(demux).c_str()),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstRuxDemux* demux = GST_RUX_DEMUX(parent);
    DemuxState& s = *demux->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        gst_event_unref(event);
        if (s.pullMode || s.pushedWhole) return TRUE;
        GST_OBJECT_LOCK(demux);
        s.pushedWhole = true;
        GST_OBJECT_UNLOCK(demux);
        GST_DEBUG_OBJECT(demux, "the whole input came: %zu bytes", s.pushed->size());
        return gst_pad_start_task(pad, reinterpret_cast<GstTaskFunction>(rux_demux_loop), demux, nullptr);
    case GST_EVENT_FLUSH_STOP:
        // Upstream starts over: what came before goes.
        if (!s.pullMode && !s.pushedWhole) s.pushed->clear();
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_FLUSH_START:
        // The element makes its own stream, caps and segment from the file.
        gst_event_unref(event);
        return TRUE;
    default: return gst_pad_event_default(pad, parent, event);
    }
}

// ---------------------------------------------------------------------------------------------
// The element

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    GstRuxDemux* demux = GST_RUX_DEMUX(element);
    DemuxState& s = *demux->state;
    switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY: {
        GST_OBJECT_LOCK(demux);
        const std::string path = ruxgst::modulePath(s.moduleNamed);
        GST_OBJECT_UNLOCK(demux);
        std::string why;
        s.decoding = ruxgst::RuxDecoding::open(path, &why);
        if (!s.decoding) {
            GST_ELEMENT_ERROR(demux, LIBRARY, INIT, ("%s", why.c_str()),
                              ("the RUX plug-in module: the element's plugin property or RUX_PLUGIN names another"));
            return GST_STATE_CHANGE_FAILURE;
        }
        GST_INFO_OBJECT(demux, "loaded the RUX plug-in module %s", path.c_str());
        break;
    }
    case GST_STATE_CHANGE_READY_TO_PAUSED:
        GST_OBJECT_LOCK(demux);
        s.resetOutput();
        GST_OBJECT_UNLOCK(demux);
        break;
    default: break;
    }
    const GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_rux_demux_parent_class)->change_state(element, transition);
    switch (transition) {
    case GST_STATE_CHANGE_PAUSED_TO_READY: {
        GST_OBJECT_LOCK(demux);
        s.resetOutput();
        GstPad* pad = demux->srcPad;
        demux->srcPad = nullptr;
        GST_OBJECT_UNLOCK(demux);
        if (pad != nullptr) gst_element_remove_pad(element, pad);
        break;
    }
    case GST_STATE_CHANGE_READY_TO_NULL: s.decoding.reset(); break;
    default: break;
    }
    return result;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    GstRuxDemux* demux = GST_RUX_DEMUX(object);
    GST_OBJECT_LOCK(demux);
    switch (id) {
    case kPropertyPlugin: {
        const gchar* path = g_value_get_string(value);
        demux->state->moduleNamed = path != nullptr ? path : "";
        break;
    }
    case kPropertySalvage: demux->state->salvage = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(demux);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    GstRuxDemux* demux = GST_RUX_DEMUX(object);
    GST_OBJECT_LOCK(demux);
    switch (id) {
    case kPropertyPlugin:
        g_value_set_string(value, demux->state->moduleNamed.empty() ? nullptr : demux->state->moduleNamed.c_str());
        break;
    case kPropertySalvage: g_value_set_boolean(value, demux->state->salvage); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(demux);
}

void finalize(GObject* object) {
    GstRuxDemux* demux = GST_RUX_DEMUX(object);
    gst_caps_replace(&demux->state->caps, nullptr);
    delete demux->state;
    G_OBJECT_CLASS(gst_rux_demux_parent_class)->finalize(object);
}

}  // namespace

static void gst_rux_demux_class_init(GstRuxDemuxClass* klass) {
    GST_DEBUG_CATEGORY_INIT(rux_demux_debug, "ruxdemux", 0, "RUX demuxer");
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    g_object_class_install_property(
        objectClass, kPropertyPlugin,
        g_param_spec_string("plugin", "RUX plug-in module",
                            "The RUX plug-in module to load (default: $RUX_PLUGIN, else the one installed beside this "
                            "GStreamer plug-in)",
                            nullptr, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, kPropertySalvage,
        g_param_spec_boolean("salvage", "Salvage",
                             "Decode damaged or short MPEG data with silence where it fails (as ruxtool import "
                             "--salvage), where it is otherwise refused",
                             FALSE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    elementClass->change_state = changeState;
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "RUX demuxer", "Codec/Demuxer/Audio",
                                          "Plays RUX files through the RUX plug-in module, sample for sample as "
                                          "ruxtool import decodes them",
                                          "The RUX project");
}

static void gst_rux_demux_init(GstRuxDemux* demux) {
    demux->state = new DemuxState;
    gst_segment_init(&demux->state->segment, GST_FORMAT_TIME);
    demux->sinkPad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_activate_function(demux->sinkPad, sinkActivate);
    gst_pad_set_activatemode_function(demux->sinkPad, sinkActivateMode);
    gst_pad_set_chain_function(demux->sinkPad, sinkChain);
    gst_pad_set_event_function(demux->sinkPad, sinkEvent);
    gst_element_add_pad(GST_ELEMENT(demux), demux->sinkPad);
    demux->srcPad = nullptr;  // added once the file's sound is known
}
