// What the controller needs of the cue editor: which deck it follows and which track it shows, and the
// hooks that retarget it and refresh its models (made by the cue editor's module, windows/cue_editor/,
// at start-up). The
// waveform managers' interface lives with the waveform module; the controller names it here.
#pragma once

#include "project/cue_list.hpp"
#include "project/setlist.hpp"
#include "project/track_log.hpp"
#include "util/result.hpp"
#include "waveform/waveform_manager.hpp"

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::controller {

using LoopRegion = waveform::LoopRegion;
using WaveformManager = waveform::WaveformManager;

// Which deck the cue editor follows and which track it shows. Single-threaded (UI thread).
struct CueEditorLinkState
{
    bool linked = false;
    std::size_t deck = 0;
    std::string title;
    // The copy the display refresh reads, written together with the two above.
    bool linked_copy = false;
    std::size_t deck_copy = 0;
};

// Points the cue editor at a track: (linked, deck index 0-5, title, artist, track key).
using RetargetCueEditor = std::function<void(bool linked, std::size_t deck, const std::string& title,
                                             const std::string& artist, const std::string& key)>;

// The cue editor's share of a waveform (true) or beat-grid (false) arrival for its track, and its
// model refresh after a cue edit (nothing while its window is hidden); unset ones do nothing.
struct CueEditorHooks
{
    RetargetCueEditor retarget;
    std::function<void(const std::string& key, bool is_waveform)> on_arrival;
    std::function<void(const std::string& title)> refresh_models;
    std::function<void(LoopRegion region)> set_loop_region;
};

} // namespace qm::controller
