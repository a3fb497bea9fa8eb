// Receptors: the objects into which a reader delivers a sound. The agent implements the
// sound-stream and anchor receptors for exports; hosts implement all three kinds for imports.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/records.h"

struct IVoraReceptor : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{0D28AD00-1AD0-11D0-A429-000502E85810}");

    // Tells the receptor the object it works with (for an anchor receptor: the sound receptor
    // its anchors belong to). A counted reference may be kept.
    virtual Status Attach(IVoraUnknown* partner /*in*/) noexcept = 0;
    // A 32-bit notice that neither the module nor the reference host gives a meaning to.
    virtual Status SetFlags(int32_t flags /*in*/) noexcept = 0;
};

struct IVoraReceptorSound : IVoraReceptor {
    static constexpr Guid iid = Guid::parse("{0D28AD01-1AD0-11D0-A429-000502E85810}");

    // The reader offers frame rates, sample sizes, sample types and compressors; the receptor
    // writes its pick of sample type and of compressor over element 0 of those two lists.
    virtual Status Negotiate(int32_t frameRateCount /*in*/, const int32_t* frameRates /*in*/, int32_t value /*in*/,
                             int32_t sampleSizeCount /*in*/, const int32_t* sampleSizes /*in*/,
                             int32_t sampleTypeCount /*in*/, Guid* sampleTypes /*in, out: element 0*/,
                             int32_t compressorCount /*in*/, Guid* compressors /*in, out: element 0*/) noexcept = 0;
    // The format of the sound about to be delivered; the record is the caller's.
    virtual Status SetFormat(const SoundFormatRecord* record /*in*/) noexcept = 0;
};

// Takes a sound stream and pulls the data itself.
struct IVoraReceptorSoundStream : IVoraReceptorSound {
    static constexpr Guid iid = Guid::parse("{0D28AD06-1AD0-11D0-A429-000502E85810}");

    // Keeps a counted reference to the stream (null: none).
    virtual Status SetStream(IVoraByteStream* stream /*in*/) noexcept = 0;
    // Keeps a counted reference to the anchor dictionary (null: none); called by an anchor
    // receptor attached to this receptor.
    virtual Status SetAnchors(IVoraKeyedDictionary* anchors /*in*/) noexcept = 0;
    // What was delivered, each with a new reference for the caller (null when nothing was); any
    // out-parameter may be null.
    virtual Status GetDelivery(IVoraByteStream** stream /*out, optional*/, IVoraKeyedDictionary** format /*out, optional*/,
                               IVoraKeyedDictionary** anchors /*out, optional*/) noexcept = 0;
};

// Takes the sound data in blocks copied into buffers that it lends.
struct IVoraReceptorSoundBlocks : IVoraReceptorSound {
    static constexpr Guid iid = Guid::parse("{0D28C804-1AD0-11D0-A429-000502E85810}");

    // Lends a buffer for up to `count` bytes: its address and its size in bytes.
    virtual Status GetBlock(uint32_t count /*in*/, void** buffer /*out*/, uint32_t* size /*out*/) noexcept = 0;
    // Gives the lent buffer back with `count` bytes filled.
    virtual Status PutBlock(void* buffer /*in*/, uint32_t count /*in*/) noexcept = 0;
};

// Takes the anchors (cue points) of a sound. Each anchor is a dictionary holding
// "Anchor_FrameStart" (integer, sample frames) and "Anchor_Label" (text).
struct IVoraReceptorAnchor : IVoraReceptor {
    static constexpr Guid iid = Guid::parse("{4DFF9690-7356-11CF-A786-080007160DC3}");

    // Begins a new collection. The two values are not examined; the module passes the address of
    // one 32-bit zero twice.
    virtual Status BeginAnchors(const int32_t* first /*in*/, const int32_t* second /*in*/) noexcept = 0;
    // Adds one anchor; the receptor keeps its own reference if it keeps the anchor.
    virtual Status AddAnchor(IVoraKeyedDictionary* anchor /*in*/) noexcept = 0;
    virtual Status EndAnchors() noexcept = 0;
};

inline constexpr char kAnchorKey_FrameStart[] = "Anchor_FrameStart";
inline constexpr char kAnchorKey_Label[] = "Anchor_Label";
