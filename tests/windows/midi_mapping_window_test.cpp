// The MIDI Mapping window's module: its learn signals reach the MIDI thread, Escape and the window
// manager's close take one path (a learn the window armed is stopped, the window forgets it and hides),
// and the first opening's size.
#include "controller/settings_window_wiring.hpp"
#include "windows/midi_mapping/midi_mapping_window.hpp"
#include "windows/windows_test_support.hpp"

#include <QCoreApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

class MidiMappingWindowTest : public WindowsTest
{
  protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        create();
        (void)effects();
    }
    ProgramWindow& window() { return *set().find("midi mapping"); }
    void learn(int kind, int value)
    {
        emit_root(set(), "midi mapping", "start_mapping_learn", Q_ARG(int, kind), Q_ARG(int, value));
    }
    std::vector<int> pending()
    {
        return {window().root_property("pending_kind").toInt(),
                window().root_property("pending_value").toInt()};
    }
};

TEST_F(MidiMappingWindowTest, EachActionIsLearnedAndOtherKindsNothing)
{
    struct Case
    {
        int kind;
        int value;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {1, 0, {"midi learn Numeric(0,0,0)"}},
        {1, 2, {"midi learn Numeric(0,0,2)"}},
        {2, 3, {"midi learn String(2,3,)"}},
        {3, 6, {"midi learn String(3,6,)"}},
        {4, 0, {"midi learn Numeric(4,0,0)"}},
        {4, 5, {"midi learn Numeric(4,0,5)"}},
        {0, 1, {}},
        {5, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.kind << ", " << c.value << ")");
        learn(c.kind, c.value);
        settle();
        EXPECT_EQ(effects(), c.told);
    }
    emit_root(set(), "midi mapping", "stop_midi_learn");
    settle();
    EXPECT_EQ(effects(), std::vector<std::string>{"midi stop learning"});
}

// Escape (the root's close_window) and the window manager's close: a learn the window armed is stopped
// once and forgotten, the window hides; with nothing armed nothing is told.
TEST_F(MidiMappingWindowTest, EscapeAndCloseStopWhatTheWindowArmedAndHide)
{
    struct Case
    {
        const char* what;
        bool escape;
        bool arm;
        bool stopped_by_the_window;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"close while armed", false, true, false, {"midi stop learning"}},
        {"Escape while armed", true, true, false, {"midi stop learning"}},
        {"close while idle", false, false, false, {}},
        {"Escape while idle", true, false, false, {}},
        {"close after the window's own stop", false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows_->open("midi mapping");
        ASSERT_TRUE(window().is_visible());
        if (c.arm) {
            ASSERT_TRUE(QMetaObject::invokeMethod(window().window(), "start_learning", Q_ARG(QVariant, 2),
                                                  Q_ARG(QVariant, 3)));
            EXPECT_EQ(pending(), (std::vector<int>{2, 3}));
        }
        if (c.stopped_by_the_window) {
            ASSERT_TRUE(QMetaObject::invokeMethod(window().window(), "stop_learning"));
        }
        settle();
        (void)effects();
        if (c.escape) {
            emit_root(set(), "midi mapping", "close_window");
        } else {
            window().window()->close();
            QCoreApplication::processEvents();
        }
        settle();
        EXPECT_EQ(effects(), c.told);
        EXPECT_FALSE(window().is_visible());
        EXPECT_EQ(pending(), (std::vector<int>{0, -1}));
        ASSERT_NE(window().window(), nullptr); // hidden, never destroyed
    }
}

TEST_F(MidiMappingWindowTest, TheFirstOpeningIsAsTallAsTheContentWithinTheScreen)
{
    struct Case
    {
        double content;
        int available;
        int height;
    };
    const Case cases[] = {
        {400, 1000, 560}, {700.2, 1000, 701}, {1200, 1000, 1000}, {700, 0, 700}, {700, 500, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.content << " in " << c.available);
        EXPECT_EQ(midi_mapping_first_height(c.content, c.available), c.height);
    }
    windows_->open("midi mapping");
    EXPECT_EQ(window().size().width(), 620);
    EXPECT_GE(window().size().height(), 560);
    // Later openings keep the size the user left.
    window().resize(640, 600);
    window().hide();
    windows_->open("midi mapping");
    EXPECT_EQ(window().size(), QSize(640, 600));
    EXPECT_TRUE(window().host().style_palette().dark());
}

// Apply's deck layout reaches the window's own bridge copy, which its rows follow.
TEST_F(MidiMappingWindowTest, ApplysDeckCountReachesTheWindow)
{
    for (int count : {6, 4, 6}) {
        SCOPED_TRACE(count);
        controller::push_deck_layout(set(), controller::DeckLayoutValues{false, false, count, true});
        EXPECT_EQ(window().app_bridge().deck_count(), count);
        EXPECT_EQ(window().root_property("deck_count").toInt(), count);
    }
}

} // namespace
} // namespace qm::windows
