// The controller queue as the BRV processing thread sees it: one log line per track change on a deck.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "feed/live/live_view.hpp"
#include "messages/app_command.hpp"
#include "messages/command_sender.hpp"

namespace qm::app {

// Forwards every command to `next` unchanged. A TrackChanged whose title differs from the last one
// seen for its deck logs "Deck {deck} loaded \"{title}\"" at INFO first (the title escaped); repeats of the
// same metadata, which arrive many times a second, log nothing. Thread-safe: yes.
class TrackChangeLog final : public AppCommandSender
{
  public:
    explicit TrackChangeLog(std::shared_ptr<AppCommandSender> next) : next_(std::move(next)) {}
    std::optional<AppCommand> post(AppCommand command) override;

  private:
    std::shared_ptr<AppCommandSender> next_;
    std::mutex mutex_; // guards titles_
    std::array<std::optional<std::string>, feed::kViewerDeckCount> titles_;
};

} // namespace qm::app
