// What the controller tells the cue list window of the list: it changed, or a cue was recorded into it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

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

    // The one listener; a later call replaces it.
    void subscribe(Listener listener) { listener_ = std::move(listener); }

    void changed(std::optional<std::uint32_t> recorded = std::nullopt) const
    {
        if (listener_) {
            listener_(recorded);
        }
    }

  private:
    Listener listener_;
};

} // namespace qm::controller
