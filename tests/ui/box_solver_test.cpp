// Box solver tables: stretch sharing, min and max clamps, percent cells, spacing, padding and alignment.
#include "ui/box_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace qm::ui {
namespace {

// Boxes are solved as plain numbers, with no window or items: each test builds cells, calls one of
// the solver's functions and compares positions and sizes. The table covers placement along the
// main axis, and the later tests cover repeated sharing, the limits of a whole box and placement
// across it. Positions count from the box's outer edge, so they include the leading padding.
struct SolveCase
{
    std::string name;
    std::vector<BoxCell> cells;
    BoxAxis axis;
    double length;
    std::vector<BoxPlacement> expected;
};

// A plain cell needs only its three sizes. Stretch 0 takes no part in sharing extra space, and the
// negative percent marks a cell that is not sized by percentage, since 0 would itself be a
// percentage.
BoxCell cell(double min, double preferred, double max, double stretch = 0, double percent = -1)
{
    return BoxCell{min, preferred, max, stretch, percent};
}

TEST(BoxSolver, PlacesCellsAsTheTableSays)
{
    const double inf = kUnbounded;
    // An axis reads spacing, leading padding, trailing padding, alignment; the length includes the
    // padding. In the shrinking case 120 must fit in 100: the cells stand 60 and 40 above their
    // minimums, so they give up 12 and 8 and end at 48 and 52. In the caption case 15 + 2 + 20
    // fills 37 of 72, so half of the remaining 35 puts the first cell at 17.5 and the second at
    // 34.5.
    const std::vector<SolveCase> cases = {
        {"no cells", {}, {}, 100, {}},
        {"preferred sizes, no stretch, start",
         {cell(0, 20, inf), cell(0, 30, inf)},
         {},
         100,
         {{0, 20}, {20, 30}}},
        {"equal stretch shares the extra equally",
         {cell(0, 20, inf, 1), cell(0, 20, inf, 1)},
         {},
         100,
         {{0, 50}, {50, 50}}},
        {"stretch 1:3 shares 60 extra as 15:45",
         {cell(0, 20, inf, 1), cell(0, 20, inf, 3)},
         {},
         100,
         {{0, 35}, {35, 65}}},
        {"zero-stretch cell keeps its preferred size",
         {cell(0, 30, inf), cell(0, 10, inf, 1)},
         {},
         100,
         {{0, 30}, {30, 70}}},
        {"max clamps a stretching cell, the rest goes to the other",
         {cell(0, 10, 30, 1), cell(0, 10, inf, 1)},
         {},
         100,
         {{0, 30}, {30, 70}}},
        {"every stretching cell at its max leaves space to the alignment",
         {cell(0, 10, 20, 1), cell(0, 10, 30, 1)},
         {0, 0, 0, BoxAlignment::End},
         100,
         {{50, 20}, {70, 30}}},
        {"centre alignment of a group without stretch",
         {cell(0, 20, inf), cell(0, 20, inf)},
         {0, 0, 0, BoxAlignment::Center},
         100,
         {{30, 20}, {50, 20}}},
        {"preferred below min is raised to min",
         {cell(40, 10, inf), cell(0, 10, inf)},
         {},
         100,
         {{0, 40}, {40, 10}}},
        {"preferred above max is lowered to max",
         {cell(0, 90, 25), cell(0, 10, inf)},
         {},
         100,
         {{0, 25}, {25, 10}}},
        {"too little space shrinks by distance above min",
         {cell(0, 60, inf), cell(20, 60, inf)},
         {},
         100,
         {{0, 48}, {48, 52}}},
        {"shrinking stops at min and overflows",
         {cell(40, 60, inf), cell(80, 90, inf)},
         {},
         100,
         {{0, 40}, {40, 80}}},
        {"percent cell takes its share of the inner length",
         {cell(0, 0, inf, 0, 25), cell(0, 10, inf, 1)},
         {},
         200,
         {{0, 50}, {50, 150}}},
        {"percent cell is clamped to its max",
         {cell(0, 0, 30, 0, 50), cell(0, 0, inf, 1)},
         {},
         100,
         {{0, 30}, {30, 70}}},
        {"percent cell is clamped to its min",
         {cell(40, 0, inf, 0, 10), cell(0, 0, inf, 1)},
         {},
         100,
         {{0, 40}, {40, 60}}},
        {"percent is of the length inside the padding",
         {cell(0, 0, inf, 0, 50)},
         {0, 10, 10, BoxAlignment::Start},
         120,
         {{10, 50}}},
        {"percent cell does not shrink",
         {cell(0, 0, inf, 0, 80), cell(10, 50, inf)},
         {},
         100,
         {{0, 80}, {80, 20}}},
        {"spacing is left between cells only",
         {cell(0, 10, inf), cell(0, 10, inf), cell(0, 10, inf)},
         {5, 0, 0, BoxAlignment::Start},
         100,
         {{0, 10}, {15, 10}, {30, 10}}},
        {"spacing is taken from the stretch space",
         {cell(0, 0, inf, 1), cell(0, 0, inf, 1)},
         {10, 0, 0, BoxAlignment::Start},
         100,
         {{0, 45}, {55, 45}}},
        {"padding on both ends", {cell(0, 0, inf, 1)}, {0, 7, 3, BoxAlignment::Start}, 100, {{7, 90}}},
        {"caption, gap 2 and text centred in 72",
         {cell(15, 15, inf), cell(20, 20, inf)},
         {2, 0, 0, BoxAlignment::Center},
         72,
         {{17.5, 15}, {34.5, 20}}},
        {"negative and NaN inputs fall back to defaults",
         {cell(-5, std::nan(""), -1, -2)},
         {-3, -1, -1, BoxAlignment::Start},
         50,
         {{0, 0}}},
    };
    for (const SolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BoxPlacement> got = solve_box(c.cells, c.axis, c.length);
        // An assertion and not an expectation, because the loop below indexes both vectors by the
        // same number.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Shares come from divisions that need not be exact in binary, hence a tolerance
            // instead of equality.
            EXPECT_NEAR(got[i].position, c.expected[i].position, 1e-9) << "cell " << i;
            EXPECT_NEAR(got[i].size, c.expected[i].size, 1e-9) << "cell " << i;
        }
    }
}

TEST(BoxSolver, StretchNeverPushesACellPastItsMaxAfterRedistribution)
{
    // The first round would give each of three cells 30; two freeze at 10 and 20 and the third takes the
    // rest.
    const std::vector<BoxCell> cells = {cell(0, 0, 10, 1), cell(0, 0, 20, 1), cell(0, 0, kUnbounded, 1)};
    // Clamping alone would leave 20 and 10 of the first shares unused. Handed on to the cell that
    // can still grow, they raise it from 30 to 60, and the three fill all 90.
    const auto got = solve_box(cells, {}, 90);
    EXPECT_DOUBLE_EQ(got[0].size, 10);
    EXPECT_DOUBLE_EQ(got[1].size, 20);
    EXPECT_DOUBLE_EQ(got[2].size, 60);
}

TEST(BoxSolver, ReportsLimitsOfTheWholeBox)
{
    // Along the main axis the cells' limits add up, with one gap of 4 between two cells and
    // padding of 1 + 2: the minimum is 22 and the preferred length 42. One unbounded cell makes
    // the whole box unbounded.
    const std::vector<BoxCell> cells = {cell(10, 20, 30), cell(5, 15, kUnbounded)};
    const BoxLimits main = box_main_limits(cells, {4, 1, 2, BoxAlignment::Start});
    EXPECT_DOUBLE_EQ(main.min, 10 + 5 + 4 + 3);
    EXPECT_DOUBLE_EQ(main.preferred, 20 + 15 + 4 + 3);
    EXPECT_EQ(main.max, kUnbounded);

    const std::vector<BoxCell> bounded = {cell(10, 20, 30), cell(5, 15, 40)};
    EXPECT_DOUBLE_EQ(box_main_limits(bounded, {}).max, 70);
    // Across the box the cells lie side by side, so the largest value of each limit counts, not
    // the sum: 10, 20 and 40, each plus 3 + 3 of padding.
    const BoxLimits cross = box_cross_limits(bounded, 3, 3);
    EXPECT_DOUBLE_EQ(cross.min, 16);
    EXPECT_DOUBLE_EQ(cross.preferred, 26);
    EXPECT_DOUBLE_EQ(cross.max, 46);
}

TEST(BoxSolver, CrossAxisFillsWithinLimitsAndAligns)
{
    struct Case
    {
        BoxCell cell;
        BoxAlignment alignment;
        BoxPlacement expected;
    };
    // Padding of 2 at each end leaves 96 of 100. A cell fills that up to its maximum whatever its
    // preferred size, so one limited to 40 sits at 2, at 2 + 56 / 2 = 30 or at 2 + 56 = 58. The
    // last cell's minimum of 120 does not fit: it starts at the padding and overflows at the far
    // end, where plain centring would have put it at -10.
    const Case cases[] = {
        {cell(0, 10, kUnbounded), BoxAlignment::Center, {2, 96}},
        {cell(0, 10, 40), BoxAlignment::Start, {2, 40}},
        {cell(0, 10, 40), BoxAlignment::Center, {30, 40}},
        {cell(0, 10, 40), BoxAlignment::End, {58, 40}},
        {cell(120, 120, kUnbounded), BoxAlignment::Center, {2, 120}},
    };
    for (const Case& c : cases) {
        const BoxPlacement got = place_cross(c.cell, 100, 2, 2, c.alignment);
        EXPECT_DOUBLE_EQ(got.position, c.expected.position);
        EXPECT_DOUBLE_EQ(got.size, c.expected.size);
    }
}

} // namespace
} // namespace qm::ui
