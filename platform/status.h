// Status: the signed 32-bit result of every platform operation.
//
// 0 is success; a value with the top bit set is a failure. Results themselves travel through
// out-parameters. The codes below are the platform's whole vocabulary as far as this module is
// concerned; statusName() and statusText() describe them for logs and the command line.
#pragma once

#include <cstdint>

using Status = int32_t;

constexpr Status statusCode(uint32_t bits) { return static_cast<Status>(bits); }

inline constexpr Status kVoraStatus_Ok = 0;

// The two tests of a status, and the only ones the module uses. Which one a call site asks is
// the contract's word for that call:
// - a call "fails" when its status has the top bit set; a status of the success class other
//   than 0 (the platform has them) lets the work go on as 0 does;
// - where the contract asks for status 0 itself ("a non-zero status is returned"), any other
//   status, of either class, ends the work and is returned.
constexpr bool failed(Status s) { return s < 0; }
constexpr bool isOk(Status s) { return s == kVoraStatus_Ok; }

inline constexpr Status kVoraStatus_Unsupported = statusCode(0x80040001u);
inline constexpr Status kVoraStatus_OutOfMemory = statusCode(0x80040002u);
inline constexpr Status kVoraStatus_InUse = statusCode(0x80040003u);
inline constexpr Status kVoraStatus_NoInterface = statusCode(0x80040004u);
inline constexpr Status kVoraStatus_NoClass = statusCode(0x80040005u);
inline constexpr Status kVoraStatus_NotOpen = statusCode(0x8004000Au);
inline constexpr Status kVoraStatus_AlreadyOpen = statusCode(0x80040051u);
inline constexpr Status kVoraStatus_EndOfData = statusCode(0x80040054u);
inline constexpr Status kVoraStatus_WrongSampleType = statusCode(0x8004044Du);
inline constexpr Status kVoraStatus_BadHeader = statusCode(0x800412C2u);
inline constexpr Status kVoraStatus_NoSoundStreamReceptor = statusCode(0x800412C3u);
inline constexpr Status kVoraStatus_ReceptorNotUnderstood = statusCode(0x800412C4u);
inline constexpr Status kVoraStatus_ReceptorAlreadySet = statusCode(0x800412C5u);
inline constexpr Status kVoraStatus_IndexOutOfRange = statusCode(0x800412C6u);
inline constexpr Status kVoraStatus_NoAnchorDictionary = statusCode(0x800412CCu);
// The platform's standard E_NOTIMPL: an operation without an implementation.
inline constexpr Status kVoraStatus_NotImplemented = statusCode(0x80004001u);

// The fixed answer of the reader's second informational operation: the success class (top bit
// clear) but not 0. Not to be confused with kVoraStatus_NoSoundStreamReceptor.
inline constexpr Status kVoraStatus_ReaderFixedAnswer = statusCode(0x000412C3u);

struct StatusInfo {
    Status code;
    const char* name;  // "kVoraStatus_BadHeader"
    const char* text;  // "RUX header rejected"
};

// Every code above, once. A test walks this table.
const StatusInfo* statusTable(int* count);

// The name of a known code, or nullptr.
const char* statusName(Status status);
// A short explanation of a known code, or nullptr.
const char* statusText(Status status);
