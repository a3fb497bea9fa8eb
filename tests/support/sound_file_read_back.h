// A sound file as libsndfile reads it back: its format, every sample as a full-scale 32-bit value,
// and the cue points libsndfile shows (at most 2500; see sound_file_chunks.h for the rest).
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/export_sound_files.h"

namespace ruxtest {

struct ReadBack {
    bool opened = false;
    int format = 0;
    int32_t rate = 0, channels = 0;
    sf_count_t frames = 0;
    std::vector<int32_t> samples;
    std::vector<TestCue> cues;
};

inline ReadBack readBack(const std::string& path) {
    ReadBack back;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return back;
    back.opened = true;
    back.format = info.format;
    back.rate = info.samplerate;
    back.channels = info.channels;
    std::vector<int32_t> block(4096 * static_cast<size_t>(info.channels));
    sf_count_t got;
    while ((got = sf_readf_int(file, block.data(), 4096)) > 0) {
        back.frames += got;
        back.samples.insert(back.samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    uint32_t count = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
        std::vector<unsigned char> cues(sizeof(uint32_t) + sizeof(SF_CUE_POINT) * (count + 1));
        if (sf_command(file, SFC_GET_CUE, cues.data(), static_cast<int>(cues.size())) == SF_TRUE) {
            auto* points = reinterpret_cast<SF_CUE_POINT*>(cues.data() + offsetof(SF_CUES, cue_points));
            for (uint32_t i = 0; i < count; ++i) back.cues.push_back({points[i].sample_offset, points[i].name});
        }
    }
    sf_close(file);
    return back;
}

}  // namespace ruxtest
