// Sizes and offsets of every record that crosses the binary boundary, for both word sizes.
// Address-holding words are pointer-sized; every other field keeps the platform's width. The
// module and the host both compile these checks, so a layout slip stops the build.
#pragma once

#include <cstddef>

#include "platform/host_objects.h"
#include "platform/records.h"

// Two 16-byte Guids and two 4-byte words give 16 + 4 + 16 + 4 = 40. With no pointer in the record,
// the sum holds for both word sizes.
static_assert(sizeof(ClassInfoRecord) == 40, "ClassInfoRecord is 40 bytes on every platform");
// interfaceId can sit at 20 only while Guid needs no more than 4-byte alignment; 8-byte alignment
// would push it to 24.
static_assert(offsetof(ClassInfoRecord, infoWord) == 16 && offsetof(ClassInfoRecord, interfaceId) == 20 &&
                  offsetof(ClassInfoRecord, entryKind) == 36,
              "ClassInfoRecord layout");

// The 252-byte union starts at 100 and so ends the record at 352; a larger union member would grow
// the record and fail here.
static_assert(sizeof(SoundFormatRecord) == 352 && sizeof(SoundFormatRecord) == kSoundFormatRecordSize,
              "SoundFormatRecord is 352 bytes on every platform");
// Thirteen 32-bit fields put compressorId at 13 * 4 = 52, and its 16 bytes put bitsPerSample at
// 68.
static_assert(offsetof(SoundFormatRecord, dataOffset) == 0 && offsetof(SoundFormatRecord, dataLength) == 4 &&
                  offsetof(SoundFormatRecord, auxValue) == 12 && offsetof(SoundFormatRecord, rangeStartBytes) == 16 &&
                  offsetof(SoundFormatRecord, rangeEndFrames) == 28 && offsetof(SoundFormatRecord, dataEnd) == 32 &&
                  offsetof(SoundFormatRecord, frameCount) == 40 && offsetof(SoundFormatRecord, frameRate) == 44 &&
                  offsetof(SoundFormatRecord, byteRate) == 48 && offsetof(SoundFormatRecord, compressorId) == 52 &&
                  offsetof(SoundFormatRecord, bitsPerSample) == 68 && offsetof(SoundFormatRecord, bytesPerSample) == 72 &&
                  offsetof(SoundFormatRecord, channelCount) == 76 && offsetof(SoundFormatRecord, bytesPerFrame) == 80 &&
                  offsetof(SoundFormatRecord, sampleType) == 84 && offsetof(SoundFormatRecord, compressorData) == 100,
              "SoundFormatRecord layout");
// compressedLength needs no check of its own: it opens the union, whose offset of 100 is asserted
// above.
static_assert(offsetof(SoundFormatRecord, compressorData.rux.storedRangeStart) == 104 &&
                  offsetof(SoundFormatRecord, compressorData.rux.storedRangeEnd) == 108,
              "the three RUX words of compressorData");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(void*) == 4, "32-bit build");
static_assert(sizeof(InstanceHeader) == 24, "InstanceHeader: six 32-bit words");
static_assert(sizeof(FormatDescriptor) == 20, "FormatDescriptor: FORMATETC of a 32-bit platform");
static_assert(kVoraObjectValueSize == 4, "an object value is one 32-bit address");
#else
// An undefined UINTPTR_MAX counts as 0 in #if and selects this branch, so a 32-bit build that got
// here by mistake stops at this line.
static_assert(sizeof(void*) == 8, "64-bit build");
static_assert(sizeof(InstanceHeader) == 48, "InstanceHeader: six 64-bit words");
// 2 bytes, 6 of padding, an 8-byte address and three 4-byte fields make 28, rounded up to 32 for
// pointer alignment.
static_assert(sizeof(FormatDescriptor) == 32, "FormatDescriptor: FORMATETC of a 64-bit platform");
static_assert(kVoraObjectValueSize == 8, "an object value is one 64-bit address");
#endif
// Header words are counted from 1, so word 3 lies two addresses in: byte 8 or 16.
static_assert(offsetof(InstanceHeader, callback) == 2 * sizeof(void*) &&
                  offsetof(InstanceHeader, allocator) == 3 * sizeof(void*),
              "the module reads header words 1, 3 and 4");
static_assert(offsetof(FormatDescriptor, targetDevice) == sizeof(void*) &&
                  offsetof(FormatDescriptor, aspect) == 2 * sizeof(void*),
              "FormatDescriptor layout");
