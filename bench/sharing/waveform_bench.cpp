// The sharing client's waveforms:
//   BM_ScanTickSixUnchangedDecks: one second's scan of six decks whose cache files did not change (a
//     title's MD5 and one metadata call each, no read), with the upload and announce lists built from it
//     (target: under 50 us).
//   BM_Sha256TwoMiB: the SHA-256 of a 2 MiB waveform, as a changed file costs the scan (reported).
#include "sharing/waveform_announce.hpp"
#include "sharing/waveform_scan.hpp"
#include "util/text.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTwoMiB = 2 * 1024 * 1024;

std::vector<std::uint8_t> waveform(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    // 44100 Hz, 441 samples per pixel, little-endian at offsets 8 and 12.
    const std::uint32_t rate = 44100;
    const std::uint32_t spp = 441;
    for (int i = 0; i < 4; ++i) {
        bytes[8 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
        bytes[12 + i] = static_cast<std::uint8_t>(spp >> (8 * i));
    }
    return bytes;
}

struct CacheFolder
{
    CacheFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "qm-bench-scan-XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "cache");
    }
    ~CacheFolder()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path cache() const { return root / "cache"; }
    fs::path root;
};

void BM_ScanTickSixUnchangedDecks(benchmark::State& state)
{
    CacheFolder folder;
    qm::web::DeckTitleList titles;
    for (std::size_t deck = 0; deck < titles.size(); ++deck) {
        titles[deck] = "Artist " + std::to_string(deck) + " - A Track Title (Extended Mix)";
        const auto bytes = waveform(kTwoMiB, static_cast<std::uint8_t>(deck));
        std::ofstream(folder.cache() / (qm::compute_md5_hex(titles[deck]) + ".rwf"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::optional<fs::path> cache = folder.cache();
    qm::sharing::WaveformScan scan = qm::sharing::scan_cached_waveforms(titles, {}, cache);
    std::set<qm::sharing::WaveformKey> confirmed;
    for (const auto& entry : scan.entries) {
        confirmed.insert({entry.waveform->md5, entry.waveform->rev});
    }
    for (auto _ : state) {
        scan = qm::sharing::scan_cached_waveforms(titles, std::move(scan), cache);
        auto uploads = qm::sharing::upload_list_of(scan);
        auto announce = qm::sharing::announce_list_of(scan, confirmed);
        benchmark::DoNotOptimize(uploads.data());
        benchmark::DoNotOptimize(announce.data());
    }
    if (scan.counter != 6) {
        state.SkipWithError("an unchanged file was read again");
    }
}
BENCHMARK(BM_ScanTickSixUnchangedDecks)->Unit(benchmark::kMicrosecond);

void BM_Sha256TwoMiB(benchmark::State& state)
{
    const auto bytes = waveform(kTwoMiB, 1);
    for (auto _ : state) {
        auto digest = qm::sharing::sha256_of(bytes);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kTwoMiB));
}
BENCHMARK(BM_Sha256TwoMiB)->Unit(benchmark::kMillisecond);

} // namespace
