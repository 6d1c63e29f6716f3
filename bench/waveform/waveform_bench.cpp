// Loading a five-minute stereo track (file read, checks, mix-down, lines, beat grid, ticks) and
// drawing its 1024 x 64 overview.
#include "tests/waveform/cache_bytes.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "waveform/overview.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace wf = qm::waveform;

constexpr std::int32_t kFrames = 30000; // 300 s at 100 frames a second
constexpr std::int32_t kChannels = 2;
const std::string kKey = "917d3c9934bfd1ccacbf32093c40f662";

std::vector<std::uint8_t> track_rwf()
{
    return wf::test::rwf(kChannels, kFrames, {}, wf::test::colour_block(kFrames, kFrames));
}

// 120 BPM from a first beat at 0 s to a terminal marker at 299.5 s: 600 beats.
std::vector<std::uint8_t> track_bg()
{
    return wf::test::beatgrid_bytes({wf::test::marker(120, 0, 599), wf::test::marker(120, 299.5f, 0, true)});
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the vertex lists as the GL half would, without a GPU.
class DiscardingGpu final : public wf::RendererGpu
{
  public:
    // Builds the line list as the GL half does when it uploads it.
    void take_lines(std::shared_ptr<const wf::WaveformData> waveform) override
    {
        if (waveform) {
            auto vertices = wf::line_vertices(*waveform);
            benchmark::DoNotOptimize(vertices.data());
        }
    }
    void take_ticks(std::vector<wf::BeatTickVertex> vertices) override
    {
        benchmark::DoNotOptimize(vertices.data());
    }
    wf::TextureName draw(wf::WaveformRenderer&, const wf::FrameRequest&) override { return 0; }
    void release() override {}
};

struct CacheFolder
{
    std::filesystem::path path;
    CacheFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-waveform-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        write_file(path / (kKey + ".rwf"), track_rwf());
        write_file(path / (kKey + ".bg"), track_bg());
    }
    ~CacheFolder() { std::filesystem::remove_all(path); }
};

void BM_LoadFiveMinuteStereoTrack(benchmark::State& state)
{
    CacheFolder cache;
    wf::DeckWaveformManager manager(cache.path);
    manager.init_gpu_deck(0, [] { return std::make_unique<DiscardingGpu>(); });
    std::uint32_t ticks = 0;
    for (auto _ : state) {
        auto loaded = manager.load_waveform_file(0, kKey);
        if (!loaded) {
            state.SkipWithError(loaded.error().c_str());
            break;
        }
        // The only holder lets go, so that the next load reads and parses the file again.
        manager.with_renderer(0, [&](wf::WaveformRenderer& r) {
            ticks = r.beat_vertex_count();
            r.clear_waveform_data();
        });
    }
    state.counters["beats"] = ticks / 12.0;
}
BENCHMARK(BM_LoadFiveMinuteStereoTrack)->Unit(benchmark::kMillisecond);

// Another window loading the track one of them already shows: the file is read and compared, the
// parsed copy is shared.
void BM_LoadTrackAnotherWindowShows(benchmark::State& state)
{
    CacheFolder cache;
    wf::DeckWaveformManager shown(cache.path);
    wf::DeckWaveformManager other(cache.path);
    for (auto* manager : {&shown, &other}) {
        manager->init_gpu_deck(0, [] { return std::make_unique<DiscardingGpu>(); });
    }
    if (!shown.load_waveform_file(0, kKey)) {
        state.SkipWithError("the first load failed");
        return;
    }
    for (auto _ : state) {
        auto loaded = other.load_waveform_file(0, kKey);
        if (!loaded) {
            state.SkipWithError(loaded.error().c_str());
            break;
        }
    }
}
BENCHMARK(BM_LoadTrackAnotherWindowShows)->Unit(benchmark::kMillisecond);

void BM_Overview1024x64(benchmark::State& state)
{
    auto waveform = wf::parse_rwf(track_rwf());
    for (auto _ : state) {
        auto image = wf::render_overview(waveform.value(), 1024, 64);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Overview1024x64)->Unit(benchmark::kMillisecond);

} // namespace
