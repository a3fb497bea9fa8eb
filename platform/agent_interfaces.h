// Interfaces of a sound agent: registration, reading (import), writing (export) and the stream
// reader that parses an agent's file format. The agent implements all of them; hosts implement
// IVoraReader for their own sound readers.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/receptor_interfaces.h"
#include "platform/records.h"

// Writes a class's registry entries when the host registers plug-ins.
struct IVoraRegister : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AC3E7803-0002-8FE5-0000-080007160DC3}");

    // `hostContext` is not interpreted; it is the first argument of every AddEntry.
    virtual Status Register(IVoraRegistryCache* registryCache /*in*/, void* hostContext /*in*/) noexcept = 0;
};

// The agent itself; no operations of its own.
struct IVoraAgent : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{0FA45856-33C1-11CF-B96E-080007160DC3}");
};

// Reads a source into a receptor (import).
struct IVoraReader : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{573C95EA-8C6B-11CF-8B95-080007160DC3}");

    virtual Status CountUnderstoodReceptors(int32_t* count /*out*/) noexcept = 0;
    // kVoraStatus_Unsupported, *receptorId untouched, for an index out of range.
    virtual Status GetUnderstoodReceptor(int32_t index /*in*/, Guid* receptorId /*out*/) noexcept = 0;
    // Keeps a counted reference to the source (null: none).
    virtual Status SetSource(IVoraUnknown* source /*in*/) noexcept = 0;
    virtual Status SetPreferences(IVoraKeyedDictionary* preferences /*in*/) noexcept = 0;
    // A counted reference for the caller.
    virtual Status GetPreferences(IVoraKeyedDictionary** preferences /*out*/) noexcept = 0;
    // A counted reference to a new dictionary for the caller.
    virtual Status GetDefaultPreferences(IVoraKeyedDictionary** preferences /*out*/) noexcept = 0;
    // Five informational operations that the agent answers with fixed values; the platform
    // gives the arguments no meaning beyond their types.
    virtual Status GetOption(int32_t key /*in*/, int32_t* value /*out*/) noexcept = 0;
    virtual Status SetOption(int32_t key /*in*/, int32_t value /*in*/) noexcept = 0;
    virtual Status GetItemCount(int32_t* count /*out*/) noexcept = 0;
    virtual Status GetItemName(int32_t index /*in*/, char* name /*out*/, int32_t* length /*out*/) noexcept = 0;
    virtual Status SelectItem(int32_t index /*in*/) noexcept = 0;
    // Reads the held source into `receptor`, which the caller gives with the id it chose among
    // the understood receptors.
    virtual Status ReadToReceptor(IVoraReceptor* receptor /*in*/, const Guid* receptorId /*in*/) noexcept = 0;
    // An unopened byte stream over `source` in the reader's data format.
    virtual Status GetSourceStream(IVoraUnknown* source /*in*/, IVoraByteStream** stream /*out*/) noexcept = 0;
};

// Writes a sound, read from a host sound reader, to a target (export).
struct IVoraWriter : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{B8B0D2C4-7356-11CF-895C-080007160DC3}");

    virtual Status CountProvidedReceptors(int32_t* count /*out*/) noexcept = 0;
    // kVoraStatus_Unsupported, *receptorId untouched, for an index out of range.
    virtual Status GetProvidedReceptor(int32_t index /*in*/, Guid* receptorId /*out*/) noexcept = 0;
    // Accepts a reader that understands the sound-stream receptor; keeps a counted reference.
    virtual Status SetSource(IVoraReader* reader /*in*/) noexcept = 0;
    virtual Status SetPreferences(IVoraKeyedDictionary* preferences /*in*/) noexcept = 0;
    // The held preferences themselves, with a counted reference for the caller.
    virtual Status GetPreferences(IVoraKeyedDictionary** preferences /*out*/) noexcept = 0;
    // A new dictionary of the default preferences, with a counted reference for the caller.
    virtual Status GetDefaultPreferences(IVoraKeyedDictionary** preferences /*out*/) noexcept = 0;
    // Two informational operations with fixed answers.
    virtual Status GetOption(int32_t key /*in*/, int32_t* value /*out*/) noexcept = 0;
    virtual Status GetSourceLength(int32_t* length /*out*/) noexcept = 0;
    // Exports the held source's sound to a host target object.
    virtual Status WriteToTarget(IVoraUnknown* target /*in*/) noexcept = 0;
    // Exports into a byte stream that is open for writing.
    virtual Status WriteToStream(IVoraByteStream* stream /*in*/) noexcept = 0;
    // Writes one RUX file: converts `sound` (described by `format`), writes the header, the
    // anchors (null: none) and the data into `output`.
    virtual Status WriteRuxFile(IVoraByteStream* sound /*in*/, IVoraKeyedDictionary* format /*in*/,
                                IVoraKeyedDictionary* anchors /*in, optional*/, IVoraByteStream* output /*in*/) noexcept = 0;
};

// Parses an open byte stream in the agent's format and delivers it to connected receptors.
struct IVoraStreamReader : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{FC0EADBC-3BA2-11D3-886F-0090277204FA}");

    // Connects one receptor under the id of its kind (anchor, sound stream or sound blocks);
    // keeps a counted reference.
    virtual Status ConnectReceptor(IVoraReceptor* receptor /*in*/, const Guid* receptorId /*in*/) noexcept = 0;
    virtual Status GetReceptorCount(int32_t* count /*out*/) noexcept = 0;
    // Never hands out a receptor: kVoraStatus_NotImplemented for a valid index, else kVoraStatus_IndexOutOfRange.
    virtual Status GetReceptor(int32_t index /*in*/, IVoraReceptor** receptor /*untouched*/) noexcept = 0;
    // Delivers anchors, format and data of the stream, which is open and positioned at the first
    // byte of a file.
    virtual Status Deliver(IVoraByteStream* stream /*in*/) noexcept = 0;
    // Parses the header at the stream's position into `record`, gives the anchors to
    // `anchorReceptor` (optional) and leaves the stream at the sound data.
    virtual Status ReadHeader(IVoraByteStream* stream /*in*/, IVoraReceptorAnchor* anchorReceptor /*in, optional*/,
                              SoundFormatRecord* record /*out*/) noexcept = 0;
    // Four operations without effect; status 0.
    virtual Status ReservedA(void* first, void* second) noexcept = 0;
    virtual Status ReservedB(void* first, void* second) noexcept = 0;
    virtual Status ReservedC(void* first, void* second, void* third) noexcept = 0;
    virtual Status ReservedD(void* first, void* second) noexcept = 0;
    // Copies `count` bytes from `source` into buffers that `receptor` lends.
    virtual Status CopyBlocks(IVoraByteStream* source /*in*/, IVoraReceptorSoundBlocks* receptor /*in*/,
                              uint32_t count /*in*/) noexcept = 0;
    // Replaces the stream of the delivery in progress by a decompressing stream over it.
    virtual Status OpenDecompressed() noexcept = 0;
};
