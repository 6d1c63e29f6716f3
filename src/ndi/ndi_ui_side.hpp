// The NDI output's UI side: its start from the main window's set-up, the tracks the decks show, given
// to it as they change and again when it starts, and its end.
#pragma once

#include "messages/queue_policy.hpp"
#include "ndi/ndi_output.hpp"
#include "services/ui_side.hpp"

#include <memory>

namespace qm::ndi {

// The output has started (or started again): it is given each deck's last track. Its start posts it to
// the controller's queue, so the output also gets the tracks already queued there first.
struct NdiStarted
{
    static constexpr QueueAdmission admission = QueueAdmission::essential;
};

// On the UI thread: keeps each deck's last track (the track shown, then the reloads: a deck copied or
// swapped there) and hands it to the slot's output, if any: a track shown loads the output's waveform and
// sets its texts, a cache file loaded for a deck and a reload load that file; NdiStarted gives every deck
// that shows a track its waveform and texts again. Each set-up of the main window starts an output (on
// its own thread and GL context, with the settings posted), which retires the one before, and posts
// NdiStarted; the event loop's end tells the output to begin its end. Thread-safe: no (UI thread).
void start_ndi_ui_side(services::UiSideContext& context, std::shared_ptr<SharedNdiOutput> slot);

} // namespace qm::ndi
