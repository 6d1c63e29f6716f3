// CPU time of the ALSA output worker per second of audio on a file PCM (LTC A, LTC B and clicks mixed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/alsa_audio_device_access.hpp"
#include "audio/output_mixer.hpp"

namespace qm::audio {
namespace {

double process_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A file PCM over an inline null slave, writing to /dev/null; set before the first ALSA call.
void use_bench_alsa_config()
{
    const auto path = std::filesystem::temp_directory_path() / "qm-bench-asound.conf";
    std::ofstream(path)
        << "pcm.qmbench { type file slave.pcm { type null } file \"/dev/null\" format \"raw\" }\n";
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

// One iteration plays one second; the main thread sleeps, so the process's CPU time is the worker's.
void BM_AlsaWorkerCpuPerSecond(benchmark::State& state)
{
    use_bench_alsa_config();
    AlsaAudioDeviceAccess access;
    auto live = std::make_shared<feed::LiveDeckState>();
    auto shared = std::make_shared<AudioSharedState>();
    live->live_flag = true;
    live->timecode_b_valid = true;
    shared->ltc_enabled = true;
    shared->metronome_enabled = true;
    shared->ltc_b_channel_mask = kAllChannels;
    MixerInputs inputs;
    inputs.shared = shared;
    inputs.live = live;
    inputs.downbeat_click = std::make_shared<std::vector<float>>(2'490, 0.5F);
    inputs.beat_click = std::make_shared<std::vector<float>>(3'288, 0.25F);
    double used = 0.0;
    double played = 0.0;
    for (auto _ : state) {
        auto mixer = std::make_shared<OutputMixer>(inputs, 48'000, 2, 25);
        auto stream = access.build_output_stream(
            "qmbench", StreamConfig{2, 48'000, static_cast<std::uint32_t>(state.range(0))},
            [mixer, live](std::span<float> block) {
                live->live_seconds.store(live->live_seconds.load() +
                                         static_cast<double>(block.size()) / 96'000.0);
                mixer->mix_output_buffer(block);
            },
            [](const std::string&) {});
        if (!stream) {
            state.SkipWithError(stream.error().c_str());
            return;
        }
        const double before = process_cpu_seconds();
        (void)(*stream)->play();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stream->reset();
        used += process_cpu_seconds() - before;
        played += 1.0;
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * used / played;
}
BENCHMARK(BM_AlsaWorkerCpuPerSecond)->Arg(256)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qm::audio
