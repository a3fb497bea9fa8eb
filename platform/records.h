// Records that cross the binary boundary between the module and its host.
// Their sizes and key offsets are asserted for both word sizes in record_sizes.h.
#pragma once

#include <cstdint>

#include "platform/guid.h"
#include "platform/status.h"

struct IVoraUnknown;
struct IVoraHostCallback;
struct IVoraHostAllocator;

// The host's header at the start of every class instance: six address-sized words that the host
// fills before it calls the class's InitInstance. The module reads words 1, 3 and 4 and never
// writes the header.
struct InstanceHeader {
    const void* unknownTable;       // 1: the instance is itself an IVoraUnknown (this is its table)
    void* hostWord2;                // 2: the host's own
    IVoraHostCallback* callback;    // 3: the host callback
    IVoraHostAllocator* allocator;  // 4: the allocator of every interface object of the instance
    void* hostWord5;                // 5: the host's own
    void* hostWord6;                // 6: the host's own
};

// The instance seen as the IVoraUnknown that it is.
inline IVoraUnknown* instanceUnknown(InstanceHeader* instance) {
    return reinterpret_cast<IVoraUnknown*>(instance);
}

// One element of the array that DllGetClassInfo hands to the host: 40 bytes, no padding.
struct ClassInfoRecord {
    Guid classId;
    uint32_t infoWord;
    Guid interfaceId;
    uint32_t entryKind;  // 1: a class record, 2: an interface record
};

// Names the data format wanted from a source; the layout of the platform's FORMATETC record.
struct FormatDescriptor {
    uint16_t formatCode;  // filled in by IVoraDataFormats::GetFormatCode
    void* targetDevice;   // null
    uint32_t aspect;      // 1: the content itself
    int32_t index;        // -1: all of it
    uint32_t media;       // mask; 0x7FFFFFFF: any medium
};

// The host's 352-byte description of a sound. Every field keeps its offset, width and meaning;
// integers are little-endian and signed unless noted. Guids use their in-memory layout.
struct SoundFormatRecord {
    int32_t dataOffset;        // byte offset of the sound data in its byte stream
    int32_t dataLength;        // bytes of sound data
    int32_t reserved;          // always 0 here
    int32_t auxValue;          // carried unchanged by RUX files
    int32_t rangeStartBytes;   // start of the marked range, bytes
    int32_t rangeStartFrames;  // start of the marked range, sample frames
    int32_t rangeEndBytes;     // end of the marked range, bytes
    int32_t rangeEndFrames;    // end of the marked range, sample frames
    int32_t dataEnd;           // end of the sound data, bytes
    int32_t frameEnd;          // end of the sound, sample frames
    int32_t frameCount;        // length in sample frames
    int32_t frameRate;         // sample frames per second
    int32_t byteRate;          // data rate in bytes per second
    Guid compressorId;         // compressor of the data; null when uncompressed
    int32_t bitsPerSample;     // of uncompressed data; 0 for compressed data
    int32_t bytesPerSample;    // of one channel
    int32_t channelCount;
    int32_t bytesPerFrame;
    Guid sampleType;           // as held under "SoundFormat_SampleType"
    union {
        uint8_t bytes[252];
        // The three words that RUX data keeps at the start of compressorData.
        struct {
            int32_t compressedLength;
            uint32_t storedRangeStart;
            uint32_t storedRangeEnd;
        } rux;
    } compressorData;
};

inline constexpr uint32_t kSoundFormatRecordSize = 352;
