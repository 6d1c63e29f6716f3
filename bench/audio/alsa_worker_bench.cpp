// CPU time and wake-ups of the ALSA output worker per second of audio on a file PCM, on air (LTC A,
// LTC B and clicks mixed) and off air (nothing to play), beside a worker that writes silence off air as
// it did before it could rest; and the time from the wake-up of a resting worker to its first block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/alsa_audio_device_access.hpp"
#include "audio/output_mixer.hpp"
#include "bench/audio/thread_switches.hpp"
#include "feed/processing/live_deck_state.hpp"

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

struct WorkerRig
{
    AlsaAudioDeviceAccess access;
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<AudioSharedState> shared = std::make_shared<AudioSharedState>();
    std::shared_ptr<WakeWord> wake = std::make_shared<WakeWord>();
    // Whether the program is on air: the stream's callback, the one writer of the live picture once
    // the stream runs, publishes it with the moving time.
    std::shared_ptr<std::atomic<bool>> on_air;
    MixerInputs inputs;

    explicit WorkerRig(bool on_air_at_start) : on_air(std::make_shared<std::atomic<bool>>(on_air_at_start))
    {
        use_bench_alsa_config();
        feed::LiveSnapshot now = live->live();
        now.live_flag = on_air_at_start;
        now.timecode_b_valid = true;
        live->publish_live(now);
        shared->ltc_enabled = true;
        shared->metronome_enabled = on_air_at_start;
        shared->ltc_b_channel_mask = kAllChannels;
        inputs.shared = shared;
        inputs.live = live;
        inputs.downbeat_click = std::make_shared<std::vector<float>>(2'490, 0.5F);
        inputs.beat_click = std::make_shared<std::vector<float>>(3'288, 0.25F);
    }

    // A stream whose callback moves the live time with the samples; `always_play` hides the mixer's idle
    // report, so the worker writes silence off air as it did before.
    Result<std::unique_ptr<OutputStream>> build(std::uint32_t period, bool always_play,
                                                std::function<void(StreamDemand)> seen = {})
    {
        auto mixer = std::make_shared<OutputMixer>(inputs, 48'000, 2, 25);
        return access.build_output_stream(
            "qmbench", StreamConfig{2, 48'000, period},
            [mixer, live = live, on_air = on_air, always_play,
             seen = std::move(seen)](std::span<float> block) {
                feed::LiveSnapshot now = live->live();
                now.live_seconds += static_cast<double>(block.size()) / 96'000.0;
                now.live_flag = on_air->load();
                live->publish_live(now);
                const StreamDemand demand = mixer->mix_output_buffer(block);
                if (seen) {
                    seen(demand);
                }
                return always_play ? StreamDemand::kPlay : demand;
            },
            [](const std::string&) {}, {}, wake);
    }
};

// One iteration measures one second after 200 ms to settle (an off-air worker stops its device); the
// main thread sleeps, so the process's CPU time is the worker's.
void worker_per_second(benchmark::State& state, bool on_air, bool always_play)
{
    WorkerRig rig(on_air);
    double used = 0.0;
    double played = 0.0;
    long wakes = 0;
    for (auto _ : state) {
        auto stream = rig.build(static_cast<std::uint32_t>(state.range(0)), always_play);
        if (!stream) {
            state.SkipWithError(stream.error().c_str());
            return;
        }
        (void)(*stream)->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double before = process_cpu_seconds();
        const long switches_before = thread_switches("audio-out");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        wakes += thread_switches("audio-out") - switches_before;
        used += process_cpu_seconds() - before;
        played += 1.0;
        stream->reset();
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * used / played;
    state.counters["wakeups_per_second"] = static_cast<double>(wakes) / played;
}

void BM_AlsaWorkerOnAir(benchmark::State& state)
{
    worker_per_second(state, true, false);
}
void BM_AlsaWorkerOffAir(benchmark::State& state)
{
    worker_per_second(state, false, false);
}
// Baseline: the worker before it could rest, writing the mixer's silence off air.
void BM_AlsaWorkerOffAirAlwaysWriting(benchmark::State& state)
{
    worker_per_second(state, false, true);
}
BENCHMARK(BM_AlsaWorkerOnAir)->Arg(256)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlsaWorkerOffAirAlwaysWriting)->Arg(256)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlsaWorkerOffAir)->Arg(256)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond);

// Going on air with the worker resting: from the ring (the feed's refresh after the live flag) until the
// first block to play is mixed; the worker then prepares the device and writes it, with nothing queued
// ahead of it. Between iterations the program goes off air and the worker rests again.
void BM_AlsaWorkerWakeToFirstBlock(benchmark::State& state)
{
    WorkerRig rig(false);
    std::atomic<std::int64_t> played_at{0};
    std::atomic<int> idle_blocks{0};
    auto stream = rig.build(static_cast<std::uint32_t>(state.range(0)), false, [&](StreamDemand demand) {
        if (demand == StreamDemand::kPlay && played_at.load() == 0) {
            played_at = std::chrono::steady_clock::now().time_since_epoch().count();
        } else if (demand == StreamDemand::kIdle) {
            ++idle_blocks;
        }
    });
    if (!stream) {
        state.SkipWithError(stream.error().c_str());
        return;
    }
    (void)(*stream)->play();
    const auto rested = [&] {
        // Three idle blocks in a row: two of silence written, the third stops the device.
        for (int i = 0; i < 1000 && idle_blocks.load() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    rested();
    double worst = 0.0;
    for (auto _ : state) {
        played_at = 0;
        *rig.on_air = true;
        const auto rung = std::chrono::steady_clock::now();
        rig.wake->ring();
        while (played_at.load() == 0) {
            std::this_thread::yield();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::duration(played_at.load()) -
                                          rung.time_since_epoch())
                .count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        *rig.on_air = false;
        idle_blocks = 0;
        rested();
    }
    state.counters["worst_us"] = worst * 1e6;
    stream->reset();
}
BENCHMARK(BM_AlsaWorkerWakeToFirstBlock)
    ->Arg(512)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qm::audio
