// A track's cache files as the waveform views and the deck panels use them: the .rwf file taken
// apart whole, its peaks mixed down into the view's lines and drawn into an overview; the .bg file's
// markers expanded into the ticks over that waveform's length; the .cues file's cue times as the
// cue table's timecode texts.
// Input: records (see fuzz_input.hpp): the .rwf bytes, the .bg bytes, the .cues bytes, then the
// overview's width and height (a byte each).
#include "feed/codec/brv_decode.hpp"
#include "fuzz/fuzz_input.hpp"
#include "util/timecode.hpp"
#include "waveform/cache_files.hpp"
#include "waveform/overview.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using qm::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::span<const std::uint8_t>> files;
    qm::fuzz::for_each_datagram(std::span(data, size),
                                [&](std::span<const std::uint8_t> record) { files.push_back(record); });
    files.resize(4);

    namespace wf = qm::waveform;
    auto waveform = wf::parse_rwf(files[0]);
    if (waveform) {
        // Every frame has its peaks and a colour, the lines their fixed count.
        const auto frames = static_cast<std::size_t>(waveform->length);
        check(waveform->colours.size() == frames);
        check(waveform->peaks.size() == 2 * frames * static_cast<std::size_t>(waveform->channels));
        check(wf::mix_down(*waveform).size() == frames);
        check(wf::line_vertices(*waveform).size() == wf::line_vertex_count(frames));
        (void)wf::duration_secs(*waveform);
        const std::span<const std::uint8_t> size_bytes = files[3];
        const int width = size_bytes.size() > 0 ? 1 + size_bytes[0] : 64;
        const int height = size_bytes.size() > 1 ? 1 + size_bytes[1] % 64 : 16;
        (void)wf::render_overview(*waveform, width, height);
    }

    if (auto beatgrid = qm::feed::decode_beatgrid_payload(files[1]); beatgrid && waveform) {
        // As the deck's renderer builds its ticks.
        const float pps = waveform->pps();
        const auto beats = wf::expand_beats(beatgrid->markers, static_cast<float>(waveform->length) / pps);
        check(beats.size() <= wf::kMaxBeats);
        const auto ticks = wf::build_tick_vertices(beats, pps, waveform->length);
        check(ticks.size() == (waveform->length > 1 ? 12 * beats.size() : 0));
    }

    if (auto cues = qm::feed::decode_brv_cues_payload(files[2])) {
        for (const auto& cue : cues->cues) {
            for (const double rate : {24.0, 25.0, 29.97, 30.0}) {
                (void)qm::format_timecode_text(cue.time, rate);
            }
        }
    }
    return 0;
}
