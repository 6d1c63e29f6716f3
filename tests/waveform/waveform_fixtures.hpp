// Waveform tests' helpers: .rwf and .bg bytes, a cache folder, and a recording GPU half.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "msgpack/writer.hpp"
#include "support/files.hpp"
#include "waveform/deck_waveform_manager.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::waveform::test {

inline void put_i32(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A .rwf file: the header, `peaks` as given (or `length` x `channels` pairs of (-k, k) with k the
// frame number mod 128 when empty), and then `tail` (a colour block or anything else).
inline std::vector<std::uint8_t> rwf(std::int32_t channels, std::int32_t length, std::vector<std::int8_t> peaks = {},
                                     const std::vector<std::uint8_t>& tail = {}, std::int32_t sample_rate = 44100,
                                     std::int32_t samples_per_pixel = 441)
{
    std::vector<std::uint8_t> out;
    put_i32(out, 1);
    put_i32(out, channels);
    put_i32(out, sample_rate);
    put_i32(out, samples_per_pixel);
    put_i32(out, 0);
    put_i32(out, length);
    if (peaks.empty() && length > 0 && channels > 0) {
        for (std::int32_t i = 0; i < length; ++i) {
            for (std::int32_t c = 0; c < channels; ++c) {
                peaks.push_back(static_cast<std::int8_t>(-(i % 128)));
                peaks.push_back(static_cast<std::int8_t>(i % 128));
            }
        }
    }
    for (auto p : peaks) {
        out.push_back(static_cast<std::uint8_t>(p));
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// "CLRS", the count, then `present` triples (frame i: (i, 2i, 3i) mod 256).
inline std::vector<std::uint8_t> colour_block(std::int32_t count, std::int32_t present)
{
    std::vector<std::uint8_t> out{'C', 'L', 'R', 'S'};
    put_i32(out, count);
    for (std::int32_t i = 0; i < present; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(2 * i));
        out.push_back(static_cast<std::uint8_t>(3 * i));
    }
    return out;
}

inline feed::BeatgridMarker marker(float bpm, float position, std::uint32_t beats_to_next, bool terminal = false)
{
    feed::BeatgridMarker m;
    m.bpm = bpm;
    m.position = position;
    m.beats_to_next = beats_to_next;
    m.terminal = terminal;
    return m;
}

// A BeatgridPayload as the feed sends it: a map with the 32-byte key and the markers as maps.
inline std::vector<std::uint8_t> beatgrid_bytes(const std::vector<feed::BeatgridMarker>& markers)
{
    namespace mp = qm::msgpack;
    std::vector<std::uint8_t> out;
    mp::write_map_header(out, 3);
    mp::write_str(out, "Hash");
    mp::write_bin(out, std::vector<std::uint8_t>(32, '0'));
    mp::write_str(out, "Total");
    mp::write_uint(out, markers.size());
    mp::write_str(out, "Markers");
    mp::write_array_header(out, static_cast<std::uint32_t>(markers.size()));
    for (const auto& m : markers) {
        mp::write_map_header(out, 4);
        mp::write_str(out, "Bpm");
        mp::write_f32(out, m.bpm);
        mp::write_str(out, "Position");
        mp::write_f32(out, m.position);
        mp::write_str(out, "Terminal");
        mp::write_bool(out, m.terminal);
        mp::write_str(out, "BeatsToNext");
        mp::write_uint(out, m.beats_to_next);
    }
    return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the renderers handed their GPU halves, shared by every half one factory made.
struct GpuJournal
{
    std::vector<std::string> calls;
    std::vector<WaveformVertex> lines;
    std::vector<BeatTickVertex> ticks;
    int live = 0; // halves made and not released
};

class RecordingGpu final : public RendererGpu
{
  public:
    explicit RecordingGpu(std::shared_ptr<GpuJournal> journal) : journal_(std::move(journal)) { ++journal_->live; }
    void take_lines(std::vector<WaveformVertex> vertices) override
    {
        journal_->calls.push_back("lines " + std::to_string(vertices.size()));
        journal_->lines = std::move(vertices);
    }
    void take_ticks(std::vector<BeatTickVertex> vertices) override
    {
        journal_->calls.push_back("ticks " + std::to_string(vertices.size()));
        journal_->ticks = std::move(vertices);
    }
    TextureName draw(WaveformRenderer& renderer, const FrameRequest& request) override
    {
        journal_->calls.push_back("draw " + std::to_string(request.width) + "x" + std::to_string(request.height));
        renderer.view.render_width = request.width;
        renderer.view.render_height = request.height;
        return 7;
    }
    void release() override
    {
        journal_->calls.push_back("release");
        --journal_->live;
    }

  private:
    std::shared_ptr<GpuJournal> journal_;
};

// A cache folder and a manager reading it, with every deck set up on recording GPU halves.
struct ManagerRig
{
    qm::test::TempDir dir{"qm-waveform"};
    std::filesystem::path cache = dir.path() / "cache";
    std::shared_ptr<GpuJournal> gpu = std::make_shared<GpuJournal>();
    DeckWaveformManager manager{cache};

    RendererGpuFactory factory()
    {
        return [journal = gpu] { return std::make_unique<RecordingGpu>(journal); };
    }
    ManagerRig(bool set_up = true)
    {
        std::filesystem::create_directories(cache);
        if (set_up) {
            manager.init_gpu_all_decks(factory());
        }
    }
    void put_rwf(const std::string& key, const std::vector<std::uint8_t>& bytes)
    {
        write_bytes(cache / (key + ".rwf"), bytes);
    }
    void put_bg(const std::string& key, const std::vector<std::uint8_t>& bytes)
    {
        write_bytes(cache / (key + ".bg"), bytes);
    }
    // A copy of what the deck's renderer holds; none for an empty slot.
    template <class F> auto look(std::size_t deck, F&& f)
    {
        std::optional<decltype(f(std::declval<WaveformRenderer&>()))> out;
        manager.with_renderer(deck, [&](WaveformRenderer& r) { out = f(r); });
        return out;
    }
    float zoom(std::size_t deck)
    {
        return look(deck, [](WaveformRenderer& r) { return r.view.zoom; }).value_or(-1.0f);
    }
    std::int32_t length(std::size_t deck)
    {
        return look(deck, [](WaveformRenderer& r) { return r.waveform() ? r.waveform()->length : -1; }).value_or(-2);
    }
};

} // namespace qm::waveform::test
