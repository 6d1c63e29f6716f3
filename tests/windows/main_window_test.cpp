// The main window over its QML: root properties, its backend's and deck actions' calls, size limits, keys,
// and screenshots.
#include "windows/main_window.hpp"

#include "windows/main/main_window_module.hpp"

#include "support/files.hpp"
#include "support/ui_engine_suite.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qm::windows {
namespace {

using qm::test::software_gui_app;

// Where a screenshot goes.
QString output_file(const char* name)
{
    return QString::fromStdString((qm::test::test_output_dir() / name).string());
}

// Pixels of `image` inside `rect` whose colour is exactly `color`.
int count_colour(const QImage& image, const QRect& rect, QRgb color)
{
    int count = 0;
    // Clipping keeps the reads inside the image. An empty rectangle, such as that of a missing
    // item, has its right edge left of its left edge, so the loops do not run and the count is 0.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // The mask drops the alpha byte, so that just red, green and blue have to match.
            count += (image.pixel(x, y) & 0xffffff) == (color & 0xffffff) ? 1 : 0;
        }
    }
    return count;
}

int distinct_colours(const QImage& image)
{
    // Every third pixel in both directions is enough to tell a drawn frame from a blank one: a
    // 1200 x 900 image takes 400 x 300 reads. The result is therefore a lower bound on the real
    // number of colours.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return int(colours.size());
}

std::string flag(bool on)
{
    return on ? "true" : "false";
}

// Writes every call of the main window's QML into `calls` as "name(arguments)".
class RecordingBackend final : public MainWindowBackend
{
  public:
    // The list is held by reference and must outlive the recorder. Sharing one list with the deck
    // actions' recorder keeps the calls of both in the order they came.
    explicit RecordingBackend(std::vector<std::string>& calls) : calls_(calls) {}

    void set_on_air(bool on) override { record("set_on_air(" + flag(on) + ")"); }
    void mixer_filter_changed(int live_deck, const QString& address) override
    {
        record("mixer_filter_changed(" + std::to_string(live_deck) + "," + address.toStdString() + ")");
    }
    void mixer_deck_changed(int live_deck, int index) override
    {
        record("mixer_deck_changed(" + std::to_string(live_deck) + "," + std::to_string(index) + ")");
    }
    void project_name_changed(const QString& text) override
    {
        record("project_name_changed(" + text.toStdString() + ")");
    }
    void stacked_layout_changed(bool stacked) override
    {
        record("stacked_layout_changed(" + flag(stacked) + ")");
    }
    void export_project() override { record("export_project()"); }
    void import_project() override { record("import_project()"); }
    void open_settings() override { record("open_settings()"); }
    void toggle_actions() override { record("toggle_actions()"); }
    void toggle_chat() override { record("toggle_chat()"); }
    void toggle_control() override { record("toggle_control()"); }
    void open_cue_editor() override { record("open_cue_editor()"); }
    void toggle_cue_list() override { record("toggle_cue_list()"); }
    void toggle_cue_display() override { record("toggle_cue_display()"); }
    void toggle_feedback() override { record("toggle_feedback()"); }
    void toggle_midi_mapping() override { record("toggle_midi_mapping()"); }
    void toggle_monitor() override { record("toggle_monitor()"); }
    void edit_global_script() override { record("edit_global_script()"); }
    void toggle_setlist() override { record("toggle_setlist()"); }
    void toggle_timecode_b() override { record("toggle_timecode_b()"); }
    void toggle_timecode_overlay() override { record("toggle_timecode_overlay()"); }

  private:
    void record(std::string call) { calls_.push_back(std::move(call)); }
    std::vector<std::string>& calls_;
};

// The deck panels' live-deck selection, written into `calls` as "send_mediator_number(key,value)".
class RecordingDeckActions final : public ui::DeckPanelActions
{
  public:
    explicit RecordingDeckActions(std::vector<std::string>& calls) : calls_(calls) {}

    void send_mediator_number(int key, double value) override
    {
        // QString::number writes a whole double without decimals, so the value 2.0 is recorded as
        // "2"; std::to_string would give "2.000000" and the expected texts would not match.
        calls_.push_back("send_mediator_number(" + std::to_string(key) + "," +
                         QString::number(value).toStdString() + ")");
    }

  private:
    std::vector<std::string>& calls_;
};

class MainWindowTest : public qm::test::UiEngineSuite
{
  protected:
    static void SetUpTestSuite()
    {
        // The application object has to exist before any Qt Quick window is made, so it comes
        // ahead of the base suite's own setup.
        software_gui_app();
        UiEngineSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        auto created = MainWindow::create(engine(), backend_, deck_actions_);
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on with a null
        // window_.
        ASSERT_TRUE(created) << created.error();
        window_ = std::move(created.value());
    }

    QQuickWindow& qwindow() { return *window_->host().window(); }

    // Searches the item tree: Loader items and Repeater rows are child items, not child objects.
    static QQuickItem* find_item(QQuickItem* root, const QString& name)
    {
        // The search is depth first and starts with the root itself; where several items share a
        // name, the first one met wins.
        if (root->objectName() == name) {
            return root;
        }
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find_item(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    QQuickItem* item(const char* name)
    {
        // Gives null when no item has the name. Some tests rely on that to show that an item was
        // not created.
        return find_item(qwindow().contentItem(), QString::fromLatin1(name));
    }

    static QRect scene_rect_of(QQuickItem* found)
    {
        if (found == nullptr) {
            return {};
        }
        // The rectangle is rounded outwards to whole pixels, so an item at a fractional position
        // is covered completely.
        return found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toAlignedRect();
    }

    QRect scene_rect(const char* name)
    {
        QQuickItem* found = item(name);
        // A missing item fails the test here, but the empty rectangle returned lets the remaining
        // checks run.
        EXPECT_NE(found, nullptr) << name;
        return scene_rect_of(found);
    }

    // The QML file type an item was made from ("DeckPanel" for a DeckPanel_QMLTYPE_12 instance).
    static std::string qml_type(const QQuickItem* found)
    {
        if (found == nullptr) {
            return {};
        }
        const QString class_name = QString::fromLatin1(found->metaObject()->className());
        const qsizetype end = class_name.indexOf(QStringLiteral("_QMLTYPE_"));
        // The name is cut at the marker and not compared by its beginning, which keeps "DeckPanel"
        // and "DeckPanelCompact" apart. A class name without the marker is returned whole.
        return (end < 0 ? class_name : class_name.left(end)).toStdString();
    }

    // What a deck panel drew: its own background in the margin at its bottom-right corner, and the
    // header plate's fill just inside the plate's inset border (clear of the centred texts).
    struct PanelPixels
    {
        QColor background;
        QColor plate;
    };
    // Scene coordinates are used directly as pixel coordinates, which holds while the grabbed
    // image has the same size as the window. The screenshot tests check that size before they call
    // this.
    PanelPixels panel_pixels(const QImage& image, const std::string& name)
    {
        QQuickItem* panel = item(name.c_str());
        EXPECT_NE(panel, nullptr) << name;
        if (panel == nullptr) {
            return {};
        }
        // The search starts at the panel, because each panel has a plate of the same name and a
        // search of the whole window would return the first one for all of them.
        QQuickItem* plate = find_item(panel, QStringLiteral("plate"));
        EXPECT_NE(plate, nullptr) << name;
        const QRect panel_rect = scene_rect_of(panel);
        const QRect plate_rect = scene_rect_of(plate);
        // QRect's right() and bottom() are the last pixels inside. A panel with left 15 and width
        // 1170 ends at x 1184, so its background is read at x 1181.
        return {QColor(image.pixel(panel_rect.right() - 3, panel_rect.bottom() - 3)),
                QColor(image.pixel(plate_rect.left() + 8, plate_rect.top() + 8))};
    }

    // Sizes and shows the window, then waits until it is exposed, since a grab needs a window that
    // can draw. The activation gives it the keyboard focus, which the key test needs; that test
    // ignores the image.
    QImage show_and_grab(int width, int height)
    {
        qwindow().resize(width, height);
        window_->show();
        qwindow().requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&qwindow()));
        // Gives events still pending after the exposure time to run before the picture is taken.
        QTest::qWait(50);
        return qwindow().grabWindow();
    }

    // The order of these members matters. The list comes before the two recorders that refer to
    // it, and the window comes last, so it is destroyed first, while the backend and the deck
    // actions given to it still exist.
    std::vector<std::string> calls_;
    RecordingBackend backend_{calls_};
    RecordingDeckActions deck_actions_{calls_};
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, RootPropertiesReachTheWindowAndDriveItsLimits)
{
    // These are the values right after creation, before the test sets anything.
    EXPECT_EQ(qwindow().title(), "Quillmarsh Viewer Pro");
    EXPECT_EQ(qwindow().width(), 1200);
    EXPECT_EQ(qwindow().height(), 900);
    EXPECT_EQ(qwindow().color(), QColor("#1c1c1c"));
    EXPECT_EQ(qwindow().minimumSize(), QSize(720, 480));

    struct Case
    {
        int deck_count;
        bool two_decks;
        bool stacked;
        bool many;
        bool wide;
        QSize minimum;
    };
    // The minimum depends on the layout first: the grid keeps 720 x 480 with four or six decks,
    // while the stacked layout needs 900 x 720 for four and 900 x 780 for six. The rows run on one
    // window, so the last one also checks that the minimum shrinks again after a stacked row.
    const Case cases[] = {
        {6, false, false, true, false, {720, 480}},  {6, false, true, true, true, {900, 780}},
        {4, false, true, false, false, {900, 720}},  {4, true, true, false, false, {900, 720}},
        {4, false, false, false, false, {720, 480}},
    };
    for (const Case& c : cases) {
        // Each row sets all three inputs, so nothing carries over from the row before.
        window_->app_bridge().set_deck_count(c.deck_count);
        window_->app_bridge().set_two_decks_mode(c.two_decks);
        window_->set_stacked_layout(c.stacked);
        SCOPED_TRACE(testing::Message() << c.deck_count << (c.two_decks ? " two-deck" : "")
                                        << (c.stacked ? " stacked" : " grid"));
        EXPECT_EQ(window_->stacked_layout(), c.stacked);
        EXPECT_EQ(window_->more_than_four_decks(), c.many);
        EXPECT_EQ(window_->wide_stacked(), c.wide);
        EXPECT_EQ(qwindow().minimumSize(), c.minimum);
    }

    window_->set_float_on_top(true);
    EXPECT_TRUE(window_->float_on_top());
    // The window's real flag is checked as well as the property, in both directions, since the
    // property alone would not show that the window was changed.
    EXPECT_TRUE(qwindow().flags().testFlag(Qt::WindowStaysOnTopHint));
    window_->set_float_on_top(false);
    EXPECT_FALSE(qwindow().flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MainWindowTest, EveryRootCallbackReachesItsHandler)
{
    // Every signal of the window's content reaches the backend's invokable of the same name.
    QQuickItem* content = item("MainWindowContent");
    ASSERT_NE(content, nullptr);
    const char* const plain[] = {
        "export_project",  "import_project",      "toggle_actions",    "toggle_chat",
        "toggle_control",  "open_cue_editor",     "toggle_cue_list",   "toggle_cue_display",
        "toggle_feedback", "toggle_midi_mapping", "toggle_monitor",    "edit_global_script",
        "toggle_setlist",  "open_settings",       "toggle_timecode_b", "toggle_timecode_overlay",
    };
    std::vector<std::string> expected;
    for (const char* name : plain) {
        // Invoking a signal by its name emits it, and the call returns false if the content has no
        // such signal, so a renamed signal fails here with its name.
        ASSERT_TRUE(QMetaObject::invokeMethod(content, name)) << name;
        expected.push_back(std::string(name) + "()");
    }
    // Signals with arguments are matched by their parameter types too, so each Q_ARG must name the
    // type that the signal declares.
    ASSERT_TRUE(QMetaObject::invokeMethod(content, "stacked_layout_changed", Q_ARG(bool, true)));
    ASSERT_TRUE(QMetaObject::invokeMethod(content, "set_on_air", Q_ARG(bool, true)));
    ASSERT_TRUE(QMetaObject::invokeMethod(content, "mixer_filter_changed", Q_ARG(int, 2),
                                          Q_ARG(QString, QStringLiteral("10.0.0.2"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(content, "mixer_deck_changed", Q_ARG(int, 2), Q_ARG(int, 1)));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(content, "project_name_changed", Q_ARG(QString, QStringLiteral("Show"))));
    expected.insert(expected.end(),
                    {"stacked_layout_changed(true)", "set_on_air(true)", "mixer_filter_changed(2,10.0.0.2)",
                     "mixer_deck_changed(2,1)", "project_name_changed(Show)"});
    // Comparing the whole list catches a call that is missing, doubled, out of order or sent to
    // another handler.
    EXPECT_EQ(calls_, expected);
}

TEST_F(MainWindowTest, KeysInTheWindowRaiseTheHandlers)
{
    // Key events are handled by a shown, active window; the returned picture is not needed.
    show_and_grab(1200, 900);

    QTest::keyClick(&qwindow(), Qt::Key_Tab);
    EXPECT_TRUE(window_->stacked_layout());
    // A digit selects the deck of that number and goes out through the deck actions as key 0 with
    // the deck as value.
    QTest::keyClick(&qwindow(), Qt::Key_2);
    QTest::keyClick(&qwindow(), Qt::Key_5); // above the four visible decks: nothing
    QTest::keyClick(&qwindow(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&qwindow(), Qt::Key_Tab);
    QTest::keyClick(&qwindow(), Qt::Key_Space);
    // The first Tab turns the stacked layout on and the second turns it off again. Space asks for
    // on air because the window starts off air. The 5 leaves no entry between the selection of
    // deck 2 and the settings call.
    EXPECT_EQ(calls_, (std::vector<std::string>{"stacked_layout_changed(true)", "send_mediator_number(0,2)",
                                                "open_settings()", "stacked_layout_changed(false)",
                                                "set_on_air(true)"}));

    // The same limit is checked without the keyboard: with four decks, 4 is the last one accepted
    // and 5 sends nothing. Clearing the list first leaves out the calls made by the keys.
    calls_.clear();
    window_->main_window_select_deck(4);
    window_->main_window_select_deck(5);
    EXPECT_EQ(calls_, std::vector<std::string>{"send_mediator_number(0,4)"});
}

TEST_F(MainWindowTest, ScreenshotFourDeckGrid)
{
    window_->app_bridge().set_deck_count(4);
    // The layout is set explicitly, so the picture does not depend on the window's default.
    window_->set_stacked_layout(false);
    window_->app_bridge().set_timecode_text("01:23:45:12");
    window_->app_bridge().deck(0)->set_title("Opening Theme");
    window_->app_bridge().deck(1)->set_title("Second Track");
    const QImage image = show_and_grab(1200, 900);
    ASSERT_FALSE(image.isNull());
    image.save(output_file("main_window_grid_4.png"));

    // The fixed pixel positions below are valid just for this size.
    EXPECT_EQ(image.size(), QSize(1200, 900));
    EXPECT_GT(distinct_colours(image), 10) << "the frame is not blank";
    // The On Air border (3 px, x 10 to 12) in its steady green while off air.
    EXPECT_EQ(QColor(image.pixel(11, 35)), QColor("#00c800"));
    EXPECT_EQ(QColor(image.pixel(5, 500)), QColor("#141414")) << "window background";
    // The large readout's segments in the off-air grey.
    const QRect readout = scene_rect("project_readout");
    EXPECT_EQ(readout.top(), 70);
    // Off air the readout must hold plenty of the grey and none of the on-air green, which shows
    // that the colour follows the on-air state.
    EXPECT_GT(count_colour(image, readout, qRgb(200, 200, 200)), 500);
    EXPECT_EQ(count_colour(image, readout, qRgb(140, 210, 140)), 0);
    // None of its segments reach the project field or the header buttons beside it.
    for (const char* name : {"project_label_block", "layout_toggle_button", "settings_button"}) {
        // The rectangle lookup fails the test if the item is missing, so a count of 0 cannot pass
        // merely because there was nothing to look at.
        EXPECT_EQ(count_colour(image, scene_rect(name), qRgb(200, 200, 200)), 0) << name;
    }
    // Four grid panels, two per grid row, none of them live.
    for (const std::string name : {"deck_panel_1", "deck_panel_2", "deck_panel_3", "deck_panel_4"}) {
        const QRect panel = scene_rect(name.c_str());
        // 50 px of the width go to margins and the gap between the columns, which leaves (1200 -
        // 50) / 2 = 575 for each panel.
        EXPECT_EQ(panel.width(), (1200 - 50) / 2) << name;
        EXPECT_EQ(qml_type(item(name.c_str())), "DeckPanel") << name;
        const PanelPixels pixels = panel_pixels(image, name);
        EXPECT_EQ(pixels.background, QColor("#181818")) << name;
        EXPECT_EQ(pixels.plate, QColor("#505050")) << name;
    }
    // A fifth panel must be absent from the item tree, not just hidden.
    EXPECT_EQ(item("deck_panel_5"), nullptr);
}

TEST_F(MainWindowTest, ScreenshotSixDeckStacked)
{
    window_->app_bridge().set_deck_count(6);
    window_->set_stacked_layout(true);
    // On air and live deck are set before the window is shown, so the grabbed frame already has
    // both.
    window_->app_bridge().set_on_air_flag(true);
    window_->app_bridge().set_timecode_text("00:59:56:12");
    window_->app_bridge().set_live_deck(3);
    const QImage image = show_and_grab(1200, 900);
    ASSERT_FALSE(image.isNull());
    image.save(output_file("main_window_stacked_6.png"));

    EXPECT_EQ(image.size(), QSize(1200, 900));
    EXPECT_GT(distinct_colours(image), 10) << "the frame is not blank";
    // While on air the toggle's tint pulses between full and a third of the green.
    const QColor border(image.pixel(11, 35));
    EXPECT_EQ(border.red(), 0);
    EXPECT_EQ(border.blue(), 0);
    // The full green is 200 and a third of it is 66.7, so 66 allows for rounding down. A range is
    // checked because the moment of the grab within the pulse is not fixed; red and blue stay 0
    // throughout.
    EXPECT_GE(border.green(), 66);
    EXPECT_LE(border.green(), 200);
    // The compact readout sits in the top bar, in the on-air green.
    const QRect readout = scene_rect("compact_readout");
    EXPECT_EQ(readout, QRect(170, 10, 170, 50));
    // The threshold is far lower than the grid readout's 500, because this readout is just 170 x
    // 50 px.
    EXPECT_GT(count_colour(image, readout, qRgb(140, 210, 140)), 50);
    for (const char* name : {"on_air_button", "MainWindowTopBarButtons"}) {
        // The green must not run over into the items beside the readout.
        EXPECT_EQ(count_colour(image, scene_rect(name), qRgb(140, 210, 140)), 0) << name;
    }
    // The stacked layout replaces the large readout, so that item must not exist at all.
    EXPECT_EQ(item("project_readout"), nullptr);
    // Six compact panels; only the live deck's header plate is lit.
    for (int deck = 1; deck <= 6; ++deck) {
        const std::string name = "deck_panel_" + std::to_string(deck);
        const QRect panel = scene_rect(name.c_str());
        EXPECT_EQ(panel.left(), 15) << name;
        // 15 px stay free on either side, which gives a width of 1170.
        EXPECT_EQ(panel.width(), 1200 - 30) << name;
        EXPECT_EQ(qml_type(item(name.c_str())), "DeckPanelCompact") << name;
        const PanelPixels pixels = panel_pixels(image, name);
        EXPECT_EQ(pixels.background, QColor("#181818")) << name;
        // The live deck is numbered from 1 like the panel names, so the value 3 set above lights
        // deck_panel_3.
        EXPECT_EQ(pixels.plate, QColor(deck == 3 ? "#52b560" : "#505050")) << name;
    }
}

TEST(FakeMainWindowTest, RecordsWritesAndFollowsTheDeckRules)
{
    // This test has no fixture, so it has to create the application itself.
    software_gui_app();
    std::vector<std::string> selected;
    RecordingDeckActions actions(selected);
    FakeMainWindow fake(&actions);
    fake.set_stacked_layout(true);
    fake.set_float_on_top(true);
    // The fake keeps each write as text in the order it was made, so tests can check what was set
    // without loading any QML.
    EXPECT_EQ(fake.writes, (std::vector<std::string>{"stacked_layout=true", "float_on_top=true"}));
    // The stacked layout alone is not wide; it becomes wide below, once there are six decks.
    EXPECT_FALSE(fake.wide_stacked());
    fake.app_bridge().set_deck_count(6);
    EXPECT_TRUE(fake.more_than_four_decks());
    EXPECT_TRUE(fake.wide_stacked());
    // With six decks, deck 3 would be in range, but two-deck mode drops it and lets deck 2
    // through. The single entry below shows that the mode counts for more than the number of
    // decks.
    fake.app_bridge().set_two_decks_mode(true);
    fake.main_window_select_deck(3);
    fake.main_window_select_deck(2);
    EXPECT_EQ(selected, std::vector<std::string>{"send_mediator_number(0,2)"});
}

} // namespace
} // namespace qm::windows
