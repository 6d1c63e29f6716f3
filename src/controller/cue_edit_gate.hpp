// The order of cue edits and cue window changes on the UI thread. Replacing a window's rows or moving
// its focus takes the focus from an input, and the input commits its text as it loses it: that commit
// arrives inside the change, on the same thread, before the change is done. The gate holds such an
// edit back until the change is over and then runs it, so no edit ever runs inside a row change (nor
// under a lock the change's caller might hold), and the rows are shown once more afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace qm::controller {

// Thread-safe: no (UI thread only).
class CueEditGate
{
  public:
    // Runs the edit now, or, while a window change runs, right after it.
    void edit(std::function<void()> edit);
    // Runs `change` (a window's rows or focus) with edits held back, then the held edits in their
    // order; when any ran, `change` runs once more so that what shows includes them. A change asked
    // for inside a change runs at once: it is the same window being brought up to date.
    void change_window(const std::function<void()>& change);

    bool changing() const { return changing_; }

  private:
    // Edits that commit again as every refresh takes the focus anew are still run, without another
    // refresh, after this many rounds.
    static constexpr std::size_t kMaxRounds = 4;

    bool changing_ = false;
    std::vector<std::function<void()>> held_;
};

// The UI thread's one gate, shared by the cue list window's and the cue editor's handlers.
CueEditGate& ui_cue_edit_gate();

} // namespace qm::controller
