// Pure box-layout solver behind BoxRow and BoxColumn: sizes and places cells along one axis.
#pragma once

#include <limits>
#include <span>
#include <vector>

namespace qm::ui {

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

enum class BoxAlignment
{
    Start,
    Center,
    End
};

// One cell's constraints along an axis. A percent cell (percent >= 0) takes that share of the
// layout's inner length (length minus padding), clamped to [min, max], and neither grows nor shrinks.
struct BoxCell
{
    double min = 0;
    double preferred = 0;
    double max = kUnbounded;
    double stretch = 0;
    double percent = -1;
};

// Layout parameters along the main axis.
struct BoxAxis
{
    double spacing = 0;
    double padding_start = 0;
    double padding_end = 0;
    BoxAlignment alignment = BoxAlignment::Start;
};

struct BoxPlacement
{
    double position = 0;
    double size = 0;
};

struct BoxLimits
{
    double min = 0;
    double preferred = 0;
    double max = kUnbounded;
};

// Cleans a cell: non-finite or negative numbers fall back to defaults, max >= min, and the
// preferred size lies in [min, max].
BoxCell normalized(BoxCell cell);

// What a box of these cells reports to its own parent along the main axis: sums plus spacing and padding.
BoxLimits box_main_limits(std::span<const BoxCell> cells, const BoxAxis& axis);

// What it reports along the cross axis: the largest cell plus padding.
BoxLimits box_cross_limits(std::span<const BoxCell> cells, double padding_start, double padding_end);

// Sizes and places the cells in `length`. Extra space goes to cells with stretch > 0 in proportion
// to their stretch, each up to its max; space that no cell takes is distributed by the alignment.
// Missing space is taken from the non-percent cells in proportion to how far each is above its min;
// when every cell is at its min the cells overflow the end.
std::vector<BoxPlacement> solve_box(std::span<const BoxCell> cells, const BoxAxis& axis, double length);

// Cross axis: a cell fills the inner length, clamped to its [min, max], placed by the alignment.
BoxPlacement place_cross(const BoxCell& cell, double length, double padding_start, double padding_end,
                         BoxAlignment alignment);

} // namespace qm::ui
