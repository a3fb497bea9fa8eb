// One export through the loaded plug-in, as a host does it: a sound file read by the host's
// sound file reader, the agent's writer, MPEG audio at the asked rate and bit rate, a RUX file.
// Prints the wall time of the export and the process's peak resident memory, for
// bench/export_bench.sh to set against `lame` on the same file.
//
//   rux_export_bench IN OUT.rux [FRAME_RATE [KBPS]]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/agent_interfaces.h"
#include "frame/ids.h"
#include "host/codecs/convert_stream.h"
#include "host/codecs/sound_file_reader.h"
#include "host/dictionary.h"
#include "host/host.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/plugin.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN OUT.rux [FRAME_RATE [KBPS]]\n", argv[0]);
        return 1;
    }
    const int32_t frameRate = argc > 3 ? std::atoi(argv[3]) : 44100;
    const int32_t kbps = argc > 4 ? std::atoi(argv[4]) : 128;
    std::string error;
    std::unique_ptr<vorahost::Plugin> plugin = vorahost::Plugin::load(RUX_PLUGIN_PATH, &error);
    if (!plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    Status status = 0;
    {
        vorahost::Host host;
        const auto start = std::chrono::steady_clock::now();
        Ref<IVoraUnknown> agent = host.createInstance(*plugin, kClassId_RUXAgent, &status);
        Ref<IVoraWriter> writer;
        if (status == 0) writer = vorahost::queryInstance<IVoraWriter>(agent.get(), &status);
        Ref<IVoraKeyedDictionary> preferences;
        if (status == 0) status = writer->GetPreferences(preferences.put());
        if (status == 0) {
            vorahost::KeyedDictionary* own = vorahost::KeyedDictionary::from(preferences.get());
            own->putInteger("PrefFrameRate", frameRate);
            own->putInteger(vorahost::kOptionKey_MpegBitRate, kbps);
        }
        Ref<vorahost::SoundFileReader> reader = vorahost::makeHostObject<vorahost::SoundFileReader>(argv[1]);
        if (status == 0) status = writer->SetSource(reader.get());
        Ref<vorahost::MediaObject> target = vorahost::MediaObject::file(argv[2]);
        if (status == 0) status = writer->WriteToTarget(target.get());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            std::fprintf(stderr, "export failed: %s\n", vorahost::describeStatus(status).c_str());
            return 2;
        }
        std::printf("export_seconds=%.3f\n", seconds);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    return 0;
}
