// CueReactions: the cue window's states after fires and next-cue changes, turn by turn, on a manual clock.
#include "windows/cue/cue_reactions.hpp"

#include "support/gui_app.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

// These tests drive CueReactions by hand: writes go in through its setters, posting the turn's
// settle, and sendPostedEvents then runs it, so states are read only after a turn has ended. Time
// comes from now_ms through a time source, so no test waits. Moving now_ms does nothing by itself;
// check_flash has to be called to compare the flash with the clock. One table runs many short
// scripts of steps, each on a fresh object, and the remaining tests look at the timer, the hold
// and the starting values.
constexpr int kNormal = CueReactions::Normal;
constexpr int kFired = CueReactions::Fired;
constexpr int kBlanked = CueReactions::Blanked;
constexpr int kImminent = CueReactions::Imminent;

// One bridge write: a fire raises the fired count by one.
struct Write
{
    enum Kind
    {
        fire,
        label,
        count
    } kind;
    int value = 0;
    QString text;
};
Write fire()
{
    return {Write::fire, 0, {}};
}
Write label(const char* text)
{
    return {Write::label, 0, QString::fromUtf8(text)};
}
Write count(int value)
{
    return {Write::count, value, {}};
}

// Only calls setters, so several writes can share one turn and their order counts. It takes the
// object as a parameter because the table test applies writes to its own instance, not to the
// fixture's.
void apply(CueReactions& reactions, const Write& w)
{
    switch (w.kind) {
    case Write::fire:
        // Reads the current count first, so two fires in one turn raise it by two and not twice to
        // the same value.
        reactions.set_fired_count(reactions.fired_count() + 1);
        break;
    case Write::label:
        reactions.set_next_cue_label(w.text);
        break;
    case Write::count:
        reactions.set_next_cue_count(w.value);
        break;
    }
}

// At `at_ms` the flash timer is checked, then `writes` are made in one turn, then the turn ends.
struct Step
{
    // Absolute time on the manual clock, not a delay after the step before, so a case's steps are
    // listed in rising order.
    std::int64_t at_ms;
    std::vector<Write> writes;
    int display_state; // after the turn
    bool timer_running;
};

struct Case
{
    std::string name;
    std::vector<Step> steps;
};

class CueReactionsTest : public ::testing::Test
{
  protected:
    // Runs before the first fixture is built: posted events and the QTimer inside CueReactions
    // need an application object.
    static void SetUpTestSuite() { qm::test::gui_app(); }

    void SetUp() override
    {
        // Reads now_ms at each call, so a test moves the clock by plain assignment.
        reactions.set_time_source([this] { return now_ms; });
    }

    void write(const Write& w) { apply(reactions, w); }

    // Ends the event-loop turn: the settle posted by the turn's first change runs.
    static void end_turn() { QCoreApplication::sendPostedEvents(); }

    // Declared before reactions and therefore destroyed after it, since the time source of
    // reactions reads this field.
    std::int64_t now_ms = 0;
    CueReactions reactions;
};

// A flash lasts 1700 ms from the latest fire. Fired at 100, it still shows at 1799 and is over at
// 1800; with a second fire at 1000, the check at 1700 leaves it on until 2700. What follows
// depends on order: a next-cue change made after the fire in the same turn leaves the display
// blank, while one made before it, or in a later turn, brings the next cue back.
TEST_F(CueReactionsTest, StatesFollowTheTurnsInTheTable)
{
    // Every case starts from label "A", 5 units left (normal), set in a turn before the clock starts.
    const std::vector<Case> cases = {
        {"a fire then next-cue changes in the same turn stay blank after the flash",
         {{100, {fire(), label("B"), count(4)}, kFired, true},
          {1799, {}, kFired, true},
          {1800, {}, kBlanked, false},
          {5000, {}, kBlanked, false},
          {5001, {count(3)}, kNormal, false}}},
        {"next-cue changes before a fire in the same turn show the next cue after the flash",
         {{0, {label("B"), fire()}, kFired, true}, {1700, {}, kNormal, false}}},
        {"a next-cue change in a later turn unblanks",
         {{0, {fire()}, kFired, true},
          {10, {label("B")}, kFired, true},
          {1699, {}, kFired, true},
          {1700, {}, kNormal, false}}},
        {"a change after the flash unblanks",
         {{0, {fire()}, kFired, true}, {1700, {}, kBlanked, false}, {2500, {label("C")}, kNormal, false}}},
        {"a second fire 1000 ms after the first keeps the flash until 2700 ms",
         {{0, {fire()}, kFired, true},
          {1000, {fire()}, kFired, true},
          {1700, {}, kFired, true},
          {2699, {}, kFired, true},
          {2700, {}, kBlanked, false}}},
        {"after the last cue fired and nothing changes: blank, equal writes change nothing",
         {{0, {fire()}, kFired, true},
          {1700, {}, kBlanked, false},
          {9000, {label("A"), count(5)}, kBlanked, false},
          {20000, {}, kBlanked, false}}},
        {"counts below two are imminent, two and more normal",
         {{0, {count(1)}, kImminent, false},
          {1, {count(0)}, kImminent, false},
          {2, {count(2)}, kNormal, false},
          {3, {count(1)}, kImminent, false}}},
        {"a fire during the imminent state flashes, then blanks",
         {{0, {count(1)}, kImminent, false}, {1, {fire()}, kFired, true}, {1701, {}, kBlanked, false}}},
        {"a count change alone unblanks into the imminent state",
         {{0, {fire()}, kFired, true}, {1700, {}, kBlanked, false}, {1800, {count(0)}, kImminent, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CueReactions fresh;
        fresh.set_time_source([this] { return now_ms; });
        // The case before leaves the clock at its last step, 20000 for one of them, so it is set
        // back before anything is written.
        now_ms = 0;
        fresh.set_next_cue_label("A");
        fresh.set_next_cue_count(5);
        // Closes the set-up turn. Left open, the label and count would count as changes made
        // before a first-step fire, and the display would be normal after the flash where the
        // table expects blank.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(fresh.display_state(), kNormal);
        for (const Step& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.at_ms) + " ms");
            now_ms = step.at_ms;
            // Comes before the writes, so a flash that has run out ends on its own and is not
            // mixed up with this step's changes.
            fresh.check_flash();
            // Read after check_flash, which may itself end the flash; any difference found below
            // can then come only from the writes.
            const bool was_active = fresh.flash_active();
            const bool was_blanked = fresh.blanked();
            for (const Write& w : step.writes) {
                apply(fresh, w);
            }
            EXPECT_EQ(fresh.flash_active(), was_active) << "no reaction before the turn ends";
            EXPECT_EQ(fresh.blanked(), was_blanked) << "no reaction before the turn ends";
            end_turn();
            EXPECT_EQ(fresh.display_state(), step.display_state);
            EXPECT_EQ(fresh.flash_timer_running(), step.timer_running);
        }
    }
}

// No turn is run here, so these are the values straight from construction. Comparing with
// QString() accepts a null or an empty label, as Qt treats the two as equal.
TEST_F(CueReactionsTest, AtCreationImminentWithNoLabel)
{
    EXPECT_EQ(reactions.display_state(), kImminent);
    EXPECT_FALSE(reactions.flash_active());
    EXPECT_FALSE(reactions.blanked());
    EXPECT_FALSE(reactions.flash_timer_running());
    EXPECT_EQ(reactions.next_cue_label(), QString());
}

TEST_F(CueReactionsTest, EachFireRestartsTheFlashTimerAndOnlyTheFirstStartsTheFade)
{
    // The timer is found as a child object so its interval can be read. Its timeout is not
    // awaited: sendPostedEvents delivers posted events only, so the flash ends through the direct
    // check_flash calls.
    auto* timer = reactions.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QSignalSpy started(&reactions, &CueReactions::flash_started);
    write(fire());
    end_turn();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1700);
    now_ms = 600;
    reactions.check_flash(); // early: waits on for the rest
    EXPECT_TRUE(reactions.flash_active());
    EXPECT_TRUE(timer->isActive());
    // 1700 less the 600 ms already gone.
    EXPECT_EQ(timer->interval(), 1100);
    write(fire());
    write(fire()); // two fires in one turn: one reaction
    end_turn();
    EXPECT_EQ(started.count(), 1) << "the flash was showing: its fade goes on";
    // Full length again, counted from the fire at 600, which puts the end at 2300: still on at
    // 2299, off at 2300.
    EXPECT_EQ(timer->interval(), 1700);
    now_ms = 2299;
    reactions.check_flash();
    EXPECT_TRUE(reactions.flash_active());
    now_ms = 2300;
    reactions.check_flash();
    EXPECT_FALSE(reactions.flash_active());
    EXPECT_FALSE(reactions.flash_timer_running());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(started.count(), 1);
    // The next fire enters the fired display again: a fade of its own.
    write(fire());
    end_turn();
    EXPECT_EQ(started.count(), 2);
}

// A held flash (the window's time held by a test) outlasts its 1,700 ms and ends when released.
TEST_F(CueReactionsTest, AHeldFlashEndsOnlyOnceReleased)
{
    reactions.set_flash_held(true);
    write(fire());
    end_turn();
    now_ms = 5000;
    reactions.check_flash();
    EXPECT_TRUE(reactions.flash_active());
    // Releasing checks the clock at once: at 5000 the 1700 ms are long over, so the flash ends
    // inside this call, with no check_flash and no turn end.
    reactions.set_flash_held(false);
    EXPECT_FALSE(reactions.flash_active());
    EXPECT_FALSE(reactions.flash_timer_running());
}

TEST_F(CueReactionsTest, StartingValuesOfAComponentAreNoChanges)
{
    CueReactions fresh;
    fresh.set_time_source([this] { return now_ms; });
    // Opens the set-up phase that QML puts around a component's starting properties. Until
    // componentComplete, going to a fired count of 7 is not taken as a fire; the later step from 7
    // to 8 is.
    fresh.classBegin();
    fresh.set_fired_count(7);
    fresh.set_next_cue_label("Drop");
    fresh.set_next_cue_count(8);
    fresh.componentComplete();
    end_turn();
    EXPECT_EQ(fresh.display_state(), kNormal);
    fresh.set_fired_count(8);
    end_turn();
    EXPECT_EQ(fresh.display_state(), kFired);
}

} // namespace
} // namespace qm::windows
