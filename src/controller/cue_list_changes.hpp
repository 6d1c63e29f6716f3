// What the controller and the other windows tell the cue list window of the list: it changed, a cue was
// recorded into it, or the rows to show instead of the whole list.
#pragma once

#include "util/cue_rows.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qm::controller {

// The cue list's changes that the controller raises and the cue list window follows: start-up makes one,
// gives it to the controller and the mediator's handlers and provides it in the program context, where the
// window's module finds it and subscribes once. Nothing listens until then. Thread-safe: no (UI thread
// only).
class CueListChanges
{
  public:
    // `recorded`: the id of the cue just recorded (none: the list changed some other way).
    using Listener = std::function<void(std::optional<std::uint32_t> recorded)>;

    // The rows the window is to show in place of the whole list (a setlist entry's cues, say), until the
    // next change or refill shows the whole list again.
    using RowsListener = std::function<void(std::vector<CueTableRow> rows)>;

    // The one listener of each kind; a later call replaces it.
    void subscribe(Listener listener) { listener_ = std::move(listener); }
    void subscribe_rows(RowsListener listener) { rows_listener_ = std::move(listener); }

    void changed(std::optional<std::uint32_t> recorded = std::nullopt) const
    {
        if (listener_) {
            listener_(recorded);
        }
    }

    void show_rows(std::vector<CueTableRow> rows) const
    {
        if (rows_listener_) {
            rows_listener_(std::move(rows));
        }
    }

  private:
    Listener listener_;
    RowsListener rows_listener_;
};

} // namespace qm::controller
