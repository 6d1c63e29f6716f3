// The real MIDI thread on a scripted port at 120 BPM for 10 s: how late each clock tick leaves against
// the ideal grid (p50, p99, max) and whether the grid drifts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "midi/midi_bytes.hpp"
#include "midi/midi_manager.hpp"
#include "midi/testing/fake_midi_port_access.hpp"

namespace qm::midi {
namespace {

constexpr std::chrono::seconds kRun{10};

double percentile(std::vector<double> values, double p)
{
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void BM_MidiClockLateness(benchmark::State& state)
{
    for (auto _ : state) {
        auto access = std::make_shared<testing::FakeMidiPortAccess>(
            [] { return std::chrono::steady_clock::now(); }, 1'000);
        access->set_ports({testing::duplex_port(20, 0, "Synth", "Port 1")});
        MidiManager manager(access);
        manager.start({std::make_shared<MidiMapping>()});
        manager.set_output_device("Synth:Port 1 20:0");
        while (!manager.output_connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        manager.set_clock_enabled(true);
        std::this_thread::sleep_for(kRun);
        manager.stop();

        // Ticks leave at or after their due time, so the grid is the one under the earliest tick.
        const double interval = static_cast<double>(clock_interval(120.0).count());
        std::vector<double> offsets;
        const auto sent = access->sent();
        for (const auto& s : sent) {
            if (s.size == 1 && s.bytes[0] == kTimingClock) {
                const double at = static_cast<double>((s.at - sent.front().at).count());
                offsets.push_back(at - static_cast<double>(offsets.size()) * interval);
            }
        }
        const double base = *std::min_element(offsets.begin(), offsets.end());
        std::vector<double> late_us;
        for (double o : offsets) {
            late_us.push_back((o - base) / 1'000.0);
        }
        const std::size_t second = 48; // ticks per second at 120 BPM
        const std::vector<double> first(late_us.begin(), late_us.begin() + second);
        const std::vector<double> last(late_us.end() - second, late_us.end());
        state.counters["ticks"] = static_cast<double>(late_us.size());
        state.counters["expected_ticks"] = std::chrono::duration<double>(kRun).count() * 48.0;
        state.counters["late_p50_us"] = percentile(late_us, 0.50);
        state.counters["late_p99_us"] = percentile(late_us, 0.99);
        state.counters["late_max_us"] = *std::max_element(late_us.begin(), late_us.end());
        state.counters["drift_us"] = percentile(last, 0.5) - percentile(first, 0.5);
    }
}
BENCHMARK(BM_MidiClockLateness)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace qm::midi
