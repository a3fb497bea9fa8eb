// What the fuzz targets share: a host whose instrument stays off, a companion decoder that does
// nothing (Seek only stops and restarts the decoder, so the scanner's targets need no real one),
// sound services whose conversion hands out a given record and bytes, so that the file writer
// sees converted formats no real conversion would make, sound services whose decompression hands
// out given bytes, so that the decompressed delivery runs without a decoder, and a scratch folder
// for the targets that drive ruxtool's commands over files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/host_sound.h"
#include "platform/records.h"

namespace ruxfuzz {

// The module's exports as linked into the fuzz target.
const vorahost::Plugin& linkedPlugin();

// Registers a decoder class whose operations all answer 0 (Process: EndOfData).
void useIdleDecoder(vorahost::Host& host);

// What NewConvertStream gives: `converted` as the target record and a memory stream over `data`.
struct FuzzedConversion {
    SoundFormatRecord converted{};
    std::vector<uint8_t> data;
};
// Replaces the host's sound services by the real ones with that conversion; `conversion` must
// outlive the host's use of it.
void useFuzzedConversion(vorahost::Host& host, const FuzzedConversion* conversion);

// What NewDecompressStream gives: an unopened memory stream over `decoded`, its target record's
// dataLength and bitsPerSample (16) rewritten to describe it; CompleteFormatRecord marks every
// record compressed, so that the reader asks for it.
struct FuzzedDecompression {
    std::vector<uint8_t> decoded;
};
// Replaces the host's sound services by the real ones with that decompression; `decompression`
// must outlive the host's use of it.
void useFuzzedDecompression(vorahost::Host& host, const FuzzedDecompression* decompression);

// The module must hold no interface object and the host no object made since `liveBefore`: a
// leak found by a fuzzer is a finding like a crash. Aborts with a message otherwise.
void requireBalanced(int liveBefore, const char* where);

// A private folder for the run (in $TMPDIR when it is set, else in /dev/shm when there is one),
// removed with everything in it when the process exits normally. (A process that libFuzzer ends
// on a finding leaves it: scripts/fuzz.sh gives each run a TMPDIR that it removes itself.)
const std::string& scratchFolder();

// The bytes of a file (none when it cannot be read).
std::vector<uint8_t> readFileBytes(const std::string& path);

// Writes `size` bytes to `path`; aborts when it cannot (the scratch folder must work).
void writeScratchFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace ruxfuzz
