/* What a player does with ruxdemux, checked against what ruxtool import gives:
 *
 *   rux_gst_check seek IN.rux FULL.raw   seeks (flushing, accurate, in sample frames and in time:
 *                                        the start, the middle, the last frames, past the end, a
 *                                        time between two frames) and compares each first buffer
 *                                        with the full decode FULL.raw (the import's samples,
 *                                        headerless); the queries; a seek at another rate
 *                                        refused; last, a segment seek and its segment-done
 *   rux_gst_check toc IN.rux             prints what the element tells besides the samples: the
 *                                        duration in frames, each table-of-contents entry as
 *                                        frames and title, the tags
 *   rux_gst_check refuse IN              plays IN through filesrc ! ruxdemux ! fakesink and
 *                                        prints the error it ends with; status 1 when it played
 *                                        to the end instead (gst-launch-1.0 at times waits on
 *                                        after an error in its preroll, whatever the element)
 *
 * Each check that fails prints one line naming it; the exit status is 1 when any failed. */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs ruxdemux in a real pipeline, one mode per run, and turns what it does into lines of text
   and an exit status. main picks the mode; the seek and toc modes fill a Player, which carries the
   pipeline, its sink and the sound's rate and frame size, and release it through closePlayer. A
   mismatch does not end the run: fail prints it and raises this counter, from which those two
   modes take their status at the end. The refuse mode needs no Player and sets its own status,
   since an error is the result it looks for. */
static int failures = 0;

/* Declared apart from its body to carry the attribute, which GCC does not accept after the
   parameter list of a definition. With it the compiler checks the arguments against the format
   string. */
static void fail(const char* what, ...) G_GNUC_PRINTF(1, 2);
/* Reports and counts, then returns: a caller that cannot go on after the failure has to return by
   itself. */
static void fail(const char* what, ...) {
    va_list args;
    va_start(args, what);
    fprintf(stderr, "rux_gst_check: ");
    vfprintf(stderr, what, args);
    fprintf(stderr, "\n");
    va_end(args);
    ++failures;
}

/* Waits for the pipeline to settle; FALSE (after a message) on an error or after 20 s. */
static gboolean settle(GstElement* pipeline, const char* after) {
    GstState state;
    /* Blocks while a state change is pending. A flushing seek makes the pipeline lose its state
       until the sink has a buffer or the end of the stream again, so this also waits for a seek's
       result. A timeout gives ASYNC and an error FAILURE; neither counts as settled. */
    if (gst_element_get_state(pipeline, &state, NULL, 20 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) return TRUE;
    fail("%s: the pipeline did not settle", after);
    return FALSE;
}

/* What one run shares between its checks. It starts zeroed, so that closePlayer can tell whether a
   pipeline was made; openPlayer fills the pipeline, sink, rate and bytesPerFrame, and runSeek the
   rest. */
typedef struct {
    GstElement* pipeline;
    /* A reference of its own, besides the one the pipeline holds; closePlayer gives it back. */
    GstElement* sink;
    guint8* full; /* the import's samples */
    gsize fullSize;
    gint rate;
    gint bytesPerFrame;
    /* The length of `full` in sample frames, set by runSeek; it stays 0 in the toc mode, which has
       no full decode. */
    guint64 frames;
} Player;

/* Leaves the pipeline prerolled in PAUSED, with rate and bytesPerFrame known. After FALSE the
   pipeline may still exist and run, so the caller has to call closePlayer either way. */
static gboolean openPlayer(Player* player, const char* rux, const char* sinkName) {
    /* sync=false keeps the sink from waiting on the clock, so samples come as fast as they are
       decoded; the name lets the sink be found again below. appsink hands its samples to the
       checks, fakesink drops them. */
    gchar* description =
        g_strdup_printf("filesrc location=\"%s\" ! ruxdemux ! %s name=sink sync=false", rux, sinkName);
    GError* error = NULL;
    player->pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (player->pipeline == NULL) {
        fail("cannot make the pipeline: %s", error ? error->message : "?");
        g_clear_error(&error);
        return FALSE;
    }
    player->sink = gst_bin_get_by_name(GST_BIN(player->pipeline), "sink");
    /* PAUSED is enough to bring the first buffer to the sink, and with it the caps read below,
       without playing on. */
    gst_element_set_state(player->pipeline, GST_STATE_PAUSED);
    if (!settle(player->pipeline, "prerolling")) return FALSE;
    GstPad* pad = gst_element_get_static_pad(player->sink, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    if (caps == NULL) {
        fail("no caps after preroll");
        return FALSE;
    }
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gint channels = 0;
    gst_structure_get_int(s, "rate", &player->rate);
    gst_structure_get_int(s, "channels", &channels);
    /* Two bytes a sample: stereo gives 4 bytes a frame. The seek mode therefore needs a sound
       delivered as 16-bit samples. */
    player->bytesPerFrame = 2 * channels;
    gst_caps_unref(caps);
    /* Later code divides by the frame size and scales times by the rate, so neither may be zero. */
    return player->rate > 0 && channels > 0;
}

/* Does nothing when no pipeline was made. The pipeline must reach NULL, which stops its streaming
   threads, before the last references go. */
static void closePlayer(Player* player) {
    if (player->pipeline == NULL) return;
    gst_element_set_state(player->pipeline, GST_STATE_NULL);
    gst_object_unref(player->sink);
    gst_object_unref(player->pipeline);
}

/* Rounds down as the element's timeOf does, so stamps can be compared for equality. At 44100 Hz
   frame 1 is at 22675 ns, not 22676. */
static GstClockTime timeOfFrame(const Player* player, guint64 frame) {
    return gst_util_uint64_scale_int(frame, GST_SECOND, player->rate);
}

/* A flushing, accurate seek to `position` (frames in DEFAULT, nanoseconds in TIME), then the first
 * buffer compared with the full decode from `expected`; past the end, no buffer but the end. */
static void checkSeek(Player* player, GstFormat format, gint64 position, guint64 expected, const char* what) {
    const char* in = format == GST_FORMAT_DEFAULT ? "in frames" : "in time";
    if (!gst_element_seek_simple(player->pipeline, format, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, position)) {
        fail("the seek to %s (%s) was refused", what, in);
        return;
    }
    /* Wait for the new preroll before pulling. */
    if (!settle(player->pipeline, what)) return;
    /* NULL means either the end of the stream or a timeout, so the case past the end also asks the
       sink whether it is at the end. */
    GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(player->sink), 10 * GST_SECOND);
    if (expected >= player->frames) {
        if (sample != NULL || !gst_app_sink_is_eos(GST_APP_SINK(player->sink)))
            fail("a seek past the end (%s, %s) gave samples, not the end of the stream", what, in);
        if (sample != NULL) gst_sample_unref(sample);
        return;
    }
    if (sample == NULL) {
        fail("no buffer after the seek to %s (%s)", what, in);
        return;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const gsize at = (gsize)expected * (gsize)player->bytesPerFrame;
    /* expected is below frames here, so the subtraction cannot wrap. A buffer running beyond the
       full decode is cut to what is left, and the size test below then reports it. */
    const gsize compared = MIN(map.size, player->fullSize - at);
    /* The tests run from the most telling to the least: a wrong frame is reported as such, rather
       than as a wrong stamp or as differing samples. */
    if (GST_BUFFER_OFFSET(buffer) != expected)
        fail("the seek to %s (%s) landed on frame %" G_GUINT64_FORMAT ", not %" G_GUINT64_FORMAT, what, in,
             GST_BUFFER_OFFSET(buffer), expected);
    else if (GST_BUFFER_PTS(buffer) != timeOfFrame(player, expected))
        fail("the first buffer after the seek to %s (%s) is stamped %" GST_TIME_FORMAT, what, in,
             GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
    else if (map.size == 0 || map.size % player->bytesPerFrame != 0 || compared != map.size ||
             memcmp(map.data, player->full + at, compared) != 0)
        fail("the first buffer after the seek to %s (%s) differs from the full decode at frame %" G_GUINT64_FORMAT,
             what, in, expected);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
    gint64 frame = -1;
    /* The position has to be past the frame landed on, not equal to it, once the first buffer is
       out. */
    if (!gst_element_query_position(player->pipeline, GST_FORMAT_DEFAULT, &frame) || frame <= (gint64)expected)
        fail("after the seek to %s (%s) the position in frames is %" G_GINT64_FORMAT, what, in, frame);
}

/* A segment seek of frames [from, to) played through: exactly those samples, then segment-done. */
static void checkSegmentSeek(Player* player, guint64 from, guint64 to) {
    if (!gst_element_seek(player->pipeline, 1.0, GST_FORMAT_DEFAULT,
                          GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET,
                          (gint64)from, GST_SEEK_TYPE_SET, (gint64)to)) {
        fail("the segment seek was refused");
        return;
    }
    /* In PAUSED the sink would hold on to its first buffer; the segment has to play for the rest
       to follow. */
    gst_element_set_state(player->pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(player->pipeline);
    GByteArray* got = g_byte_array_new();
    gboolean done = FALSE;
    /* Counts just the polls that gave no sample, 100 ms each, so the loop gives up after about 20
       s of waiting however long the samples themselves take. */
    for (int waited = 0; !done && waited < 200;) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(player->sink), 100 * GST_MSECOND);
        if (sample != NULL) {
            GstMapInfo map;
            gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
            g_byte_array_append(got, map.data, (guint)map.size);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            gst_sample_unref(sample);
            continue;
        }
        ++waited;
        /* Looked at without blocking, and just when no sample came. Messages of other kinds are
           dropped on the way. */
        GstMessage* message =
            gst_bus_pop_filtered(bus, GST_MESSAGE_SEGMENT_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
        if (message == NULL) continue;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_SEGMENT_DONE) {
            GstFormat format;
            gint64 position;
            gst_message_parse_segment_done(message, &format, &position);
            /* The seek was made in frames, so the message must answer in frames and name the
               segment's end. */
            if (format != GST_FORMAT_DEFAULT || position != (gint64)to)
                fail("segment-done at %" G_GINT64_FORMAT " in %s, not at frame %" G_GUINT64_FORMAT, position,
                     gst_format_get_name(format), to);
            done = TRUE;
        } else {
            fail("the segment seek ended in %s, not segment-done", GST_MESSAGE_TYPE_NAME(message));
            done = TRUE;
        }
        gst_message_unref(message);
    }
    /* The samples may still be on their way after the message. */
    for (GstSample* sample; (sample = gst_app_sink_try_pull_sample(GST_APP_SINK(player->sink), 200 * GST_MSECOND));) {
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
        g_byte_array_append(got, map.data, (guint)map.size);
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
    }
    /* `to` is exclusive: frames 1000 to 4000 in stereo are 3000 * 4 = 12000 bytes. The length is
       compared first, so that memcmp reads no further than what was received. */
    const gsize want = (gsize)(to - from) * (gsize)player->bytesPerFrame;
    if (!done)
        fail("no segment-done after the segment seek");
    else if (got->len != want || memcmp(got->data, player->full + from * player->bytesPerFrame, want) != 0)
        fail("the segment seek of frames %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT " gave %u bytes, not the %"
             G_GSIZE_FORMAT " of the full decode",
             from, to, got->len, want);
    g_byte_array_unref(got);
    gst_object_unref(bus);
}

static void checkQueries(Player* player) {
    gint64 frames = -1, time = -1;
    if (!gst_element_query_duration(player->pipeline, GST_FORMAT_DEFAULT, &frames) || frames != (gint64)player->frames)
        fail("the duration in frames is %" G_GINT64_FORMAT ", the full decode has %" G_GUINT64_FORMAT, frames,
             player->frames);
    if (!gst_element_query_duration(player->pipeline, GST_FORMAT_TIME, &time) ||
        time != (gint64)timeOfFrame(player, player->frames))
        fail("the duration in time is %" G_GINT64_FORMAT, time);
    /* The end of the seekable range must equal the duration just queried in the same format. */
    const GstFormat formats[] = {GST_FORMAT_TIME, GST_FORMAT_DEFAULT};
    for (int i = 0; i < 2; ++i) {
        GstQuery* query = gst_query_new_seeking(formats[i]);
        gboolean seekable = FALSE;
        gint64 end = -1;
        if (!gst_element_query(player->pipeline, query)) {
            fail("no answer to the seeking query in %s", gst_format_get_name(formats[i]));
        } else {
            gst_query_parse_seeking(query, NULL, &seekable, NULL, &end);
            if (!seekable || end != (formats[i] == GST_FORMAT_TIME ? time : frames))
                fail("the seeking query in %s: seekable %d up to %" G_GINT64_FORMAT, gst_format_get_name(formats[i]),
                     seekable, end);
        }
        gst_query_unref(query);
    }
    /* A pass here is a refusal: the seek has to return FALSE, as does the backward one below. */
    if (gst_element_seek(player->pipeline, 2.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                         GST_SEEK_TYPE_NONE, -1))
        fail("a seek at rate 2.0 was taken");
    if (gst_element_seek(player->pipeline, -1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                         GST_SEEK_TYPE_NONE, -1))
        fail("a seek backwards (rate -1.0) was taken");
}

static int runSeek(const char* rux, const char* raw) {
    Player player = {0};
    GError* error = NULL;
    if (!g_file_get_contents(raw, (gchar**)&player.full, &player.fullSize, &error)) {
        fail("%s: %s", raw, error->message);
        g_clear_error(&error);
        return 1;
    }
    if (openPlayer(&player, rux, "appsink")) {
        /* Taken from the import's size, not from the element, so that the duration check has an
           independent measure: 176400 bytes at 4 a frame are 44100 frames. */
        player.frames = player.fullSize / (gsize)player.bytesPerFrame;
        checkQueries(&player);
        const guint64 last = player.frames - 1;
        /* `what` names the place in failure lines. The 700 is subtracted from longer sounds only,
           since the unsigned count would wrap; shorter ones use frame 0. */
        const struct {
            const char* what;
            guint64 frame;
        } places[] = {{"the start", 0},
                      {"the middle", player.frames / 2},
                      {"inside the last MPEG frame", player.frames > 700 ? player.frames - 700 : 0},
                      {"the last frame", last},
                      {"past the end", player.frames + 1000}};
        /* Both formats must land on the same frame, the time being derived from it. */
        for (size_t i = 0; i < G_N_ELEMENTS(places); ++i) {
            checkSeek(&player, GST_FORMAT_DEFAULT, (gint64)places[i].frame, places[i].frame, places[i].what);
            checkSeek(&player, GST_FORMAT_TIME, (gint64)timeOfFrame(&player, places[i].frame), places[i].frame,
                      places[i].what);
        }
        /* A time between two frames lands on the first frame at or after it. */
        checkSeek(&player, GST_FORMAT_TIME, (gint64)timeOfFrame(&player, player.frames / 3) + 1,
                  player.frames / 3 + 1, "a time just after a frame");
        /* Up to 3000 frames from the first quarter: 11025 to 14025 of 44100, but 500 to 2000 of
           2000. It has to come last, as it leaves the pipeline playing while checkSeek relies on a
           preroll in PAUSED. */
        checkSegmentSeek(&player, player.frames / 4, player.frames / 4 + 3000 < player.frames ? player.frames / 4 + 3000
                                                                                                 : player.frames);
    }
    closePlayer(&player);
    g_free(player.full);
    return failures == 0 ? 0 : 1;
}

static void printTags(const GstTagList* tags) {
    gchar* text = NULL;
    guint bitrate = 0;
    if (gst_tag_list_get_string(tags, GST_TAG_COMMENT, &text)) printf("comment %s\n", text);
    g_free(text);
    /* A tag that is missing leaves text as it was; without the reset, a list with a comment but no
       codec would free the comment twice. */
    text = NULL;
    if (gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &text)) printf("codec %s\n", text);
    g_free(text);
    if (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate)) printf("bitrate %u\n", bitrate);
}

static int runToc(const char* rux) {
    Player player = {0};
    if (!openPlayer(&player, rux, "fakesink")) {
        closePlayer(&player);
        return 1;
    }
    gint64 frames = -1;
    gst_element_query_duration(player.pipeline, GST_FORMAT_DEFAULT, &frames);
    printf("duration %" G_GINT64_FORMAT "\n", frames);
    GstBus* bus = gst_element_get_bus(player.pipeline);
    /* Returns at once when the bus has no such message left, so this prints what was posted up to
       the preroll and does not wait for more. */
    for (GstMessage* message; (message = gst_bus_pop_filtered(bus, GST_MESSAGE_TOC | GST_MESSAGE_TAG));) {
        /* The sink posts the table of contents it received as well: the element's own is shown. */
        GstElementFactory* from = GST_IS_ELEMENT(GST_MESSAGE_SRC(message))
                                      ? gst_element_get_factory(GST_ELEMENT(GST_MESSAGE_SRC(message)))
                                      : NULL;
        /* Applied to the table of contents alone; tags are printed whichever element posted them. */
        const gboolean fromDemux = from != NULL && strcmp(GST_OBJECT_NAME(from), "ruxdemux") == 0;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_TOC && fromDemux) {
            GstToc* toc = NULL;
            gst_message_parse_toc(message, &toc, NULL);
            for (GList* entry = gst_toc_get_entries(toc); entry != NULL; entry = entry->next) {
                gint64 start = -1, stop = -1;
                gchar* title = NULL;
                gst_toc_entry_get_start_stop_times(entry->data, &start, &stop);
                /* The list still belongs to the entry and is not released here, unlike the title,
                   which is a copy. */
                GstTagList* tags = gst_toc_entry_get_tags(entry->data);
                if (tags != NULL) gst_tag_list_get_string(tags, GST_TAG_TITLE, &title);
                /* Rounds up to undo the rounding down in the entry's times: 22675 ns at 44100 Hz
                   gives frame 1 again, where rounding down would give 0. An entry without a title
                   prints an empty one. */
                printf("anchor %" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT " %s\n",
                       gst_util_uint64_scale_int_ceil((guint64)start, player.rate, GST_SECOND),
                       gst_util_uint64_scale_int_ceil((guint64)stop, player.rate, GST_SECOND), title ? title : "");
                g_free(title);
            }
            gst_toc_unref(toc);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_TAG) {
            GstTagList* tags = NULL;
            gst_message_parse_tag(message, &tags);
            printTags(tags);
            gst_tag_list_unref(tags);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    closePlayer(&player);
    return failures == 0 ? 0 : 1;
}

/* Status 0 means that an error came, 1 that the file played to its end or nothing came in time, 2
   that no pipeline could be made. It waits on the bus rather than on the state, so an error during
   preroll is caught too. */
static int runRefuse(const char* path) {
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! ruxdemux ! fakesink", path);
    GstElement* pipeline = gst_parse_launch(description, NULL);
    g_free(description);
    if (pipeline == NULL) return 2;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    int status = 1;
    if (message == NULL) {
        fail("%s: neither an error nor the end after 60 s", path);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = NULL;
        gst_message_parse_error(message, &error, NULL);
        /* Goes to standard output, apart from the lines of fail, so a caller can compare the text. */
        printf("%s\n", error->message);
        g_clear_error(&error);
        status = 0;
    }
    if (message != NULL) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return status;
}

int main(int argc, char** argv) {
    /* Takes GStreamer's own options out of argv, so the argument counts below must be tested after
       it. */
    gst_init(&argc, &argv);
    /* Stays 2 when the arguments fit no mode. */
    int status = 2;
    if (argc == 4 && strcmp(argv[1], "seek") == 0)
        status = runSeek(argv[2], argv[3]);
    else if (argc == 3 && strcmp(argv[1], "toc") == 0)
        status = runToc(argv[2]);
    else if (argc == 3 && strcmp(argv[1], "refuse") == 0)
        status = runRefuse(argv[2]);
    else
        fprintf(stderr, "usage: rux_gst_check seek IN.rux FULL.raw | toc IN.rux | refuse IN\n");
    gst_deinit();
    return status;
}
