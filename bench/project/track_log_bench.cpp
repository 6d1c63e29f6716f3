// The track history export over a long log: 20,000 and 100,000 lines of six decks changing tracks, read from
// the file, every line parsed, all kept, formatted in a zone with daylight saving and saved.
#include "project/track_logger.hpp"

#include <benchmark/benchmark.h>

#include <date/tz.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using qm::project::FileChosen;
using qm::project::FileDialogRequest;

// The save dialog answers with the same path every time.
class FixedDialogs final : public qm::project::FileDialogs
{
  public:
    explicit FixedDialogs(fs::path path) : path_(std::move(path)) {}
    void open_file(const FileDialogRequest&, FileChosen done) override { done(std::nullopt); }
    void save_file(const FileDialogRequest&, FileChosen done) override { done(path_); }
    void message_box(const std::string&, const std::string&, std::function<void()> done) override { done(); }
    fs::path documents_folder() const override { return "."; }

  private:
    fs::path path_;
};

// `lines` lines (100,000 unless told) from 2024-01-01 00:00 UTC, one change every 30 s across six decks.
std::string long_log(std::uint64_t lines = 100'000)
{
    std::string text;
    const std::uint64_t start = 1704067200000;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const qm::project::TrackEvent e{fmt::format("Track number {} - Extended Mix, \"Remastered\"", i),
                                        fmt::format("Artist {}", i % 97), fmt::format("Album {}", i % 13),
                                        fmt::format("track_changed_deck_{}", i % 6 + 1), start + i * 30'000};
        text += *qm::project::serialize_track_event(e);
        text += '\n';
    }
    return text;
}

// Reading the log file of `state.range(0)` plays, building the CSV text and saving it: what the Actions
// window's Export runs on the UI thread once its dialog has answered (20,000 plays: under 100 ms).
void BM_ExportTrackHistory(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / fmt::format("qm-track-bench-{}", ::getpid());
    fs::create_directories(folder);
    const fs::path log = folder / "track_log.jsonl";
    std::ofstream(log, std::ios::binary) << long_log(static_cast<std::uint64_t>(state.range(0)));
    auto context = std::make_shared<qm::project::TrackHistoryExport>();
    context->log_file = log;
    context->dialogs = std::make_shared<FixedDialogs>(folder / "tracklist.csv");
    context->zone = date::locate_zone("Europe/Berlin");
    for (auto _ : state) {
        qm::project::export_track_history_csv(context, {2023, 12, 31, 0, 0, 0}, {2025, 1, 1, 0, 0, 0});
    }
    state.counters["csv_bytes"] = static_cast<double>(fs::file_size(folder / "tracklist.csv"));
    fs::remove_all(folder);
}
BENCHMARK(BM_ExportTrackHistory)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The CSV text alone, from the log's bytes in memory.
void BM_TrackHistoryCsv100k(benchmark::State& state)
{
    const std::string log = long_log();
    const date::time_zone* zone = date::locate_zone("Europe/Berlin");
    for (auto _ : state) {
        auto csv = qm::project::track_history_csv(log, 0, std::numeric_limits<std::uint64_t>::max(), *zone);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_TrackHistoryCsv100k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
