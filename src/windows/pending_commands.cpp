/*
 * Keeps waiting commands in arrival order in a vector of optional slots, where an empty slot is a
 * hole left by a replaced refresh. Adding first asks whether the command belongs to a mergeable
 * kind; if one of that kind already waits, its slot is emptied and the new command goes to the
 * end. A table of slot positions per kind makes that lookup direct, so it must change whenever
 * slots move or are emptied. The count covers filled slots alone, while the vector's size includes
 * holes.
 */
#include "windows/pending_commands.hpp"

namespace qm::windows {

// The result indexes `refresh_at_`, so each kind needs its own number below `kRefreshKinds`. Deck
// cues take 0 to 5, the single kinds 6 to 10, and fader levels 11 to 16: deck 6's fader gives 10 +
// 6 = 16, the last entry.
std::optional<std::size_t> PendingCommands::refresh_kind(const AppCommand& command)
{
    if (const auto* deck = std::get_if<app_command::RefreshDeckCues>(&command)) {
        // A deck outside 1 to 6 gets no kind, so its command queues like an ordinary one and is
        // not merged. Without the lower bound, deck 0 would wrap to a huge index.
        if (deck->deck >= 1 && deck->deck <= 6) {
            return std::size_t{deck->deck} - 1;
        }
        return std::nullopt;
    }
    if (std::holds_alternative<app_command::RefreshCueListWindow>(command)) {
        return 6;
    }
    if (std::holds_alternative<app_command::RefreshSetlistWindow>(command)) {
        return 7;
    }
    if (std::holds_alternative<app_command::SourceListChanged>(command)) {
        return 8;
    }
    if (std::holds_alternative<app_command::NextCue>(command)) {
        return 9;
    }
    if (std::holds_alternative<app_command::CrossfaderLevel>(command)) {
        return 10;
    }
    if (const auto* level = std::get_if<app_command::FaderLevel>(&command)) {
        if (level->deck >= 1 && level->deck <= 6) {
            return std::size_t{10} + level->deck;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

PendingCommands::Added PendingCommands::add(AppCommand command)
{
    const auto kind = refresh_kind(command);
    bool merged = false;
    // A merge skips the capacity test because it removes one command and adds one, so it succeeds
    // even in a full batch. Otherwise the limit depends on the command: with capacity 4 and
    // reserve 2, a droppable one is refused once 4 wait, an essential one once 6 do. A refusal
    // returns before anything has changed.
    if (kind && refresh_at_[*kind]) {
        slots_[*refresh_at_[*kind]].reset();
        --count_;
        merged = true;
    } else if (count_ >= (QueuePolicy<AppCommand>::admission(command) == QueueAdmission::droppable
                              ? capacity_
                              : capacity_ + reserve_)) {
        return Added::kDropped;
    }
    // The size includes holes: capacity 4 and reserve 2 compact at 2 * 6 + 17 = 29 slots. This has
    // to precede recording the new position, since compacting changes `slots_.size()`.
    if (slots_.size() >= 2 * (capacity_ + reserve_) + kRefreshKinds) {
        compact();
    }
    if (kind) {
        refresh_at_[*kind] = slots_.size();
    }
    slots_.emplace_back(std::move(command));
    ++count_;
    return merged ? Added::kMerged : Added::kAdded;
}

// Replaced refreshes leave holes; closing them keeps the batch's memory bounded by its capacity.
void PendingCommands::compact()
{
    std::vector<std::optional<AppCommand>> kept;
    kept.reserve(count_);
    for (auto& slot : slots_) {
        if (slot) {
            if (const auto kind = refresh_kind(*slot)) {
                // The refresh has moved to a lower index; with the old one kept, the next merge
                // would empty another command's slot.
                refresh_at_[*kind] = kept.size();
            }
            kept.push_back(std::move(slot));
        }
    }
    slots_ = std::move(kept);
}

std::vector<AppCommand> PendingCommands::take()
{
    std::vector<AppCommand> out;
    out.reserve(count_);
    for (auto& slot : slots_) {
        if (slot) {
            out.push_back(std::move(*slot));
        }
    }
    slots_.clear();
    count_ = 0;
    // These positions pointed into the cleared vector; one left behind would make the next refresh
    // of its kind reset a slot that no longer exists.
    for (auto& at : refresh_at_) {
        at.reset();
    }
    return out;
}

} // namespace qm::windows
