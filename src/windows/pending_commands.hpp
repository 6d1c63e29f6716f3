// Controller commands waiting for the UI thread, held between the queue's reader and the loop.
#pragma once

#include "messages/app_command.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace qm::windows {

// A bounded batch of commands. A refresh (a deck's cues, the cue list window, the setlist window)
// reads the lists when it runs, and a display value (the source list's wake, the next cue, the
// crossfader, one deck's fader level) is replaced by a newer one, so a second one of a kind replaces
// the first: it moves to the end, behind whatever it followed. At most one of each kind waits.
// Once `capacity` commands wait, a new droppable one is dropped (QueuePolicy<AppCommand>); an
// essential one only once `capacity + reserve` wait.
// Thread-safe: no (the pump guards it with its lock).
class PendingCommands
{
  public:
    explicit PendingCommands(std::size_t capacity, std::size_t reserve = 0)
        : capacity_(capacity), reserve_(reserve)
    {
    }

    enum class Added
    {
        kAdded,
        kMerged,
        kDropped
    };
    Added add(AppCommand command);

    // The waiting commands in order; the batch is empty afterwards.
    std::vector<AppCommand> take();

    std::size_t size() const { return count_; }

  private:
    // Six decks' cues, the cue list window, the setlist window, the source list, the next cue, the
    // crossfader and six decks' fader levels.
    static constexpr std::size_t kRefreshKinds = 17;
    static std::optional<std::size_t> refresh_kind(const AppCommand& command);
    void compact();

    std::size_t capacity_;
    std::size_t reserve_;
    std::size_t count_ = 0;
    std::vector<std::optional<AppCommand>> slots_;
    std::optional<std::size_t> refresh_at_[kRefreshKinds];
};

} // namespace qm::windows
