// Waveform tests' helpers: a cache folder, a manager reading it, and a recording GPU half.
#pragma once

#include "support/files.hpp"
#include "waveform/cache_bytes.hpp"
#include "waveform/deck_waveform_manager.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::waveform::test {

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
    int live = 0;           // halves made and not released
    bool unchanged = false; // draws hand back the texture without drawing into it
};

class RecordingGpu final : public RendererGpu
{
  public:
    explicit RecordingGpu(std::shared_ptr<GpuJournal> journal) : journal_(std::move(journal))
    {
        ++journal_->live;
    }
    // Builds the line list as the GL half does when it uploads it.
    void take_lines(std::shared_ptr<const WaveformData> waveform) override
    {
        auto vertices = waveform ? line_vertices(*waveform) : std::vector<WaveformVertex>{};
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
        journal_->calls.push_back("draw " + std::to_string(request.width) + "x" +
                                  std::to_string(request.height));
        if (request.width == 0 || request.height == 0) {
            return 0; // as the GL half: no targets, nothing to show
        }
        renderer.view.render_width = request.width;
        renderer.view.render_height = request.height;
        if (!journal_->unchanged) {
            ++renderer.view.frames_drawn;
        }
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
        return look(deck, [](WaveformRenderer& r) { return r.waveform() ? r.waveform()->length : -1; })
            .value_or(-2);
    }
};

} // namespace qm::waveform::test
