// Project workbooks of a large show (10,000 cues, 500 setlist rows): loading, and replacing one sheet.
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace qm::sheets;

// Builds two sheets in memory, writes them once to a workbook in a temporary folder, and measures
// reading that file and replacing one sheet in it. All benchmarks share the file through
// workbook_path, which creates it on first use. A replacement writes back the same content, so the
// benchmarks can run in any order and the file keeps its two sheets.
constexpr int kCues = 10'000;
constexpr int kSetlistRows = 500;

// Row 0 holds the headers, so cue i stands in row i + 1. Twenty cues in a row share a track, which
// gives tracks 0 to 499, the same names as the setlist's rows.
Sheet cuelist_sheet()
{
    Sheet sheet;
    sheet.name = "cuelist";
    const char* headers[] = {"Track", "Time", "Beatgrid", "Label", "Beat", "Id"};
    for (std::uint32_t c = 0; c < 6; ++c) {
        sheet.set(0, c, Cell::make_text(headers[c]));
    }
    for (std::uint32_t i = 0; i < kCues; ++i) {
        const std::uint32_t row = i + 1;
        sheet.set(
            row, 0,
            Cell::make_text("Artist " + std::to_string(i / 20) + " - Track title " + std::to_string(i / 20)));
        sheet.set(row, 1, Cell::make_float(i * 1.25 + 0.04));
        sheet.set(row, 2, Cell::make_float(i * 2.5));
        // The two spaces matter: OpenDocument collapses plain runs of spaces, so the second needs
        // its own element in the file.
        sheet.set(row, 3, Cell::make_text("Drop  " + std::to_string(i % 7)));
        sheet.set(row, 4, Cell::make_boolean(i % 2 == 0));
        sheet.set(row, 5, Cell::make_float(i));
    }
    return sheet;
}

Sheet setlist_sheet()
{
    Sheet sheet;
    sheet.name = "setlist";
    sheet.set(0, 0, Cell::make_text("Track"));
    sheet.set(0, 1, Cell::make_text("Timecode"));
    for (std::uint32_t i = 0; i < kSetlistRows; ++i) {
        sheet.set(i + 1, 0,
                  Cell::make_text("Artist " + std::to_string(i) + " - Track title " + std::to_string(i)));
        // The remainder keeps the minutes at two digits: index 12 gives 00:02:12:05.
        sheet.set(i + 1, 1, Cell::make_text("00:0" + std::to_string(i % 10) + ":12:05"));
    }
    return sheet;
}

// Removes the benchmark's folder when the program ends.
struct Cleanup
{
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
};

// The path is a function-local static, so the folder and file are made once, by whichever
// benchmark asks first. The process id keeps programs running side by side apart.
std::filesystem::path workbook_path()
{
    static const std::filesystem::path path = [] {
        const auto dir =
            std::filesystem::temp_directory_path() / ("qm-bench-sheets-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Static, so that it lasts until the program ends; as a plain local it would remove the
        // folder when this lambda returns.
        static const Cleanup cleanup{dir};
        const auto file = dir / "project.ods";
        // The sheets are written in two updates, so the second one has to keep the setlist that
        // the first one wrote.
        for (const Sheet& sheet : {setlist_sheet(), cuelist_sheet()}) {
            auto written = update_workbook_file(file, WorkbookPolicy::kReplaceUnreadable,
                                                [&](WorkbookEditor& editor) { editor.replace_sheet(sheet); });
            if (!written) {
                std::abort();
            }
        }
        return file;
    }();
    return path;
}

void report_peak_memory(benchmark::State& state)
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process and never falls, so a
    // benchmark's figure includes the peaks of those run before it; run one alone to see its own.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LoadWorkbook(benchmark::State& state)
{
    const auto path = workbook_path();
    for (auto _ : state) {
        auto book = read_workbook_file(path);
        // A count other than two means a sheet was lost or added, and the time would not be that
        // of the intended workbook.
        if (!book || book->sheets.size() != 2) {
            state.SkipWithError("workbook did not read");
            break;
        }
        benchmark::DoNotOptimize(book->sheets.back().cells.size());
    }
    report_peak_memory(state);
}
BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond);

// A sheet's save: the sheet built from memory, the other one kept, the file saved atomically.
void replace_sheet_bench(benchmark::State& state, const Sheet& sheet)
{
    // Fetched before the loop so that creating the file is not timed; the caller has likewise
    // built the sheet already.
    const auto path = workbook_path();
    for (auto _ : state) {
        auto written = update_workbook_file(path, WorkbookPolicy::kKeepUnreadable,
                                            [&](WorkbookEditor& editor) { editor.replace_sheet(sheet); });
        if (!written) {
            state.SkipWithError(written.error().c_str());
            break;
        }
    }
    report_peak_memory(state);
}

void BM_ReplaceCuelistSheet(benchmark::State& state)
{
    replace_sheet_bench(state, cuelist_sheet());
}
BENCHMARK(BM_ReplaceCuelistSheet)->Unit(benchmark::kMillisecond);

void BM_ReplaceSetlistSheet(benchmark::State& state)
{
    replace_sheet_bench(state, setlist_sheet());
}
BENCHMARK(BM_ReplaceSetlistSheet)->Unit(benchmark::kMillisecond);

} // namespace
