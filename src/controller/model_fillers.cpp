// Row builders and deck-window text fillers.
#include "controller/model_fillers.hpp"

#include "controller/cue_edit_gate.hpp"
#include "feed/codec/brv_decode.hpp"
#include "feed/intake/cache_file.hpp"
#include "util/timecode.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qm::controller {

// Turns stored cues, cached cue files and setlists into table rows, and puts ready-made texts into
// the deck windows. The row builders only read what they are given and return new vectors; the
// loaders and pushers around them do the file access, the locking and the window writes. Times
// become text through the same timecode formatter at the caller's frame rate, so rows built with
// different rates do not match.
std::string offset_text(double seconds, double rate)
{
    // At 25 frames a second the limit is 0.04 s, so 0.03 and -0.03 give no text while 0.05 does. A
    // rate of 0 counts as 1, which avoids a division by zero and makes the limit one second.
    if (std::fabs(seconds) < 1.0 / std::max(rate, 1.0)) {
        return {};
    }
    return format_timecode_text(seconds, rate);
}

std::vector<CueTableRow> cue_rows_for_track(const project::CueList& cues, std::string_view title, double rate,
                                            std::string_view track)
{
    std::vector<CueTableRow> rows;
    if (const auto* list = cues.cues_for_track(title)) {
        rows.reserve(list->size());
        for (const auto& cue : *list) {
            rows.push_back(make_cue_table_row(track, cue.label, cue.time, cue.beatgrid, cue.id, cue.beat_sync,
                                              rate, cue.key));
        }
    }
    return rows;
}

std::vector<CueTableRow> cue_point_rows(const feed::BrvCuesPayload& payload, double rate)
{
    std::vector<CueTableRow> rows;
    rows.reserve(payload.cues.size());
    std::int32_t index = 0;
    for (const auto& cue : payload.cues) {
        CueTableRow row;
        row.label = cue.name;
        row.timecode = format_timecode_text(cue.time, rate);
        row.time = cue.time;
        // The hot-cue flag travels in the field that carries beat sync for stored cues.
        row.beat_sync = cue.hotcue;
        row.id = index++;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened ends here; an empty one goes on as an empty vector and is
    // left to the decoder to judge.
    if (!in) {
        return std::nullopt;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

void load_cached_cue_points(ui::AppBridge& bridge, std::size_t deck, const std::string& key, double rate,
                            const std::optional<std::filesystem::path>& cache_dir)
{
    std::vector<CueTableRow> rows;
    if (cache_dir) {
        const auto path = *cache_dir / (key + ".cues");
        if (auto bytes = read_whole_file(path)) {
            if (auto payload = feed::decode_brv_cues_payload(*bytes)) {
                rows = cue_point_rows(*payload, rate);
            } else {
                // Reached only by a file that was read but did not decode; a missing file is not
                // treated as broken.
                feed::discard_broken_cache_file(path, payload.error());
            }
        }
    }
    // Checked last, so a broken file is discarded even when the deck has no row to fill.
    if (deck < static_cast<std::size_t>(ui::kDeckRows)) {
        bridge.deck_track_cues_row(static_cast<int>(deck))->replace_rows(std::move(rows));
    }
}

std::vector<SetlistRow> setlist_rows(const project::Setlist& setlist, double rate)
{
    std::vector<SetlistRow> rows;
    const std::size_t count = std::min(setlist.titles().size(), setlist.offsets().size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = format_timecode_text(setlist.offsets()[i], rate);
        std::array<std::string, 4> parts;
        std::size_t part = 0;
        // A text of 01:02:03:04 splits into 01, 02, 03 and 04. Further colons keep adding to the
        // fourth part instead of running past the array, and missing ones leave the later parts
        // empty.
        for (char c : text) {
            if (c == ':') {
                part = std::min(part + 1, parts.size() - 1);
            } else {
                parts[part].push_back(c);
            }
        }
        // The fourth part goes first in the row, ahead of the other three, and the entry's
        // position in the setlist is its id.
        rows.push_back(SetlistRow{parts[3], parts[0], parts[1], parts[2], setlist.titles()[i],
                                  static_cast<std::int32_t>(i)});
    }
    return rows;
}

void build_setlist_rows(SetlistView& window, project::SharedSetlist& setlist, double rate)
{
    std::vector<SetlistRow> rows;
    {
        std::lock_guard lock(setlist.mutex);
        rows = setlist_rows(setlist.manager, rate);
    }
    window.set_setlist_rows(std::move(rows));
}

std::string deck_title_or_text(const feed::LiveView& live, int deck, const std::string& text)
{
    if (!text.empty()) {
        return text;
    }
    if (deck < 1 || deck > static_cast<int>(feed::kViewerDeckCount)) {
        return {};
    }
    // Decks count from 1 here and from 0 in the live view: deck 3 reads index 2.
    return live.deck_title(static_cast<std::size_t>(deck - 1));
}

void push_deck_window_texts(ControllerWindows& windows, std::size_t n, const QString& title,
                            const QString& artist, const QString& album, const QString& offset)
{
    // The zero-based n is used twice, for the window and then for the row in that window's own
    // bridge. The null check also covers an n past the last deck.
    BridgeWindow* window = windows.deck_window(n);
    if (window == nullptr) {
        return;
    }
    ui::AppBridge& bridge = window->app_bridge();
    const int row = static_cast<int>(n);
    bridge.deck(row)->set_title(title);
    bridge.deck(row)->set_artist(artist);
    bridge.deck(row)->set_album(album);
    bridge.deck(row)->set_setlist_offset(offset);
}

} // namespace qm::controller
