// Status lines: the local-time stamp, replacing and clearing per id, and the sink called outside the locks.
#include "scripting/script_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qm::scripting {
namespace {

// 2026-01-15 08:05:03 UTC: 09:05:03 in Berlin (winter time).
class FixedClock final : public WallClock
{
  public:
    // The instant is the same on every call, so two stamps can differ only through the process's
    // time zone.
    std::chrono::system_clock::time_point now() const override
    {
        return std::chrono::sys_days{std::chrono::year{2026} / 1 / 15} + std::chrono::hours(8) +
               std::chrono::minutes(5) + std::chrono::seconds(3);
    }
};

// Names the process's zone for the test and restores it afterwards.
class ZoneScope
{
  public:
    // The scope changes the environment of the whole process, so it reaches code that is handed no
    // zone, such as the state under test.
    explicit ZoneScope(const char* zone)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not survive a change of the variable. An unset TZ leaves old_ empty.
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        // An empty old_ means TZ was not set at all, so it is unset again rather than set to an
        // empty string. Nested scopes unwind in reverse: the inner one puts the outer one's zone
        // back first.
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

// The sink keeps a bare pointer to this object, so a Sent has to stay alive as long as the state
// may call it. The mutex member also rules out copying and moving, which would leave that pointer
// behind.
struct Sent
{
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    std::mutex mutex;
    ScriptStatusSink sink()
    {
        return [this](std::uint32_t id, std::string line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(id, std::move(line));
        };
    }
};

using Lines = std::vector<std::pair<std::uint32_t, std::string>>;

TEST(ScriptState, LinesAreStampedInLocalTimeAndReplacedPerId)
{
    const ZoneScope zone("Europe/Berlin");
    FixedClock clock;
    ScriptState state(clock);
    Sent sent;
    state.set_status_sink(sent.sink());

    EXPECT_EQ(state.last_message(7), std::nullopt);
    report_script_message(state, 7, "x");
    EXPECT_EQ(state.last_message(7), "[09:05:03] x");
    report_script_message(state, 7, "y");
    // 4294967295 is the largest 32-bit id and is stored like any other.
    report_script_message(state, 4294967295U, "in onBeat(): boom");
    EXPECT_EQ(state.last_message(7), "[09:05:03] y");
    EXPECT_EQ(state.last_message(4294967295U), "[09:05:03] in onBeat(): boom");
    // The sink got each report in order, while last_message keeps just the latest line of an id: 7
    // appears twice here.
    EXPECT_EQ(
        sent.lines,
        (Lines{{7, "[09:05:03] x"}, {7, "[09:05:03] y"}, {4294967295U, "[09:05:03] in onBeat(): boom"}}));

    // The clock still gives the same instant, so 08:05:03 instead of 09:05:03 shows that the zone
    // is looked up when a line is reported, not once when the state is built.
    const ZoneScope utc("UTC0");
    report_script_message(state, 8, "z");
    EXPECT_EQ(state.last_message(8), "[08:05:03] z");
}

TEST(ScriptState, ClearingSendsAnEmptyLineOnlyForAnIdThatHadOne)
{
    FixedClock clock;
    ScriptState state(clock);
    Sent sent;
    // Setting a sink later does not replay this line; the count of two below would be three if it
    // did.
    report_script_message(state, 1, "kept before any sink");
    state.set_status_sink(sent.sink());
    report_script_message(state, 2, "b");

    // Id 3 never had a line and sends nothing. The first clear of 1 sends an empty line and the
    // second finds nothing left, so the sink holds the line of 2, then the empty one of 1.
    state.clear_cue_message(3);
    state.clear_cue_message(1);
    state.clear_cue_message(1);
    EXPECT_EQ(state.last_message(1), std::nullopt);
    ASSERT_EQ(sent.lines.size(), 2U);
    EXPECT_EQ(sent.lines[1], (std::pair<std::uint32_t, std::string>{1, ""}));

    report_script_message(state, 5, "c");
    auto taken = state.take_all_messages();
    // Sorted because the test does not rely on the order in which the ids are returned.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::uint32_t>{2, 5}));
    EXPECT_EQ(state.last_message(2), std::nullopt);
    EXPECT_TRUE(state.take_all_messages().empty());
}

TEST(ScriptState, ASecondSinkReplacesTheFirst)
{
    FixedClock clock;
    ScriptState state(clock);
    Sent first;
    Sent second;
    state.set_status_sink(first.sink());
    // report_status passes its text on as it is: "one" arrives without the stamp that
    // report_script_message puts in front.
    state.report_status(1, "one");
    state.set_status_sink(second.sink());
    state.report_status(1, "two");
    EXPECT_EQ(first.lines, (Lines{{1, "one"}}));
    EXPECT_EQ(second.lines, (Lines{{1, "two"}}));
}

// The sink runs with neither lock held: it may read the state, and even replace itself.
TEST(ScriptState, ASinkMayReadTheStateAndReplaceItself)
{
    const ZoneScope zone("UTC0");
    FixedClock clock;
    ScriptState state(clock);
    std::vector<std::optional<std::string>> seen;
    int calls = 0;
    // The passed line is ignored; the sink asks the state instead, which shows that the state was
    // changed before the sink was called.
    state.set_status_sink([&](std::uint32_t id, std::string) {
        seen.push_back(state.last_message(id));
        // The second call comes from the clear, so the replacement happens while the old sink is
        // still running, and the report of "y" is the first to reach the new one.
        if (++calls == 2) {
            state.set_status_sink(
                [&](std::uint32_t, std::string line) { seen.push_back("new sink: " + line); });
        }
    });
    report_script_message(state, 9, "x");
    state.clear_cue_message(9);
    report_script_message(state, 9, "y");
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0], "[08:05:03] x");
    EXPECT_EQ(seen[1], std::nullopt);
    EXPECT_EQ(seen[2], "new sink: [08:05:03] y");
}

} // namespace
} // namespace qm::scripting
