// Loading a five-minute stereo track (file read, checks, mix-down, lines, beat grid, ticks) and
// drawing its 1024 x 64 overview.
#include "msgpack/writer.hpp"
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

namespace mp = qm::msgpack;
namespace wf = qm::waveform;

constexpr std::int32_t kFrames = 30000; // 300 s at 100 frames a second
constexpr std::int32_t kChannels = 2;
const std::string kKey = "917d3c9934bfd1ccacbf32093c40f662";

void put_i32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    }
}

std::vector<std::uint8_t> track_rwf()
{
    std::vector<std::uint8_t> out;
    for (std::int32_t word : {1, kChannels, 44100, 441, 0, kFrames}) {
        put_i32(out, word);
    }
    for (std::int32_t i = 0; i < kFrames; ++i) {
        for (std::int32_t c = 0; c < kChannels; ++c) {
            const int level = (i * 37 + c * 11) % 128;
            out.push_back(static_cast<std::uint8_t>(-level));
            out.push_back(static_cast<std::uint8_t>(level));
        }
    }
    out.insert(out.end(), {'C', 'L', 'R', 'S'});
    put_i32(out, kFrames);
    for (std::int32_t i = 0; i < kFrames; ++i) {
        out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i >> 3), std::uint8_t(255 - i)});
    }
    return out;
}

// 120 BPM from a first beat at 0 s to a terminal marker at 299.5 s: 600 beats.
std::vector<std::uint8_t> track_bg()
{
    std::vector<std::uint8_t> out;
    mp::write_map_header(out, 3);
    mp::write_str(out, "Hash");
    mp::write_bin(out, std::vector<std::uint8_t>(kKey.begin(), kKey.end()));
    mp::write_str(out, "Total");
    mp::write_uint(out, 600);
    mp::write_str(out, "Markers");
    mp::write_array_header(out, 2);
    for (auto [position, beats, terminal] : {std::tuple{0.0f, 599u, false}, std::tuple{299.5f, 0u, true}}) {
        mp::write_map_header(out, 4);
        mp::write_str(out, "Bpm");
        mp::write_f32(out, 120.0f);
        mp::write_str(out, "Position");
        mp::write_f32(out, position);
        mp::write_str(out, "Terminal");
        mp::write_bool(out, terminal);
        mp::write_str(out, "BeatsToNext");
        mp::write_uint(out, beats);
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Takes the vertex lists as the GL half would, without a GPU.
class DiscardingGpu final : public wf::RendererGpu
{
  public:
    void take_lines(std::vector<wf::WaveformVertex> vertices) override { benchmark::DoNotOptimize(vertices.data()); }
    void take_ticks(std::vector<wf::BeatTickVertex> vertices) override { benchmark::DoNotOptimize(vertices.data()); }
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
    for (auto _ : state) {
        auto loaded = manager.load_waveform_file(0, kKey);
        if (!loaded) {
            state.SkipWithError(loaded.error().c_str());
            break;
        }
    }
    std::uint32_t ticks = 0;
    manager.with_renderer(0, [&](wf::WaveformRenderer& r) { ticks = r.beat_vertex_count(); });
    state.counters["beats"] = ticks / 12.0;
}
BENCHMARK(BM_LoadFiveMinuteStereoTrack)->Unit(benchmark::kMillisecond);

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
