// Identifiers of classes, sample types and compressors that the module and its hosts share.
// Interface ids are not here: each interface carries its own as `T::iid` (see vora_unknown.h).
#pragma once

#include "platform/guid.h"

// The module's three classes.
inline constexpr Guid kClassId_RUXAgent = Guid::parse("{4A3C7E60-40D3-11D0-A183-444553540000}");
inline constexpr Guid kClassId_CRUXdcmp = Guid::parse("{CDA45720-CAE7-11D0-A184-444553540000}");
inline constexpr Guid kClassId_CRuxFileEnum = Guid::parse("{681CE4C0-7419-11D2-B823-00A0C99B5B55}");

// The sample type of RUX compressed sound, the "CompressorFormat" of CRUXdcmp and the target
// sample type of an export: the same value as the agent's class id.
inline constexpr Guid kSampleType_RUX = kClassId_RUXAgent;

// The class id that compression info names as the compressor of the compressed form.
inline constexpr Guid kCompressorId_CRUXdcmp = kClassId_CRUXdcmp;

// The compressor that the export preferences list and prefer (implemented by the host).
inline constexpr Guid kCompressorId_RuxMpeg = Guid::parse("{7204A888-AFD0-11CF-A222-00A02453444C}");

// The companion decoder: its class id is written into every RUX header and names the support
// file that players of RUX sound need.
inline constexpr Guid kClassId_AudioDecoder = Guid::parse("{5A08CD40-535B-11D0-A8BB-00A0C9008A48}");

// Handed to every IVoraAudioDecoder::Start after the stream.
inline constexpr Guid kDecoderInputId = Guid::parse("{FBEB2F80-581B-11D0-A8BB-00A0C9008A48}");

// The class-factory interface id of COM, written into the class records of the class-info array.
inline constexpr Guid kIid_ClassFactory = Guid::parse("{00000001-0000-0000-C000-000000000046}");

// Host classes that the module asks the host callback to create.
inline constexpr Guid kClassId_HostSoundServices = Guid::parse("{B98022C0-F88D-11D0-B858-00A0C9086956}");
inline constexpr Guid kClassId_HostStreamServices = Guid::parse("{F3C0E046-33C0-11CF-B96E-080007160DC3}");

// The data format name of RUX files, under which the reader asks for byte streams.
inline constexpr const char kRuxDataFormatName[] = "kVoraCfFormat_RUX";

// The keys of the export preferences dictionary, which the agent's writer fills, hosts and tools
// change, and the host's conversion reads.
inline constexpr const char kPrefKey_NumCompressors[] = "NumCompressors";    // integer
inline constexpr const char kPrefKey_ListCompressors[] = "ListCompressors";  // list of compressor ids
inline constexpr const char kPrefKey_PrefCompressor[] = "PrefCompressor";    // compressor id
inline constexpr const char kPrefKey_PrefFrameRate[] = "PrefFrameRate";      // integer, frames per second
inline constexpr const char kPrefKey_PrefBitsSample[] = "PrefBitsSample";    // integer, bits per sample
