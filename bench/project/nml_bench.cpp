// The NML playlist import of a large collection (50,000 entries with cue points, a 200-entry playlist),
// and how fast hostile files are refused. Counters: the file's size and the process's peak resident
// size after the runs.
#include "project/nml/nml_import.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

fs::path bench_file(const std::string& name)
{
    return fs::temp_directory_path() / ("qm-nml-bench-" + std::to_string(::getpid()) + "-" + name);
}

double peak_resident_mib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
}

std::string file_name(int i)
{
    return "Track " + std::to_string(i) + " (Extended Mix).mp3";
}

// Written in pieces, so the generator's own memory does not hide the import's peak.
void write_collection(const fs::path& path, int entries, int playlist)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD "
           "COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\""
        << entries << "\">\n";
    for (int i = 0; i < entries; ++i) {
        out << "<ENTRY MODIFIED_DATE=\"2024/3/1\" MODIFIED_TIME=\"43200\" "
               "AUDIO_ID=\"AQAAAAAAAAAAAAAAAAAAAA==\" TITLE=\"Title "
            << i << " &amp; Friends\" ARTIST=\"Artist " << i % 977 << "\">"
            << "<LOCATION DIR=\"/:Users/:dj/:Music/:Crate " << i % 50 << "/:\" FILE=\"" << file_name(i)
            << "\" VOLUME=\"Macintosh HD\" VOLUMEID=\"abcd\"></LOCATION>\n"
            << "<ALBUM TRACK=\"" << i % 12 + 1 << "\" TITLE=\"Album " << i % 3001 << "\"></ALBUM>"
            << "<MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO>"
            << "<INFO BITRATE=\"320000\" GENRE=\"Techno\" KEY=\"8A\" PLAYTIME=\"" << 300 + i % 200
            << "\" PLAYTIME_FLOAT=\"" << 300 + i % 200
            << ".123456\" IMPORT_DATE=\"2024/1/1\" FLAGS=\"12\" FILESIZE=\"" << 9000000 + i << "\"></INFO>"
            << "<TEMPO BPM=\"" << 120 + i % 15 << ".000000\" BPM_QUALITY=\"100.000000\"></TEMPO>"
            << "<LOUDNESS PEAK_DB=\"-0.5\" PERCEIVED_DB=\"0.2\" ANALYZED_DB=\"0.2\"></LOUDNESS>"
            << "<MUSICAL_KEY VALUE=\"" << i % 24 << "\"></MUSICAL_KEY>\n";
        out << "<CUE_V2 NAME=\"AutoGrid\" DISPL_ORDER=\"0\" TYPE=\"4\" START=\"12.5\" LEN=\"0.000000\" "
               "REPEATS=\"-1\" "
               "HOTCUE=\"0\"><GRID BPM=\"128.0\"></GRID></CUE_V2>\n";
        for (int c = 1; c <= 4; ++c) {
            out << "<CUE_V2 NAME=\"Cue " << c << "\" DISPL_ORDER=\"" << c << "\" TYPE=\"0\" START=\""
                << c * 15000.25 << "\" LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"" << c << "\"></CUE_V2>\n";
        }
        out << "</ENTRY>\n";
    }
    out << "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
           "<NODE TYPE=\"PLAYLIST\" NAME=\"Show\"><PLAYLIST ENTRIES=\""
        << playlist << "\" TYPE=\"LIST\" UUID=\"0123456789abcdef\">\n";
    for (int i = 0; i < playlist; ++i) {
        const int track = (i * 7919) % entries;
        out << "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Macintosh HD/:Users/:dj/:Music/:Crate " << track % 50
            << "/:" << file_name(track) << "\"></PRIMARYKEY></ENTRY>\n";
    }
    out << "</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>\n";
}

void BM_ImportLargeCollection(benchmark::State& state)
{
    const auto path = bench_file("collection.nml");
    write_collection(path, static_cast<int>(state.range(0)), 200);
    const double file_mib = static_cast<double>(fs::file_size(path)) / kMiB;
    const double rss_before = peak_resident_mib();
    for (auto _ : state) {
        auto setlist = qm::project::read_nml_playlist(path);
        if (!setlist || setlist->titles().size() != 200) {
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(setlist);
    }
    state.counters["file_MiB"] = file_mib;
    state.counters["peak_rss_MiB"] = peak_resident_mib();
    state.counters["peak_rss_growth_MiB"] = peak_resident_mib() - rss_before;
    fs::remove(path);
}
BENCHMARK(BM_ImportLargeCollection)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

void refused(benchmark::State& state, const fs::path& path)
{
    for (auto _ : state) {
        auto setlist = qm::project::read_nml_playlist(path);
        if (setlist) {
            state.SkipWithError("hostile file imported");
            break;
        }
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / kMiB;
    fs::remove(path);
}

void BM_RefuseNestedElements(benchmark::State& state)
{
    const auto path = bench_file("deep.nml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<NML><PLAYLISTS>";
        for (int i = 0; i < 100000; ++i) {
            out << "<NODE><SUBNODES>";
        }
        for (int i = 0; i < 100000; ++i) {
            out << "</SUBNODES></NODE>";
        }
        out << "</PLAYLISTS></NML>";
    }
    refused(state, path);
}
BENCHMARK(BM_RefuseNestedElements)->Unit(benchmark::kMillisecond);

void BM_RefuseEntityExpansion(benchmark::State& state)
{
    const auto path = bench_file("laughs.nml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<!DOCTYPE NML [<!ENTITY lol0 \"lol\">";
        for (int i = 1; i < 10; ++i) {
            out << "<!ENTITY lol" << i << " \"";
            for (int j = 0; j < 10; ++j) {
                out << "&lol" << i - 1 << ";";
            }
            out << "\">";
        }
        out << "]><NML><COLLECTION><ENTRY TITLE=\"&lol9;\"/></COLLECTION></NML>";
    }
    refused(state, path);
}
BENCHMARK(BM_RefuseEntityExpansion)->Unit(benchmark::kMicrosecond);

void BM_RefuseOversizedSparseFile(benchmark::State& state)
{
    const auto path = bench_file("huge.nml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<NML>";
    }
    fs::resize_file(path, std::uintmax_t{300} << 20);
    refused(state, path);
}
BENCHMARK(BM_RefuseOversizedSparseFile)->Unit(benchmark::kMicrosecond);

} // namespace
