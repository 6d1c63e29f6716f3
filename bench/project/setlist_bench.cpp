// The setlist's track look-up on a new track: a miss walks every entry with the fuzzy comparison.
#include "project/setlist.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 500 entries of 80 characters that neither contain nor resemble the query.
qm::project::Setlist long_setlist()
{
    qm::project::Setlist setlist;
    for (int i = 0; i < 500; ++i) {
        std::string title = "Artist " + std::to_string(i) + " - ";
        while (title.size() < 80) {
            title.push_back(static_cast<char>('a' + (title.size() * 7 + static_cast<std::size_t>(i)) % 26));
        }
        setlist.add_track(title, i);
    }
    return setlist;
}

void BM_FindTrackOffsetMiss(benchmark::State& state)
{
    const qm::project::Setlist setlist = long_setlist();
    const std::string query(80, 'Z');
    for (auto _ : state) {
        benchmark::DoNotOptimize(setlist.find_track_offset(query));
    }
}
BENCHMARK(BM_FindTrackOffsetMiss)->Unit(benchmark::kMillisecond);

} // namespace
