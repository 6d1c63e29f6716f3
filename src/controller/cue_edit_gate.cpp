// The UI thread's gate between cue edits and cue window changes.
#include "controller/cue_edit_gate.hpp"

#include <utility>

namespace qm::controller {

// Edits pass straight through while changing_ is false and queue in held_ while it is true;
// change_window empties that queue in rounds once the change has returned.
void CueEditGate::edit(std::function<void()> edit)
{
    if (changing_) {
        held_.push_back(std::move(edit));
        return;
    }
    edit();
}

void CueEditGate::change_window(const std::function<void()>& change)
{
    if (changing_) {
        change();
        return;
    }
    const auto run_change = [&] {
        changing_ = true;
        try {
            change();
        } catch (...) {
            changing_ = false;
            throw;
        }
        changing_ = false;
    };
    run_change();
    for (std::size_t round = 0; !held_.empty(); ++round) {
        // Taking the whole batch out first leaves held_ empty to collect edits raised by the
        // refresh below, which the next round runs.
        std::vector<std::function<void()>> held = std::exchange(held_, {});
        for (auto& edit : held) {
            edit();
        }
        // Rounds 0 to 2 refresh again; round 3 only runs its edits.
        if (round + 1 < kMaxRounds) {
            run_change();
        }
    }
}

CueEditGate& ui_cue_edit_gate()
{
    static CueEditGate gate;
    return gate;
}

} // namespace qm::controller
