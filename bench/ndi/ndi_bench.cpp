// The NDI output's costs: one enabled pass at 1280 x 720 (a blank frame; then six loaded decks with beat
// ticks, cues and texts, full UI and plain: draw, resolve, read-back top row first, send to the runtime
// named by QM_FAKE_NDI) on the machine's GL (llvmpipe under `xvfb-run -a` with QT_QPA_PLATFORM=xcb), and
// a per-track post that never waits; and the output thread's frame pacing on the real clock.
#include "feed/processing/live_deck_state.hpp"
#include "ndi/ndi_command_queue.hpp"
#include "ndi/ndi_gl_target.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "ndi/ndi_output_thread.hpp"
#include "tests/ndi/memory_target.hpp"
#include "tests/support/gui_app.hpp"
#include "tests/waveform/cache_bytes.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qm::ndi;

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where the benchmark's decks play: deck k from this many seconds plus k.
constexpr float kPlayFrom = 60.0f;

// A cache folder with six 5-minute tracks (30,000 frames at 100 a second), each with a beat grid at
// 128 BPM and eight named cues.
std::filesystem::path six_track_cache()
{
    namespace mp = qm::msgpack;
    const auto folder =
        std::filesystem::temp_directory_path() / ("qm-bench-ndi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (int k = 0; k < 6; ++k) {
        const std::string key = "bench-deck-" + std::to_string(k);
        write_file(folder / (key + ".rwf"), qm::waveform::test::rwf(2, 30000));
        write_file(folder / (key + ".bg"),
                   qm::waveform::test::beatgrid_bytes({qm::waveform::test::marker(128.0f, 0.1f, 0)}));
        std::vector<std::uint8_t> cues;
        mp::write_map_header(cues, 2);
        mp::write_str(cues, "Hash");
        mp::write_bin(cues, std::vector<std::uint8_t>(32, '0'));
        mp::write_str(cues, "Cues");
        mp::write_array_header(cues, 8);
        for (int c = 0; c < 8; ++c) {
            // Around where the deck plays (60 s + k, below): from 1.5 s before to 2 s after, all in
            // the 4 s window or kept at its left edge, so the frame draws their lines, flags and labels.
            mp::write_map_header(cues, 3);
            mp::write_str(cues, "Time");
            mp::write_f32(cues, kPlayFrom + static_cast<float>(k) - 1.5f + 0.5f * static_cast<float>(c));
            mp::write_str(cues, "Name");
            mp::write_str(cues, "Cue " + std::to_string(c + 1) + " drop");
            mp::write_str(cues, "Hotcue");
            mp::write_bool(cues, c % 2 == 0);
        }
        write_file(folder / (key + ".cues"), cues);
    }
    return folder;
}

// state.range(0): 0 the blank frame (plain, nothing loaded),
// 1 six loaded decks in full UI, 2 the same plain.
void BM_EnabledPass(benchmark::State& state)
{
    qm::test::gui_app_with_fonts();
    const char* library = std::getenv("QM_FAKE_NDI");
    auto surface = make_ndi_surface();
    auto target = GlNdiTarget::create(*surface);
    if (!target) {
        state.SkipWithError(target.error().c_str());
        return;
    }
    const int variant = static_cast<int>(state.range(0));
    const auto cache = six_track_cache();
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    auto clock = std::make_shared<qm::io::ManualClock>();
    auto live = std::make_shared<qm::feed::LiveDeckState>();
    qm::feed::LiveConfiguration configuration;
    configuration.deck_count = variant == 0 ? 1 : 6;
    configuration.frame_rate = 25.0;
    live->publish_configuration(configuration);
    NdiOutputLoop loop(NdiLoopConfig{queue, live, clock, std::move(target.value()),
                                     library != nullptr ? library : kNdiLibraryName, cache});
    sender.set_enabled(true);
    sender.set_frame_rate(30.0);
    sender.set_full_ui(variant == 1);
    if (variant != 0) {
        for (std::size_t k = 0; k < 6; ++k) {
            sender.load_waveform(k, "bench-deck-" + std::to_string(k));
            sender.set_track_text(k, "A track title of some length " + std::to_string(k + 1), "The artist");
        }
    }
    loop.step();
    if (!loop.runtime_up()) {
        state.SkipWithError("no NDI runtime: set QM_FAKE_NDI to the test build's libndi.so.6");
        std::filesystem::remove_all(cache);
        return;
    }
    double position = kPlayFrom;
    for (auto _ : state) {
        // The decks play on: their positions, timecodes and beats change every frame. Every second
        // they jump back by one, as to a cue, so their cues stay in view however long the run.
        position += 1.0 / 30.0;
        if (position >= kPlayFrom + 1.0) {
            position = kPlayFrom;
        }
        for (std::size_t k = 0; k < 6; ++k) {
            qm::feed::DeckNumbers numbers;
            numbers.position = position + static_cast<double>(k);
            numbers.bpm = 128.0;
            numbers.beat = static_cast<std::uint8_t>(1 + static_cast<int>(position * 2.0) % 4);
            live->publish_deck_numbers(k, numbers);
        }
        clock->advance(std::chrono::milliseconds(34));
        benchmark::DoNotOptimize(loop.step());
    }
    state.counters["frames_sent"] = static_cast<double>(loop.frames_sent());
    std::filesystem::remove_all(cache);
}
BENCHMARK(BM_EnabledPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_TryPost(benchmark::State& state)
{
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    const std::string key = "917d3c9934bfd1ccacbf32093c40f662";
    for (auto _ : state) {
        sender.load_waveform(0, key);
        benchmark::DoNotOptimize(queue->try_receive());
    }
}
BENCHMARK(BM_TryPost);

std::int64_t monotonic_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The sending times the runtime named by QM_FAKE_NDI recorded from `from_ns` on (its "frame" lines).
std::vector<std::int64_t> frame_times(const std::filesystem::path& events, std::int64_t from_ns)
{
    std::vector<std::int64_t> times;
    std::ifstream in(events);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::int64_t at_ns = 0;
        std::string what;
        if (words >> at_ns >> what && what == "frame" && at_ns >= from_ns) {
            times.push_back(at_ns);
        }
    }
    return times;
}

// The output thread's pacing on the real clock at state.range(0) frames a second, frames drawn into
// memory and sent to the fake runtime: three seconds a run, the first half second left out. Counters:
// the frames a second, the median, 90th-percentile and longest gap between two frames (the set period
// is 1000 / rate ms; a loaded machine lengthens the gaps, never shortens the median).
void BM_FramePacingOnTheRealClock(benchmark::State& state)
{
    const char* library = std::getenv("QM_FAKE_NDI");
    if (library == nullptr) {
        state.SkipWithError("set QM_FAKE_NDI to the test build's libndi.so.6");
        return;
    }
    // The fake opens its record once per process.
    static const std::filesystem::path record = [] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("qm-bench-ndi-pacing-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ::setenv("QM_FAKE_NDI_RECORD", folder.c_str(), 1);
        return folder;
    }();
    const double rate = static_cast<double>(state.range(0));
    auto live = std::make_shared<qm::feed::LiveDeckState>();
    std::vector<double> gaps_ms;
    double frames_per_s = 0.0;
    for (auto _ : state) {
        const std::int64_t from_ns = monotonic_ns();
        NdiThreadConfig config;
        config.live = live;
        config.library = library;
        auto log = std::make_shared<qm::ndi::test::MemoryTargetLog>();
        config.make_target = [log]() -> qm::Result<std::unique_ptr<NdiFrameTarget>> {
            return std::unique_ptr<NdiFrameTarget>(std::make_unique<qm::ndi::test::MemoryTarget>(log));
        };
        auto sender = start_ndi_output(std::move(config));
        sender->set_frame_rate(rate);
        sender->set_enabled(true);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sender.reset(); // ends the thread
        const auto times = frame_times(record / "ndi-events.txt", from_ns + 500'000'000);
        if (times.size() < 3) {
            state.SkipWithError("the fake runtime recorded too few frames");
            return;
        }
        for (std::size_t i = 1; i < times.size(); ++i) {
            gaps_ms.push_back(double(times[i] - times[i - 1]) / 1e6);
        }
        frames_per_s = double(times.size() - 1) / (double(times.back() - times.front()) / 1e9);
    }
    std::sort(gaps_ms.begin(), gaps_ms.end());
    state.counters["frames_per_s"] = frames_per_s;
    state.counters["median_gap_ms"] = gaps_ms[gaps_ms.size() / 2];
    state.counters["p90_gap_ms"] = gaps_ms[gaps_ms.size() * 9 / 10];
    state.counters["max_gap_ms"] = gaps_ms.back();
}
BENCHMARK(BM_FramePacingOnTheRealClock)
    ->Arg(5)
    ->Arg(30)
    ->Arg(60)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
