// Row builders and small window fillers shared by the controller, the mediator handlers and the
// deck handlers: offset texts, cue rows, cached cue points, setlist rows and deck-window texts.
#pragma once

#include "controller/cue_editor_hooks.hpp"
#include "controller/windows.hpp"
#include "feed/codec/brv_records.hpp"
#include "feed/live/live_view.hpp"
#include "ui/app_bridge.hpp"
#include "util/text.hpp"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::controller {

using qm::kFuzzyMark;
using qm::strip_fuzzy_mark;

inline QString to_qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string to_std(const QString& text)
{
    return text.toStdString();
}

// Empty under one frame (|s| < 1 / max(rate, 1)), else the timecode text of the offset.
std::string offset_text(double seconds, double rate);

// One row per cue of the track, in stored order; `track` fills the rows' track field (empty for
// the decks' cue markers). Empty when the title has no entry. The caller holds the read lock.
std::vector<CueTableRow> cue_rows_for_track(const project::CueList& cues, std::string_view title, double rate,
                                            std::string_view track = {});

// Cue-point rows of a cached cue file: label, timecode, time, hot-cue flag, index in the file.
std::vector<CueTableRow> cue_point_rows(const feed::BrvCuesPayload& payload, double rate);

// Reads <cache_dir>/<key>.cues into the deck's `track_cues`; a missing directory or file, or
// one that does not decode, clears them. Thread-safe: no (UI thread).
void load_cached_cue_points(ui::AppBridge& bridge, std::size_t deck, const std::string& key, double rate,
                            const std::optional<std::filesystem::path>& cache_dir);

// One setlist row per entry below min(titles, offsets).
std::vector<SetlistRow> setlist_rows(const project::Setlist& setlist, double rate);
// The rows read under the setlist's lock and written to the window after it is released.
void build_setlist_rows(SetlistView& window, project::SharedSetlist& setlist, double rate);

// The text when it is not empty; else the current title of deck 1-6; else empty.
std::string deck_title_or_text(const feed::LiveView& live, int deck, const std::string& text);

// Row n of deck window n's titles, artists, albums and setlist offsets, when that window exists.
void push_deck_window_texts(ControllerWindows& windows, std::size_t n, const QString& title,
                            const QString& artist, const QString& album, const QString& offset);

} // namespace qm::controller
