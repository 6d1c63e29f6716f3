// Logging each deck's new track on its way to the controller queue.
#include "app/track_change_log.hpp"

#include <variant>

#include "logging/log.hpp"

namespace qm::app {

std::optional<AppCommand> TrackChangeLog::post(AppCommand command)
{
    if (const auto* track = std::get_if<app_command::TrackChanged>(&command)) {
        bool changed = false;
        if (track->deck >= 1 && track->deck <= titles_.size()) {
            std::lock_guard lock(mutex_);
            auto& last = titles_[track->deck - 1];
            changed = !last || *last != track->title;
            if (changed) {
                last = track->title;
            }
        }
        if (changed) {
            // {:?} quotes the title and escapes control characters: one line per change, whatever it holds.
            log::logger()->info("Deck {} loaded {:?}", track->deck, track->title);
        }
    }
    if (!next_) {
        return std::nullopt;
    }
    return next_->post(std::move(command));
}

} // namespace qm::app
