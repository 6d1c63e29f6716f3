// Box-layout solver: stretch sharing, min/max clamps, percent cells, spacing, padding, alignment.
#include "ui/box_solver.hpp"

#include <algorithm>
#include <cmath>

namespace qm::ui {
namespace {

// Turns cell constraints into sizes and positions, keeping no state between calls. solve_box gives
// percent cells their share and the others their preferred size, then grows or shrinks the
// non-percent cells toward the available length and places them in order. place_cross does the
// same job for a single cell on the other axis, and the two limits functions work out what a box
// reports upwards. All four pass cells through normalized first, and the grow and shrink helpers
// rely on that.
constexpr double kEpsilon = 1e-9;

// Infinity is rejected along with NaN and negatives, so an infinite min or preferred size falls
// back instead of spreading into the sums.
double non_negative_or(double value, double fallback)
{
    return std::isfinite(value) && value >= 0 ? value : fallback;
}

double sum_or_unbounded(double a, double b)
{
    return std::isinf(a) || std::isinf(b) ? kUnbounded : a + b;
}

double offset_for(BoxAlignment alignment, double leftover)
{
    switch (alignment) {
    case BoxAlignment::Start:
        return 0;
    case BoxAlignment::Center:
        return leftover / 2;
    case BoxAlignment::End:
        return leftover;
    }
    return 0;
}

// Water-fill: hands `extra` to the growable cells by stretch; a cell that reaches its max is
// frozen there and the rest is shared again among the others.
void grow(std::vector<double>& sizes, std::span<const BoxCell> cells, const std::vector<bool>& fixed,
          double extra)
{
    std::vector<bool> frozen(cells.size(), false);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        frozen[i] = fixed[i] || cells[i].stretch <= 0 || sizes[i] >= cells[i].max;
    }
    // A repeated pass has frozen at least one more cell, so the loop ends. With extra 100, two
    // cells of size 0, equal stretch and maxes 20 and unbounded, the first freezes at 20 and the
    // next pass gives the other 80.
    while (extra > kEpsilon) {
        double total_stretch = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!frozen[i]) {
                total_stretch += cells[i].stretch;
            }
        }
        // Nobody can grow any more; what is left of the extra becomes the leftover that the
        // alignment distributes.
        if (total_stretch <= 0) {
            return;
        }
        bool froze_any = false;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (frozen[i]) {
                continue;
            }
            // total_stretch still counts cells frozen earlier in this pass while extra has already
            // dropped, so later shares come out low. That can only put off a freeze to the next
            // pass.
            const double share = extra * cells[i].stretch / total_stretch;
            if (sizes[i] + share >= cells[i].max) {
                extra -= cells[i].max - sizes[i];
                sizes[i] = cells[i].max;
                frozen[i] = true;
                froze_any = true;
            }
        }
        if (froze_any) {
            continue; // shares changed; recompute them for the cells still growing
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!frozen[i]) {
                sizes[i] += extra * cells[i].stretch / total_stretch;
            }
        }
        return;
    }
}

// Takes the same fraction of each non-percent cell's slack above its min. Sizes 50 and 30, both
// with min 10, have 60 of slack; a deficit of 30 takes half of it, leaving 30 and 20.
void shrink(std::vector<double>& sizes, std::span<const BoxCell> cells, const std::vector<bool>& fixed,
            double deficit)
{
    double total_slack = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!fixed[i]) {
            total_slack += sizes[i] - cells[i].min;
        }
    }
    if (total_slack <= 0) {
        return;
    }
    // Capped at 1 so that no cell drops below its min; a larger deficit stays as overflow.
    const double fraction = std::min(1.0, deficit / total_slack);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!fixed[i]) {
            sizes[i] -= (sizes[i] - cells[i].min) * fraction;
        }
    }
}

} // namespace

BoxCell normalized(BoxCell cell)
{
    cell.min = non_negative_or(cell.min, 0);
    cell.max = std::isnan(cell.max) || cell.max < 0 ? kUnbounded : cell.max;
    // Min wins over a smaller max. This must precede the clamp, which needs min <= max: min 40,
    // max 20 and preferred 10 end as 40 for all three.
    cell.max = std::max(cell.max, cell.min);
    cell.preferred = std::clamp(non_negative_or(cell.preferred, 0), cell.min, cell.max);
    cell.stretch = non_negative_or(cell.stretch, 0);
    cell.percent = std::isfinite(cell.percent) && cell.percent >= 0 ? cell.percent : -1;
    return cell;
}

BoxLimits box_main_limits(std::span<const BoxCell> cells, const BoxAxis& axis)
{
    // The empty check matters because size() - 1 is unsigned and would wrap to a huge count.
    const double fixed = non_negative_or(axis.padding_start, 0) + non_negative_or(axis.padding_end, 0) +
                         (cells.empty() ? 0 : non_negative_or(axis.spacing, 0) * double(cells.size() - 1));
    BoxLimits limits{fixed, fixed, fixed};
    for (const BoxCell& raw : cells) {
        const BoxCell cell = normalized(raw);
        limits.min += cell.min;
        // Percent plays no part here: a percent cell counts with its preferred size, as the length
        // it would be a share of is not known yet.
        limits.preferred += cell.preferred;
        limits.max = sum_or_unbounded(limits.max, cell.max);
    }
    return limits;
}

BoxLimits box_cross_limits(std::span<const BoxCell> cells, double padding_start, double padding_end)
{
    const double padding = non_negative_or(padding_start, 0) + non_negative_or(padding_end, 0);
    // Max starts at 0 so that the largest cell max decides; with no cells there is nothing to
    // limit the box.
    BoxLimits limits{0, 0, cells.empty() ? kUnbounded : 0};
    for (const BoxCell& raw : cells) {
        const BoxCell cell = normalized(raw);
        limits.min = std::max(limits.min, cell.min);
        limits.preferred = std::max(limits.preferred, cell.preferred);
        limits.max = std::max(limits.max, cell.max);
    }
    limits.min += padding;
    limits.preferred += padding;
    limits.max = sum_or_unbounded(limits.max, padding);
    return limits;
}

std::vector<BoxPlacement> solve_box(std::span<const BoxCell> raw_cells, const BoxAxis& axis, double length)
{
    std::vector<BoxPlacement> placements(raw_cells.size());
    if (raw_cells.empty()) {
        return placements;
    }
    std::vector<BoxCell> cells(raw_cells.begin(), raw_cells.end());
    for (BoxCell& cell : cells) {
        cell = normalized(cell);
    }
    const double padding_start = non_negative_or(axis.padding_start, 0);
    const double spacing = non_negative_or(axis.spacing, 0);
    const double inner =
        std::max(0.0, non_negative_or(length, 0) - padding_start - non_negative_or(axis.padding_end, 0));
    const double available = std::max(0.0, inner - spacing * double(cells.size() - 1));

    std::vector<double> sizes(cells.size());
    std::vector<bool> fixed(cells.size());
    double used = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        fixed[i] = cells[i].percent >= 0;
        // Percent is taken of inner, before spacing comes off: with inner 200, spacing 10 and two
        // cells, 25 percent is 50, although available is 190.
        sizes[i] = fixed[i] ? std::clamp(inner * cells[i].percent / 100.0, cells[i].min, cells[i].max)
                            : cells[i].preferred;
        used += sizes[i];
    }
    if (available - used > kEpsilon) {
        grow(sizes, cells, fixed, available - used);
    } else if (used - available > kEpsilon) {
        shrink(sizes, cells, fixed, used - available);
    }

    double total = spacing * double(cells.size() - 1);
    for (double size : sizes) {
        total += size;
    }
    // Overflow counts as no leftover, so cells that do not fit start at the leading padding
    // whatever the alignment.
    double position = padding_start + offset_for(axis.alignment, std::max(0.0, inner - total));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        placements[i] = {position, sizes[i]};
        position += sizes[i] + spacing;
    }
    return placements;
}

// With length 100, padding 10 on both sides, max 40 and Center, inner is 80, the size 40 and the
// position 10 + 20 = 30. A min above inner runs past the end.
BoxPlacement place_cross(const BoxCell& raw, double length, double padding_start, double padding_end,
                         BoxAlignment alignment)
{
    const BoxCell cell = normalized(raw);
    const double start = non_negative_or(padding_start, 0);
    const double inner = std::max(0.0, non_negative_or(length, 0) - start - non_negative_or(padding_end, 0));
    const double size = std::clamp(inner, cell.min, cell.max);
    return {start + offset_for(alignment, std::max(0.0, inner - size)), size};
}

} // namespace qm::ui
