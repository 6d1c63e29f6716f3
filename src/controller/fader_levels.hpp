// The mixer's upfader levels on their way to the windows: the controller keeps the latest of each
// deck, the display refresh shows it at its next tick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm::controller {

// However many control packets arrive between two ticks, a level meter moves once a tick.
// Thread-safe: no (UI thread only).
class FaderLevels
{
  public:
    // Deck row 0-5's latest level (already held to 0..1); other rows are ignored.
    void set(std::size_t row, double level)
    {
        if (row >= level_.size()) {
            return;
        }
        level_[row] = level;
        changed_ |= static_cast<std::uint8_t>(1U << row);
    }
    double level(std::size_t row) const { return row < level_.size() ? level_[row] : 0.0; }
    // Whether row's level arrived since the last take_changed.
    static bool has(std::uint8_t changed, std::size_t row) { return ((changed >> row) & 1U) != 0; }
    // The rows whose level arrived since the last call, one bit per row (bit 0: deck 1).
    std::uint8_t take_changed()
    {
        const std::uint8_t out = changed_;
        changed_ = 0;
        return out;
    }

  private:
    std::array<double, 6> level_{};
    std::uint8_t changed_ = 0;
};

} // namespace qm::controller
