// Timecode text formatting and parsing, track keys and matching normalisation.
#include "util/text.hpp"
#include "util/timecode.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_FormatTimecodeText(benchmark::State& state)
{
    // Benchmark arguments are integers, so 2997 stands for 29.97; 25 is used as it is.
    const double rate = state.range(0) == 2997 ? 29.97 : static_cast<double>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::format_timecode_text(seconds, rate));
        // The time moves on at each call, so the text isn't the same one over and over. It starts
        // again past 360,000 s (100 hours), after about 10.9 million calls.
        seconds += 0.033;
        if (seconds > 360000.0) {
            seconds = 0.0;
        }
    }
}
BENCHMARK(BM_FormatTimecodeText)->Arg(25)->Arg(2997);

void BM_ParseTimecodeText(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::parse_timecode_text("01:02:03:12", 25.0));
    }
}
BENCHMARK(BM_ParseTimecodeText);

void BM_ComputeMd5Hex(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::compute_md5_hex("Artist Name - Song Title (Extended Remix)"));
    }
}
BENCHMARK(BM_ComputeMd5Hex);

void BM_NormalizeForMatching(benchmark::State& state)
{
    for (auto _ : state) {
        // Mixes accented letters, a dash, brackets and a digit, so the input isn't plain ASCII.
        benchmark::DoNotOptimize(qm::normalize_for_matching("Björk – Jóga (Ça Va 2 Remix)"));
    }
}
BENCHMARK(BM_NormalizeForMatching);

} // namespace
