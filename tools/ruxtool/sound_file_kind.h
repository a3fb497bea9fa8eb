// What the first bytes of a file say it is, for the messages of a command given a file of the
// wrong kind: a sound file where a RUX file is wanted, or the other way round.
#pragma once

#include <string>

namespace ruxtool {

// The container its first bytes name: "FLAC", "WAV", "RF64", "W64", "AIFF", "CAF", "AU", "Ogg"
// or "a RUX file"; empty when they name none of these (MPEG audio has no such mark).
std::string containerOf(const std::string& path);

// Whether the file begins as MPEG audio files do: with an ID3v2 tag, or with a frame header.
bool beginsAsMpegAudio(const std::string& path);

// For a file the plug-in's reader refused as no RUX file: what it is when it is a sound file
// ("WAV", "MPEG audio"), else empty.
std::string soundFileKindOf(const std::string& path);

}  // namespace ruxtool
