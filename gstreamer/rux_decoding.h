// A RUX file read through the RUX plug-in module on the reference host, the way `ruxtool import`
// reads it, for the GStreamer element: a look at the format and anchors first, then the sound of
// any span of sample frames, sample-exact, as many times as the player seeks. Nothing here knows
// GStreamer; the medium (a stream over the element's sink pad, or the bytes a pipe gave) is the
// caller's.
//
//   RuxDecoding::open    loads the module (dlopen, its five exports) and registers its classes
//   look                 the reader's format record and anchors, and the header as the file holds it
//   decode               frames [from, to) through the reader's decompressed delivery: MPEG data
//                        judged from its frame index before anything is decoded (damaged or short
//                        data refused, as ruxtool refuses it), the decoder's samples with the codec
//                        delay removed, or the file's uncompressed samples as they are stored
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/media_object.h"
#include "host/plugin.h"
#include "host/receptors.h"
#include "host/sample_layout.h"
#include "platform/records.h"
#include "ruxfile/rux_layout.h"

namespace ruxgst {

// A new, unread medium over the file for each read through the plug-in.
using MediumMaker = std::function<Ref<vorahost::MediaObject>()>;

// What the reader shows of a file before any sound is read.
struct RuxLook {
    SoundFormatRecord format{};  // as the reader filled it and the host completed it
    std::vector<vorahost::ReceivedAnchor> anchors;
    rux::RuxHeader header;  // as the file holds it (the notice)
    uint64_t dataBytes = 0; // from the data offset to the end of the medium
    bool compressed() const { return !format.compressorId.isNull(); }
    // How the samples of a decompressed read come: the decoder's 16-bit little-endian, or the
    // file's own (16-bit big-endian, other sizes as they are).
    vorahost::SampleLayout layout() const;
    uint64_t frameCount() const { return format.frameCount > 0 ? static_cast<uint64_t>(format.frameCount) : 0; }
};

// The sound as the reader delivers it, known when it hands its stream over.
struct DeliveredSound {
    int32_t frameRate = 0;  // the frames' own, for MPEG data, whatever the header says
    int32_t channels = 0;
    vorahost::SampleLayout layout;
    uint32_t bytesPerFrame = 0;
    std::string codec;  // "MPEG-2 Layer 3"; empty for uncompressed samples
    // What differs between the header and the MPEG frames, and with salvage each place filled with
    // silence: sentences for the user.
    std::vector<std::string> notes;
};

enum class DecodeEnding {
    Done,     // every frame of the span was handed on
    Stopped,  // the caller's `started` or sink stopped it
    Failed,   // the file cannot give the span: *why says what and where
};

class RuxDecoding {
public:
    // Null with *why when the module cannot be loaded or its classes registered.
    static std::unique_ptr<RuxDecoding> open(const std::string& modulePath, std::string* why);

    // False with *why (ruxtool's words, without the file's name) for a file the reader refuses or
    // whose header describes no playable sound.
    bool look(const MediumMaker& medium, RuxLook* look, std::string* why);

    // Called once the reader has handed over its stream, before anything is read: false stops the
    // decode (Stopped).
    using Started = std::function<bool(const DeliveredSound& sound)>;
    // Whole sample frames, in order; false stops the decode (Stopped).
    using Sink = std::function<bool(const uint8_t* bytes, uint32_t count)>;
    // Hands sample frames [from, to) of the sound to `sink` (to at most the header's frame count).
    // With `salvage`, damaged MPEG data is decoded with silence in its place, as ruxtool import
    // --salvage does, and not refused.
    DecodeEnding decode(const MediumMaker& medium, const RuxLook& look, uint64_t from, uint64_t to, bool salvage,
                        const Started& started, const Sink& sink, std::string* why);

    const std::string& modulePath() const { return plugin_->path(); }

private:
    RuxDecoding() = default;
    Status read(const MediumMaker& medium, bool salvage, vorahost::SoundStreamReceptor* receptor);

    std::unique_ptr<vorahost::Plugin> plugin_;
    std::unique_ptr<vorahost::Host> host_;
};

}  // namespace ruxgst
