// The host's object services: memory, byte streams, dictionaries, the registry cache and
// relocatable memory. The module owns none of these; it reaches them through these tables.
//
// Slots named ReservedN keep the position of operations that the module never calls. They take no
// arguments on this platform and a host answers them with kVoraStatus_NotImplemented.
//
// The module never asks for the callback, allocator, byte stream, dictionary or registry cache by
// id (it is handed them); their ids here are this platform's own, in the family of the handle
// memory's id.
#pragma once

#include <cstdint>

#include "platform/vora_unknown.h"

// Creates host objects for the module. Its QueryInterface also gives IVoraHandleMemory and
// IVoraClassFileLocator.
struct IVoraHostCallback : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AB9D9920-7F02-2F99-487F-080007160DC3}");

    // On success *object holds a counted reference to a new object of classId, seen through
    // interfaceId. The classes a host makes are listed in host_sound.h.
    virtual Status CreateInstance(const Guid* classId /*in*/, const Guid* interfaceId /*in*/,
                                  void** object /*out*/) noexcept = 0;
};

// The allocator of a class instance; every interface object of the instance lives in its memory.
struct IVoraHostAllocator : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AB9D9922-7F02-2F99-487F-080007160DC3}");

    // A block of at least `size` bytes, suitably aligned for any object, or null.
    virtual void* Alloc(uint32_t size) noexcept = 0;
    // Gives back a block that Alloc returned.
    virtual void Free(void* block) noexcept = 0;
};

// The arguments of IVoraByteStream::Open. The values are fixed; what the flags mean beyond
// "read" and "write" is the host stream's own.
inline constexpr int32_t kOpenMode_Read = 0;
inline constexpr int32_t kOpenMode_Write = 2;
inline constexpr int32_t kOpenFlags_None = 0;
inline constexpr int32_t kOpenFlags_Source = 1;  // a source object's data, opened by the import reader
inline constexpr int32_t kOpenFlags_Data = 2;    // a sound stream of the host's sound services

// A byte stream over a file, a memory block, or a sound made by the host. Positions are byte
// offsets from the start of the stream.
struct IVoraByteStream : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AB9D9923-7F02-2F99-487F-080007160DC3}");

    // The module passes (kOpenMode_Read, kOpenFlags_Source) to read a source,
    // (kOpenMode_Read, kOpenFlags_Data) to read data and (kOpenMode_Write, kOpenFlags_None) to
    // write. kVoraStatus_AlreadyOpen for a stream that is open already; the caller then leaves
    // it open.
    virtual Status Open(int32_t mode /*in*/, int32_t flags /*in*/) noexcept = 0;
    virtual Status Close() noexcept = 0;
    // Reads up to `count` bytes. Status 0 with *countRead < count is a short read; at the end of
    // the data a host stream answers kVoraStatus_EndOfData with *countRead 0. countRead may be
    // null.
    virtual Status Read(void* buffer /*out*/, uint32_t count /*in*/, uint32_t* countRead /*out, optional*/) noexcept = 0;
    virtual Status Reserved0() noexcept = 0;
    // countWritten may be null.
    virtual Status Write(const void* buffer /*in*/, uint32_t count /*in*/,
                         uint32_t* countWritten /*out, optional*/) noexcept = 0;
    virtual Status GetPosition(uint32_t* position /*out*/) noexcept = 0;
    virtual Status SetPosition(uint32_t position /*in*/) noexcept = 0;
    // The position just past the last byte of the stream.
    virtual Status GetEnd(uint32_t* end /*out*/) noexcept = 0;
    virtual Status Flush() noexcept = 0;
};

// Type codes of IVoraKeyedDictionary values.
enum VoraType : int32_t {
    kVoraType_Object = 1,    // an object reference, address-sized; the dictionary keeps it counted
    kVoraType_Integer = 3,   // 32-bit integer, size 4
    kVoraType_Guid = 7,      // 16 bytes
    kVoraType_GuidList = 8,  // 16 x count bytes
    kVoraType_String = 9,    // zero-terminated text; size 0 on Put, the buffer size on Get
};

// The size of an object value in a dictionary: one address.
inline constexpr uint32_t kVoraObjectValueSize = sizeof(void*);
// The size passed to Put with a kVoraType_String value: the text ends at its terminator.
inline constexpr uint32_t kVoraTextPutSize = 0;

// Typed values under zero-terminated keys, kept in the order in which keys were first put.
struct IVoraKeyedDictionary : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AB9D9924-7F02-2F99-487F-080007160DC3}");

    virtual Status Reserved0() noexcept = 0;
    virtual Status Reserved1() noexcept = 0;
    // Copies the value under `key` into `buffer` of `size` bytes. An object value is copied as
    // the address itself, without a new reference: the dictionary keeps owning it.
    virtual Status Get(int32_t type /*in*/, void* buffer /*out*/, uint32_t size /*in*/,
                       const char* key /*in*/) noexcept = 0;
    // Stores a copy of the value (for objects: a counted reference) under `key`, replacing what
    // the key held.
    virtual Status Put(int32_t type /*in*/, const void* value /*in*/, uint32_t size /*in*/,
                       const char* key /*in*/) noexcept = 0;
    virtual Status Reserved2() noexcept = 0;
    virtual Status GetCount(uint32_t* count /*out*/) noexcept = 0;
    // The type and key of entry `index` in entry order. The key stays the dictionary's and is
    // valid until the dictionary changes. `reserved` is 0.
    virtual Status GetEntry(uint32_t index /*in*/, int32_t* type /*out*/, uint32_t reserved /*in*/,
                            const char** key /*out*/) noexcept = 0;
};

// The host's registry of plug-in classes, written by IVoraRegister::Register.
struct IVoraRegistryCache : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AB9D9925-7F02-2F99-487F-080007160DC3}");

    virtual Status Reserved0() noexcept = 0;
    virtual Status Reserved1() noexcept = 0;
    virtual Status Reserved2() noexcept = 0;
    virtual Status Reserved3() noexcept = 0;
    // Makes the entry of (classId, interfaceId) and lends its dictionary: the caller takes no
    // reference and releases nothing. `hostContext` is the value the host passed to Register.
    virtual Status AddEntry(void* hostContext /*in*/, const Guid* classId /*in*/, const Guid* interfaceId /*in*/,
                            IVoraKeyedDictionary** entry /*out, lent*/) noexcept = 0;
};

using VoraHandle = void*;

// Relocatable memory blocks; from QueryInterface on the host callback.
struct IVoraHandleMemory : IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{AB9D9921-7F02-2F99-487F-080007160DC3}");

    // A handle to a block of `size` bytes, or null.
    virtual VoraHandle AllocHandle(uint32_t size) noexcept = 0;
    virtual Status Reserved0() noexcept = 0;
    virtual void FreeHandle(VoraHandle handle) noexcept = 0;
    virtual Status Reserved1() noexcept = 0;
    virtual Status Reserved2() noexcept = 0;
    // The block's address while locked (null when it cannot be had).
    virtual void* Lock(VoraHandle handle) noexcept = 0;
    virtual void Unlock(VoraHandle handle) noexcept = 0;
};
