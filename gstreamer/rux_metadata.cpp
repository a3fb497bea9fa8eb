#include "gstreamer/rux_metadata.h"

#include <gst/tag/tag.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ruxgst {

GstClockTime timeOf(uint64_t frame, int32_t rate) {
    return gst_util_uint64_scale_int(frame, GST_SECOND, std::max(rate, 1));
}

uint64_t frameAt(GstClockTime time, int32_t rate) {
    return gst_util_uint64_scale_int_ceil(time, std::max(rate, 1), GST_SECOND);
}

GstToc* anchorToc(const RuxLook& look, int32_t rate) {
    if (look.anchors.empty()) return nullptr;
    // The file keeps its anchors in the order they were written; a table of contents runs in time.
    // Each at its time at the sound's rate, which the header may misstate.
    std::vector<std::pair<uint64_t, std::string>> anchors;
    const auto headerRate = static_cast<uint32_t>(std::max(look.format.frameRate, 0));
    for (const vorahost::ReceivedAnchor& anchor : look.anchors)
        anchors.emplace_back(vorahost::anchorFrameAt(anchor.frameStart, headerRate, static_cast<uint32_t>(rate)), anchor.label);
    std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint64_t end = std::max<uint64_t>(look.frameCount(), anchors.back().first);
    GstToc* toc = gst_toc_new(GST_TOC_SCOPE_GLOBAL);
    for (size_t i = 0; i < anchors.size(); ++i) {
        const uint64_t stop = i + 1 < anchors.size() ? anchors[i + 1].first : end;
        const std::string uid = "anchor-" + std::to_string(i + 1);
        GstTocEntry* entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_CHAPTER, uid.c_str());
        gst_toc_entry_set_start_stop_times(entry, static_cast<gint64>(timeOf(anchors[i].first, rate)),
                                           static_cast<gint64>(timeOf(stop, rate)));
        GstTagList* tags = gst_tag_list_new_empty();
        // Labels are bytes as the exporter stored them; a tag holds UTF-8 only.
        if (g_utf8_validate(anchors[i].second.c_str(), -1, nullptr))
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, anchors[i].second.c_str(), nullptr);
        gst_toc_entry_set_tags(entry, tags);
        gst_toc_append_entry(toc, entry);
    }
    return toc;
}

GstTagList* streamTags(const RuxLook& look, const DeliveredSound& sound) {
    GstTagList* tags = gst_tag_list_new(GST_TAG_CONTAINER_FORMAT, "RUX", nullptr);
    const std::string notice(look.header.notice, strnlen(look.header.notice, sizeof look.header.notice));
    if (!notice.empty() && g_utf8_validate(notice.c_str(), -1, nullptr))
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, notice.c_str(), nullptr);
    const std::string codec = sound.codec.empty()
                                  ? "Uncompressed " + std::to_string(sound.layout.bytes * 8) + "-bit PCM audio"
                                  : sound.codec;
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec.c_str(), nullptr);
    // The header's bit rate: the encoder's for MPEG data, the samples' own otherwise.
    if (look.header.bitRate > 0)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_BITRATE, static_cast<guint>(look.header.bitRate), nullptr);
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
    return tags;
}

}  // namespace ruxgst
