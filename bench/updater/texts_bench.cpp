// The updater's texts:
//
//   BM_ReleaseNotesToText  1 MiB of release-notes HTML (headings, lists, entities, comments, a style
//                          block) as text. Target: under 20 ms.
//   BM_CompareVersions     two versions of 40 components each, equal but for the last. Target: under 1 µs.
//   BM_CompareVersionsWide  the same with U+3000 (three bytes) between the components.
#include "updater/notes.hpp"
#include "updater/version.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string notes_html(std::size_t bytes)
{
    const std::string block =
        "<h2>Version 4.1</h2>\n<style>li > p { margin: 0; }</style>\n<ul>\n"
        "  <li>Cue list saves no longer &ldquo;forget&rdquo; the last row</li>\n"
        "  <li>MIDI learn works with ports named &lt;none&gt;&hellip; &#8212; &#x2014;</li>\n"
        "</ul>\n<!-- ticket 1234 > 5 -->\n<p>Thanks&nbsp;to <b>everyone</b> &amp; more.<br>\n"
        "Caf\u00E9\u3000\u00A0 the team</p>\n";
    std::string html;
    html.reserve(bytes + block.size());
    while (html.size() < bytes) {
        html += block;
    }
    return html;
}

std::string long_version(char last, const std::string& separator = ".")
{
    std::string version;
    for (int i = 0; i < 39; ++i) {
        version += std::to_string(i * 37 % 1000) + separator;
    }
    version.push_back(last);
    return version;
}

void BM_ReleaseNotesToText(benchmark::State& state)
{
    const std::string html = notes_html(1 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::updater::release_notes_to_text(html));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_ReleaseNotesToText)->Unit(benchmark::kMillisecond);

void BM_CompareVersions(benchmark::State& state)
{
    const std::string a = long_version('9');
    const std::string b = long_version('8');
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::updater::compare_versions(a, b));
    }
}
BENCHMARK(BM_CompareVersions)->Unit(benchmark::kNanosecond);

void BM_CompareVersionsWide(benchmark::State& state)
{
    const std::string a = long_version('9', "\u3000");
    const std::string b = long_version('8', "\u3000");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::updater::compare_versions(a, b));
    }
}
BENCHMARK(BM_CompareVersionsWide)->Unit(benchmark::kNanosecond);

} // namespace
