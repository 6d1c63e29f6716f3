// The update feed:
//
//   BM_ParseAndChooseAppcast  an appcast of 2,000 items, 1.26 MB (Sparkle namespace, enclosures for two
//                             systems, notes links and descriptions) read and its offer chosen.
//                             Target: under 50 ms.
#include "updater/appcast.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

// Item i gets the version 4.(i / 100).(i % 100), so item 1,234 is 4.12.34. The versions differ and
// rise through the feed, which puts the newest at its end: 4.19.99 for 2,000 items.
std::string appcast(int items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n<channel>\n"
                      "<title>Quillmarsh Viewer</title><link>https://example.org/download</link>\n";
    for (int i = 0; i < items; ++i) {
        const auto version = fmt::format("4.{}.{}", i / 100, i % 100);
        // One version fills each {0} of the item, its links, file names and attributes alike; {1}
        // is 88 characters of filler in the signature's place. Only the first enclosure names a
        // system.
        xml += fmt::format(
            "<item>\n  <title>Version {0}</title>\n"
            "  <sparkle:releaseNotesLink>https://example.org/notes/{0}.html</sparkle:releaseNotesLink>\n"
            "  <description><![CDATA[<ul><li>Fixes in the cue list</li></ul>]]></description>\n"
            "  <enclosure url=\"https://example.org/q-{0}.exe\" sparkle:os=\"windows\" "
            "sparkle:version=\"{0}\" "
            "length=\"98765432\"/>\n"
            "  <enclosure url=\"https://example.org/q-{0}-x86_64.AppImage\" sparkle:version=\"{0}\" "
            "sparkle:shortVersionString=\"{0}\" length=\"123456789\" type=\"application/octet-stream\" "
            "sparkle:edSignature=\"{1}\"/>\n</item>\n",
            version, std::string(88, 'A'));
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

void BM_ParseAndChooseAppcast(benchmark::State& state)
{
    // Built before the loop, so that only the reading and the choosing are timed.
    const std::string xml = appcast(2'000);
    for (auto _ : state) {
        const auto items = qm::updater::parse_appcast(xml);
        // 4.0.10 is item 10's own version, so the 1,989 items after it are newer than the one
        // passed in.
        benchmark::DoNotOptimize(qm::updater::choose_offer(*items, "4.0.10", std::nullopt));
    }
    state.counters["feed_bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_ParseAndChooseAppcast)->Unit(benchmark::kMillisecond);

} // namespace
