// Cost of one 512-frame output buffer with LTC A, LTC B and a click on every channel.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/output_mixer.hpp"
#include "feed/processing/live_deck_state.hpp"

namespace qm::audio {
namespace {

// At 48 kHz, 512 frames last about 10.67 ms, so a mixing time per buffer above that could not keep
// up with playback.
constexpr std::size_t kBuffer = 512;
constexpr double kRate = 48'000;

// One mixer runs through the whole loop, so state it carries from block to block stays in the
// measurement.
void BM_MixOutputBuffer(benchmark::State& state)
{
    const auto channels = static_cast<std::size_t>(state.range(0));
    auto live = std::make_shared<feed::LiveDeckState>();
    auto shared = std::make_shared<AudioSharedState>();
    auto beat = std::make_shared<BeatTrigger>(0);
    feed::LiveSnapshot now = live->live();
    now.live_flag = true;
    now.live_deck = 1;
    now.timecode_b_deck = 2;
    now.timecode_b_valid = true;
    live->publish_live(now);
    shared->ltc_enabled = true;
    shared->metronome_enabled = true;
    shared->ltc_b_channel_mask = kAllChannels;
    MixerInputs inputs;
    inputs.shared = shared;
    inputs.live = live;
    inputs.beat_trigger = beat;
    inputs.downbeat_click = std::make_shared<std::vector<float>>(2'490, 0.5F);
    inputs.beat_click = std::make_shared<std::vector<float>>(3'288, 0.25F);
    OutputMixer mixer(inputs, kRate, channels, 25);
    std::vector<float> block(kBuffer * channels);
    double t = 100.0;
    for (auto _ : state) {
        // Time moves by exactly what a block lasts, so the published position stays in step with
        // the samples, as in steady playback.
        t += static_cast<double>(kBuffer) / kRate;
        now.live_seconds = t;
        // The offset gives LTC B a time different from that of LTC A.
        now.timecode_b_seconds = t + 50.0;
        live->publish_live(now);
        // A fresh beat every buffer keeps a click sounding throughout.
        beat->store(1, std::memory_order_relaxed);
        mixer.mix_output_buffer(block);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    // Items are frames, not samples, so the 2 and 8 channel rates compare directly; divided by
    // 48,000 they give the multiple of real time.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBuffer));
}
BENCHMARK(BM_MixOutputBuffer)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qm::audio
