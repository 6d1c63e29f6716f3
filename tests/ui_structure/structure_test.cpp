// The program's windows as create_windows builds them, offscreen: their component trees against the
// inventory tables, the life of conditional parts and repeated rows, the size limits and fixed geometry
// the trees keep, and what assistive technology sees of them.
#include "app/window_modules.hpp"
#include "controller/program_context.hpp"
#include "controller/program_handlers.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "project/project_metadata.hpp"
#include "support/component_tree.hpp"
#include "support/files.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/chat/chat_window.hpp"
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/setlist/setlist_window.hpp"
#include "windows/windows.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

// One pass over what is already queued: posted events first, then whatever the event loop has
// ready. It doesn't wait for timers or for a frame, so callers that need laid-out geometry also
// wait for polish. Nor can it be counted on to run deferred deletions, which is why the page test
// sends those itself.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Fixture that builds the whole window set anew for each test, over a program context with no
// running program behind it. The members are declared in the order they depend on each other: the
// scratch directory holds the paths that program_ refers to, and the windows' modules are made
// from program_. Changes a test makes to a window therefore never reach the next test.
class WindowStructure : public qm::test::UiEngineSuite
{
  protected:
    WindowStructure()
    {
        // The handlers and the window modules must look at the same state. The live deck state
        // created here is stored in the handler context and again as program_.live, so both
        // pointers lead to one object; two separate objects would let a window show decks that its
        // handlers don't act on.
        auto decks = std::make_shared<controller::DeckHandlerContext>();
        decks->live = std::make_shared<feed::LiveDeckState>();
        // The settings record comes with its own mutex and a path in the scratch directory, the
        // same file name that settings_path gets below, so nothing here points at a user's own
        // settings.
        decks->settings = {std::make_shared<std::mutex>(), std::make_shared<Settings>(),
                           scratch_.path() / "settings.json"};
        auto project = std::make_shared<project::ProjectTaskContext>();
        project->metadata = std::make_shared<project::ProjectMetadata>();
        project->cue_list = std::make_shared<project::SharedCueList>();
        project->workbook = scratch_.path() / "project.ods";
        program_.live = decks->live;
        program_.decks = decks;
        program_.project = project;
        // The lambda copies the shared pointer, so the mutex and the record live as long as
        // anything holds this function. The callback runs with the lock held: it must not call
        // with_settings again, since the mutex isn't recursive, and it must not keep the Settings
        // reference after it returns.
        program_.settings.with_settings = [decks](const std::function<void(Settings&)>& f) {
            std::lock_guard lock(*decks->settings.mutex);
            f(*decks->settings.record);
        };
        program_.settings.settings_path = scratch_.path() / "settings.json";
        // Restarting is replaced by an empty function, so a path through the settings window that
        // asks for it can't end the test process.
        program_.settings.restart = [](const Settings&) {};
    }

    // The modules get the program context and the handlers get the deck context inside it, so both
    // work on the state made in the constructor. The ASSERT leaves SetUp when creation fails, and
    // GoogleTest then skips the test body, so tests can use set() without checking windows_
    // themselves.
    void SetUp() override
    {
        WindowsDeps deps;
        deps.modules = app::program_window_modules(program_);
        deps.handlers = std::make_shared<controller::ControllerWindowHandlers>(program_.decks);
        auto created = create_windows(engine(), std::move(deps));
        ASSERT_TRUE(created) << created.error();
        windows_ = std::move(created.value());
    }

    // Drops the windows while program_ and the scratch directory are still alive, and before the
    // fixture's destructor starts on them.
    void TearDown() override { windows_.reset(); }

    // Valid between a successful SetUp and TearDown; it dereferences windows_ without a check, and
    // the reference dies with the windows.
    WindowSet& set() { return windows_->set(); }

    qm::test::TempDir scratch_;
    controller::ProgramContext program_;
    std::unique_ptr<Windows> windows_;
};

// One row of a window's inventory table.
struct InventoryRow
{
    // Compared with a tree's name and also with its placeholder, so a row may list either one. The
    // same name may stand in several rows when it occurs under several hosts.
    QString name;
    // Spelled exactly as tree_kind_name returns it, because the comparison is one of plain text.
    QString kind;
    QString host; // "-" for the window
};

// Reads the tab-separated table for one window from the directory compiled in as QM_INVENTORY_DIR.
// Blank lines and lines starting with # are skipped. A line without exactly three fields fails the
// test and is left out, and reading goes on, so one run reports every bad line. A file that can't
// be opened also fails the test and gives no rows.
std::vector<InventoryRow> read_inventory(const QString& window)
{
    std::vector<InventoryRow> rows;
    QFile file(QStringLiteral(QM_INVENTORY_DIR "/%1.tsv").arg(window));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << window.toStdString();
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Trimming takes tabs off the ends as well as spaces, so an empty last column doesn't
        // survive: a name, a kind and a trailing tab split into two fields and fail the count.
        // That is why a part held by the window itself needs the "-".
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const QStringList fields = line.split(u'\t');
        EXPECT_EQ(fields.size(), 3) << line.toStdString();
        if (fields.size() == 3) {
            rows.push_back({fields[0], fields[1], fields[2]});
        }
    }
    return rows;
}

// The host of `tree` as the inventory names it: the nearest tree holding it that the inventory lists
// (a window's own rows and slots that the inventory leaves out are how Qt Quick builds its elements).
QString inventory_host(const std::vector<qm::test::ComponentTree>& trees, const qm::test::ComponentTree& tree,
                       const QSet<QString>& listed)
{
    // Parents are indexes into the same vector, and a negative one ends the climb. With only Panel
    // and Label listed, a Label inside an unlisted Row inside Panel passes over Row and gets the
    // host Panel. If no listed holder turns up, the answer is the window's "-".
    for (int at = tree.parent; at >= 0; at = trees[std::size_t(at)].parent) {
        const auto& holder = trees[std::size_t(at)];
        if (listed.contains(holder.name) || listed.contains(holder.placeholder)) {
            // A holder listed under both its names is reported by its own name, not by its
            // placeholder, so the rows for its children must use that name as host.
            return listed.contains(holder.name) ? holder.name : holder.placeholder;
        }
    }
    return QStringLiteral("-");
}

// The trees of `host`'s window in each of the states `states` puts it in (the window shown first),
// checked against its inventory: every row found in one state or another with its kind and host, and
// no listed name found as another kind or elsewhere.
void check_inventory(ui::WindowHost& host, const QString& window,
                     const std::vector<std::function<void()>>& states)
{
    // The check runs in two directions. Within each state, every tree with a listed name must
    // match a row; after the last state, every row must have been matched at least once. Trees
    // with unlisted names are passed over, so a new part goes unnoticed until it is added to the
    // table.
    const std::vector<InventoryRow> rows = read_inventory(window);
    QSet<QString> listed;
    for (const InventoryRow& row : rows) {
        listed.insert(row.name);
    }
    QSet<QString> found; // "name kind host"
    host.show();
    for (const auto& state : states) {
        // States run in order on one live window and nothing is undone between them, so each
        // starts from what the earlier ones left: rows set in one state are still there in the
        // next. Reordering a caller's list can change what a later state finds.
        state();
        settle();
        // Some items get their size or are created only while the scene is polished, so the trees
        // are taken after up to two seconds of waiting for that.
        QQuickTest::qWaitForPolish(host.window(), 2000);
        const auto trees = qm::test::component_trees(*host.window(), &host.popups());
        for (const auto& tree : trees) {
            // A tree can answer to two names, its own and that of the placeholder it fills. Each
            // is checked on its own, so when both are listed, the one tree accounts for two rows.
            for (const QString& name : {tree.name, tree.placeholder}) {
                if (!listed.contains(name)) {
                    continue;
                }
                const QString kind = QString::fromLatin1(qm::test::tree_kind_name(tree.kind));
                const QString holder = inventory_host(trees, tree, listed);
                const QString key = name + u' ' + kind + u' ' + holder;
                // Name, kind and host are joined and compared as one string, so a right name with
                // a wrong host fails just like an unknown one. The message prints the joined key,
                // which shows what was actually built.
                const bool known = std::any_of(rows.begin(), rows.end(), [&](const InventoryRow& row) {
                    return row.name + u' ' + row.kind + u' ' + row.host == key;
                });
                EXPECT_TRUE(known) << window.toStdString() << ": " << key.toStdString()
                                   << " is not in the inventory";
                found.insert(key);
            }
        }
    }
    // Only now can absence be judged, because many rows exist in just one state, such as a popup's
    // parts while it is open.
    for (const InventoryRow& row : rows) {
        const QString key = row.name + u' ' + row.kind + u' ' + row.host;
        EXPECT_TRUE(found.contains(key)) << window.toStdString() << ": no " << key.toStdString();
    }
    host.hide();
}

// The first item named `name` in the item tree under `item`, depth first.
QQuickItem* find_in(QQuickItem& item, const QString& name)
{
    // The item itself is tested before its children, so a search can return the item it started
    // from. It follows the visual tree through childItems rather than QObject ownership, and with
    // duplicate names the first in child order wins.
    if (item.objectName() == name) {
        return &item;
    }
    for (QQuickItem* child : item.childItems()) {
        if (QQuickItem* found = find_in(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Starts at the window's content item and returns null without failing the test; callers that need
// the item assert it or hand it to call or rest_on, which report a null themselves.
QQuickItem* find_item(QQuickWindow& window, const char* name)
{
    return find_in(*window.contentItem(), QString::fromLatin1(name));
}

// The item named `name` under the item named `under` in `window`; fails the test when there is none.
QQuickItem* item_at(QQuickWindow& window, const char* under, const char* name)
{
    // Two steps are needed because names such as title_area occur in more than one deck panel: a
    // search of the whole window would stop at the first one, whichever panel was meant. Only the
    // first item named `under` is searched.
    QQuickItem* outer = find_item(window, under);
    QQuickItem* found = outer != nullptr ? find_in(*outer, QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(found, nullptr) << under << " / " << name;
    return found;
}

// Calls the QML function `function` of `object` with up to two arguments.
QVariant call(QObject* object, const char* function, const QVariant& a = {}, const QVariant& b = {})
{
    // The arguments are counted by validity: a default QVariant is invalid and means "not given",
    // while a 0 is valid and is passed on. The second argument counts only when the first is
    // given. QML functions take and return QVariant as seen from C++, hence the QVariant in every
    // Q_ARG and Q_RETURN_ARG. A null object or a failed call fails the test and returns an invalid
    // value instead of ending the run.
    QVariant result;
    bool called = false;
    if (object == nullptr) {
        ADD_FAILURE() << "no object for " << function;
        return result;
    }
    if (!a.isValid()) {
        called = QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result));
    } else if (!b.isValid()) {
        called =
            QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    } else {
        called = QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                           Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    }
    EXPECT_TRUE(called) << function;
    return result;
}

// Rests the pointer on the help area `area` and lets its rest time pass: what opens its help popup.
void rest_on(QQuickItem* area)
{
    if (area == nullptr) {
        ADD_FAILURE() << "no help area";
        return;
    }
    // The area's position is final only after polish; mapped earlier, the centre could lie where
    // the item no longer is, and the pointer would come to rest on something else.
    QQuickTest::qWaitForPolish(area->window(), 2000);
    const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    QTest::mouseMove(area->window(), centre.toPoint());
    settle();
    // Runs the area's own handler for the end of the rest time directly, so the tests need no real
    // delay and don't depend on timing.
    call(area, "rest_elapsed");
}

// `count` cue rows of one track, a second apart: more than a cue list shows at once from 20 on.
std::vector<CueTableRow> cue_rows(int count)
{
    // The time text uses only the last digit of the index, so it repeats every ten rows while the
    // numbers keep counting: row 12 reads "Cue 12" and "00:00:02:00", with number 13 and the float
    // 12. Tell rows apart by label or number, not by the time text.
    std::vector<CueTableRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back({"1.00", "Cue " + std::to_string(i), "00:00:0" + std::to_string(i % 10) + ":00",
                        "Track", i + 1, float(i), false});
    }
    return rows;
}

// The popup `open` opens in `host`'s window: the newest one open after it ran.
QQuickItem* opened_by(ui::WindowHost& host, const std::function<void()>& open)
{
    // Compares the last open id before and after the call. From {3} to {3, 7}, or to {7}, counts
    // as opened and gives popup 7. If the list stays {3}, the test is marked as failed but popup 3
    // is still returned, so a non-null result alone doesn't prove that anything opened.
    const QList<int> before = host.popups().open_ids();
    open();
    settle();
    const QList<int> after = host.popups().open_ids();
    EXPECT_FALSE(after.isEmpty() || (!before.isEmpty() && after.last() == before.last()))
        << "no popup opened";
    return after.isEmpty() ? nullptr : host.popups().item(after.last());
}

// Takes the windows one after another, each with a list of states that together bring out every
// row of its table. The states look items up when they run, not when the list is made, because
// many of those items come into being only through an earlier state.
TEST_F(WindowStructure, EveryWindowHoldsTheTreesOfItsInventory)
{
    MainWindow& main = *set().main;
    ui::WindowHost& main_host = main.host();
    QQuickWindow& main_window = *main_host.window();
    // Each state closes what the one before opened, then opens its popup through its owner's handler.
    const auto fresh = [&main_host] { main_host.popups().close_all(); };
    check_inventory(main_host, QStringLiteral("MainWindow"),
                    {[] {},
                     // Deck 1's panel lists more cues than it shows: its rows and the scroll thumb.
                     [&] { main.app_bridge().deck(0)->set_cues(ui::make_cue_rows(cue_rows(40))); },
                     [&] { call(find_item(main_window, "more_button"), "open_list"); },
                     [&] { call(item_at(main_window, "deck_panel_1", "number_picker"), "open_list"); },
                     [&] {
                         // The comma operator keeps both steps in one statement and runs them left
                         // to right: the open popups are closed first, then the menu is opened.
                         fresh(), call(item_at(main_window, "deck_panel_1", "title_area"),
                                       "open_context_menu", 5, 5);
                     },
                     [&] { fresh(), rest_on(item_at(main_window, "deck_panel_1", "time_tooltip_area")); },
                     [&] { fresh(), rest_on(item_at(main_window, "deck_panel_1", "title_tooltip_area")); },
                     [&] { fresh(), rest_on(item_at(main_window, "source_picker", "help_area")); },
                     [&] {
                         fresh();
                         main.set_stacked_layout(true);
                         // The layout change has to take effect before deck_panel_1 is looked up,
                         // so that the search finds the stacked layout's panel. Its context menu
                         // goes by another name than the grid's, so both layouts have to be
                         // visited.
                         settle();
                         call(item_at(main_window, "deck_panel_1", "title_area"), "open_context_menu", 5, 5);
                     },
                     [&] { fresh(), rest_on(item_at(main_window, "deck_panel_1", "time_tooltip_area")); },
                     [&] { fresh(), rest_on(item_at(main_window, "deck_panel_1", "title_tooltip_area")); },
                     [&] { fresh(), set_deck_layout_properties(main.app_bridge(), false, 6); },
                     [&] { set_deck_layout_properties(main.app_bridge(), true, 2); }});

    ui::WindowHost& settings = set().find("settings")->host();
    QQuickWindow& settings_window = *settings.window();
    QQuickItem* tabs = find_item(settings_window, "SettingsTabs");
    ASSERT_NE(tabs, nullptr);
    // Each page, with the list of its first option selector open; the Web and Look/Feel pages' help.
    const std::vector<std::pair<int, const char*>> pages = {{0, "ip_selector"},
                                                            {1, "device_selector"},
                                                            {2, "output_selector"},
                                                            {3, "osc_receiver_ip_selector"},
                                                            {4, nullptr},
                                                            {5, "tcnet_bind_address_selector"},
                                                            {6, "artnet_bind_address_selector"},
                                                            {7, nullptr},
                                                            {8, "waveform_style_selector"}};
    std::vector<std::function<void()>> every_tab;
    for (const auto& [tab, selector] : pages) {
        // tab and selector are captured by value because the lambdas run later, inside
        // check_inventory, when this loop has ended and its variables are gone. The rest is
        // captured by reference and outlives that call.
        every_tab.push_back([&, tab, selector] {
            settings.popups().close_all();
            tabs->setProperty("current_tab", tab);
            // Pages are built when their tab is chosen, so the selector can't be looked up until
            // the switch has been worked off.
            settle();
            if (selector != nullptr) {
                call(find_item(settings_window, selector), "open_list");
            }
        });
    }
    for (const char* row : {"webviewer_mode_row", "sklane_mode_row", "sklane_role_row"}) {
        every_tab.push_back([&, row] {
            settings.popups().close_all();
            tabs->setProperty("current_tab", 7);
            settle();
            // The search is limited to the row because help_area is a name that several parts
            // share.
            rest_on(item_at(settings_window, row, "help_area"));
        });
    }
    for (const char* area : {"always_request_help", "mcp_help", "fuzzy_help", "decks_help", "cues_help"}) {
        every_tab.push_back([&, area] {
            settings.popups().close_all();
            tabs->setProperty("current_tab", 8);
            settle();
            rest_on(find_item(settings_window, area));
        });
    }
    // A device of two channels: the routing matrix's labels and cells.
    every_tab.push_back([&] {
        settings.popups().close_all();
        tabs->setProperty("current_tab", 1);
        settle();
        find_item(settings_window, "routing_matrix")->setProperty("channel_count", 2);
    });
    // The HSV style builds the colour picker.
    every_tab.push_back([&] {
        tabs->setProperty("current_tab", 8);
        settle();
        call(find_item(settings_window, "waveform_style_selector"), "pick", 5);
    });
    check_inventory(settings, QStringLiteral("SettingsWindow"), every_tab);

    ui::WindowHost& control = set().find("control")->host();
    check_inventory(control, QStringLiteral("ControlWindow"), {[] {}});
    ui::WindowHost& cue = set().find("cue")->host();
    check_inventory(cue, QStringLiteral("CueWindow"), {[] {}});
    ui::WindowHost& timecode_b = set().find("timecode B")->host();
    // The deck count is set to 6 and then to 1, so the parts that depend on how many decks are
    // shown are checked at both.
    check_inventory(timecode_b, QStringLiteral("TimecodeBWindow"),
                    {[] {}, [&] { timecode_b.set_root_property("deck_count", 6); },
                     [&] { timecode_b.set_root_property("deck_count", 1); }});
    ui::WindowHost& overlay = set().find("timecode overlay")->host();
    check_inventory(overlay, QStringLiteral("TimecodeOverlayWindow"), {[] {}});
    ui::WindowHost& cue_list = set().find("cue list")->host();
    check_inventory(
        cue_list, QStringLiteral("CueListWindow"),
        {[] {}, [&] { call(cue_list.window(), "open_confirmation"); },
         [&] {
             cue_list.popups().close_all();
             // The set hands out windows by a common type, so the cast is needed to reach the row
             // setter. Cast to a reference, a window of another type would throw std::bad_cast and
             // fail the test rather than give a null.
             dynamic_cast<CueListWindow&>(*set().find("cue list")).set_cue_list_rows(cue_rows(40));
         }});
    ui::WindowHost& actions = set().find("actions")->host();
    check_inventory(actions, QStringLiteral("ActionsWindow"),
                    {[] {}, [&] { call(find_item(*actions.window(), "start_field"), "open_panel"); },
                     [&] {
                         actions.popups().close_all();
                         // Both questions are asked within one state, so a single look at the
                         // trees covers the two calls.
                         call(actions.window(), "ask_clear_history");
                         call(actions.window(), "ask_clear_cache");
                     },
                     [&] {
                         actions.popups().close_all();
                         rest_on(find_item(*actions.window(), "cache_help"));
                     }});
    auto& setlist = dynamic_cast<SetlistWindow&>(*set().find("setlist"));
    ui::WindowHost& setlist_host = setlist.host();
    check_inventory(setlist_host, QStringLiteral("SetlistWindow"),
                    {[] {}, [&] { call(setlist.window(), "open_confirmation"); },
                     [&] {
                         setlist_host.popups().close_all();
                         call(find_item(*setlist_host.window(), "SetlistTable"), "open_sort_menu", 20, 10);
                     },
                     [&] {
                         setlist_host.popups().close_all();
                         rest_on(find_item(*setlist_host.window(), "import_help_area"));
                     },
                     [&] {
                         setlist_host.popups().close_all();
                         std::vector<controller::SetlistRow> rows;
                         // The rows set here stay for the remaining states of this list; the row
                         // menu and both row help popups need them and would find no SetlistRow if
                         // they ran earlier.
                         for (int i = 0; i < 40; ++i) {
                             rows.push_back({"00", "00", "00", "00", "Track " + std::to_string(i), i});
                         }
                         setlist.set_setlist_rows(std::move(rows));
                     },
                     // A row's menu and its two help popups.
                     [&] {
                         QQuickItem* row = item_at(*setlist_host.window(), "SetlistTable", "SetlistRow");
                         // The row travels as a QObject pointer inside a QVariant, which QML
                         // receives as an object. The 0 after it is a valid QVariant, so `call`
                         // passes two arguments.
                         call(find_item(*setlist_host.window(), "SetlistTable"), "open_row_menu",
                              QVariant::fromValue<QObject*>(row), 0);
                     },
                     [&] {
                         setlist_host.popups().close_all();
                         rest_on(item_at(*setlist_host.window(), "SetlistRow", "filter_help_area"));
                     },
                     [&] {
                         setlist_host.popups().close_all();
                         rest_on(item_at(*setlist_host.window(), "SetlistRow", "title_help_area"));
                     }});
    auto& cue_editor = dynamic_cast<CueEditorWindow&>(*set().find("cue editor"));
    ui::WindowHost& editor = cue_editor.host();
    check_inventory(editor, QStringLiteral("CueEditorWindow"),
                    {[] {}, [&] { rest_on(find_item(*editor.window(), "link_help_area")); },
                     [&] { rest_on(find_item(*editor.window(), "waveform_help_area")); },
                     // A linked track with cues (their table rows, selectable, and their marks) and the
                     // playhead in it.
                     [&] {
                         editor.popups().close_all();
                         // The table rows and the marks are set separately and in different
                         // numbers, 40 and 3. The duration of 100 is set before the playhead, so
                         // the playhead's 2.0 falls inside the track.
                         cue_editor.set_table_rows(cue_rows(40));
                         cue_editor.set_marker_rows(cue_rows(3));
                         cue_editor.set_root_property("track_duration", 100.0);
                         cue_editor.set_link_deck(1);
                         cue_editor.set_playhead_time(2.0F);
                     }});
    auto& chat = dynamic_cast<ChatWindow&>(*set().find("chat"));
    check_inventory(chat.host(), QStringLiteral("ChatWindow"),
                    {[] {},
                     [&] {
                         // Covers both ways a message arrives. Mind the order of the texts: a
                         // message in the list starts with its time, while append_chat_message
                         // takes the time last.
                         chat.set_chat_messages({{"12:00", "desk", "one"}, {"12:01", "booth", "two"}});
                         chat.append_chat_message("desk", "three", "12:02");
                     },
                     [&] { call(find_item(*chat.window(), "recipient_selector"), "open_list"); }});
    check_inventory(set().find("feedback")->host(), QStringLiteral("FeedbackWindow"), {[] {}});
    ui::WindowHost& script = set().find("script editor")->host();
    check_inventory(script, QStringLiteral("ScriptEditorWindow"),
                    {[] {},
                     [&] {
                         script.set_root_property("compile_error", QStringLiteral("cue_1.lua:1: broken"));
                         script.set_root_property("last_run_error", QStringLiteral("[09:05:03] boom"));
                     }});
    ui::WindowHost& mapping = set().find("midi mapping")->host();
    // Makes one state per button. The window host is captured by reference and outlives the check;
    // the button name is a pointer to a string literal, so copying the pointer is enough. Each
    // button holds an area with the same name, hence the search under the button.
    const auto rest_on_button = [&mapping](const char* button) {
        return [&mapping, button] {
            mapping.popups().close_all();
            rest_on(item_at(*mapping.window(), button, "learn_help_area"));
        };
    };
    check_inventory(mapping, QStringLiteral("MidiMappingWindow"),
                    {[] {}, rest_on_button("clear_live_deck"), rest_on_button("timecode_b_off"),
                     rest_on_button("MidiMappingPartA"), rest_on_button("deck_1_select"),
                     rest_on_button("deck_1_record_cue"), rest_on_button("deck_1_add_to_setlist")});
    ui::WindowHost& monitor = set().find("monitor")->host();
    check_inventory(
        monitor, QStringLiteral("MonitorWindow"),
        {[] {}, [&] { call(find_item(*monitor.window(), "MonitorContent"), "open_menu", 10, 10); },
         [&] {
             monitor.popups().close_all(), rest_on(item_at(*monitor.window(), "MonitorPartA", "help_area"));
         }});
    for (const auto& deck : set().decks) {
        ui::WindowHost& host = deck->host();
        QQuickWindow& window = *host.window();
        // Each deck window is checked first at 900 x 300, where the states go through deck_panel,
        // then at 300 x 300, where they use track_readout. The resize comes before the lookups
        // that depend on it, so the order of the states matters.
        check_inventory(
            host, QStringLiteral("DeckWindow"),
            {[&] { deck->resize(900, 300); },
             [&] { call(item_at(window, "deck_panel", "title_area"), "open_context_menu", 5, 5); },
             [&] { host.popups().close_all(), rest_on(item_at(window, "deck_panel", "time_tooltip_area")); },
             [&] { host.popups().close_all(), rest_on(item_at(window, "deck_panel", "title_tooltip_area")); },
             [&] { deck->resize(300, 300); },
             [&] { rest_on(item_at(window, "track_readout", "tooltip_area")); },
             // The two kinds of resize handles, one at a time.
             [&] {
                 host.popups().close_all();
                 deck->set_root_property("show_system_resize_handles", true);
             },
             [&] {
                 // One kind of handle is turned off before the other is turned on, so the trees of
                 // the two never mix in one look. The last state turns the second kind off as
                 // well.
                 deck->set_root_property("show_system_resize_handles", false);
                 deck->set_root_property("show_manual_resize_handles", true);
             },
             [&] { deck->set_root_property("show_manual_resize_handles", false); }});
    }
}

// Popups are built by their owners' handlers, none ahead, each with its fixed size: the deck panels'
// context menus 200 x 70, the cue list's confirm dialog 200 x 100, the Monitor's menu 180 x 128.
TEST_F(WindowStructure, PopupsOpenedByTheirOwnersHaveTheirSizes)
{
    struct Case
    {
        // Appears only in failure messages, to tell apart cases that share a popup name.
        std::string what;
        ui::WindowHost* host;
        // Run after the host is shown, so the lookups in it find the items as they are at that
        // moment.
        std::function<void()> open;
        QString name;
        QSizeF size;
    };
    MainWindow& main = *set().main;
    QQuickWindow& main_window = *main.host().window();
    ProgramWindow& deck = *set().decks.front();
    ui::WindowHost& cue_list = set().find("cue list")->host();
    ui::WindowHost& monitor = set().find("monitor")->host();
    const std::vector<Case> cases = {
        {"grid panel menu",
         &main.host(),
         [&] { call(item_at(main_window, "deck_panel_1", "title_area"), "open_context_menu", 5, 5); },
         "DeckPanelContextMenu",
         {200, 70}},
        {"stacked panel menu",
         &main.host(),
         [&] {
             // The stacked layout stays on afterwards, so the grid panel's case has to come before
             // this one.
             main.set_stacked_layout(true);
             settle();
             call(item_at(main_window, "deck_panel_2", "title_area"), "open_context_menu", 5, 5);
         },
         "DeckPanelContextMenuB",
         {200, 70}},
        {"deck window menu",
         &deck.host(),
         [&] { call(item_at(*deck.window(), "deck_panel", "title_area"), "open_context_menu", 5, 5); },
         "DeckPanelContextMenuB",
         {200, 70}},
        {"cue list confirm dialog",
         &cue_list,
         [&] { call(cue_list.window(), "open_confirmation"); },
         "CueListConfirmDialog",
         {200, 100}},
        {"Monitor menu",
         &monitor,
         [&] { call(find_item(*monitor.window(), "MonitorContent"), "open_menu", 10, 10); },
         "MonitorContextMenu",
         {180, 128}},
    };
    for (const Case& c : cases) {
        c.host->show();
        settle();
        // Checked before the opener runs: a popup that was built together with its window would
        // already be in the list.
        EXPECT_TRUE(c.host->popups().open_ids().isEmpty()) << c.what << ": built ahead";
        QQuickItem* popup = opened_by(*c.host, c.open);
        ASSERT_NE(popup, nullptr) << c.what;
        EXPECT_EQ(popup->objectName(), c.name) << c.what;
        EXPECT_EQ(popup->size(), c.size) << c.what;
        // The main window serves two cases in a row. Without closing here, the second would find
        // the first one's menu still open and fail the check that nothing is built ahead.
        c.host->popups().close_all();
        c.host->hide();
    }
}

// The MIDI Mapping window's six help popups: A and B fit their content (a changed preferred size resizes
// them, a negative one gives 0), C to F keep the set size their opener gave.
TEST_F(WindowStructure, MidiMappingHelpPopupsFitOrKeepTheirSetSize)
{
    ui::WindowHost& host = set().find("midi mapping")->host();
    QQuickWindow& window = *host.window();
    host.show();
    settle();
    struct Case
    {
        const char* button;
        QString name;
        // True for a popup that takes its size from its opener and ignores later changes of its
        // preferred size, false for one that follows its content.
        bool set_size;
    };
    const Case cases[] = {
        {"clear_live_deck", "MidiMappingHelpPopupA", false},
        {"timecode_b_off", "MidiMappingHelpPopupB", false},
        {"MidiMappingPartA", "MidiMappingHelpPopupC", true},
        {"deck_1_select", "MidiMappingHelpPopupD", true},
        {"deck_1_record_cue", "MidiMappingHelpPopupE", true},
        {"deck_1_add_to_setlist", "MidiMappingHelpPopupF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Closes the previous case's popup, so that the newest id seen by opened_by belongs to
        // this button.
        host.popups().close_all();
        QQuickItem* area = item_at(window, c.button, "learn_help_area");
        QQuickItem* popup = opened_by(host, [&] { rest_on(area); });
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->objectName(), c.name);
        const QSizeF opened = popup->size();
        EXPECT_GT(opened.width(), 18.0);
        // Holds for both kinds on opening, since the actual and preferred sizes start out equal.
        // The difference shows only when the preferred size is changed below.
        EXPECT_EQ(opened, QSizeF(popup->implicitWidth(), popup->implicitHeight()));
        if (c.set_size) {
            // The expected numbers are read from the help area that opened the popup, so the test
            // follows a change of those sizes without being edited.
            EXPECT_EQ(opened, QSizeF(area->property("popup_width").toDouble(),
                                     area->property("popup_height").toDouble()));
        }
        popup->setImplicitWidth(-20);
        popup->setImplicitHeight(-5);
        // After -20 x -5, the popups A and B must be 0 x 0, not negative, while C to F must still
        // have the size noted in `opened`.
        EXPECT_EQ(popup->size(), c.set_size ? opened : QSizeF(0, 0));
    }
    host.popups().close_all();
    host.hide();
}

// A repeater builds no row for an empty model and one per added row; a row told of a record equal to
// the one it shows has none of its properties written, and a changed record is written in place.
TEST_F(WindowStructure, RepeatedRowsFollowTheirModel)
{
    auto* window = dynamic_cast<CueListWindow*>(set().find("cue list"));
    ASSERT_NE(window, nullptr);
    window->host().show();
    settle();
    // Collects the trees afresh at each call, so a result describes the rows at that moment; the
    // count and the item pointers of an earlier result aren't updated.
    const auto rows_shown = [&] {
        return qm::test::trees_named(qm::test::component_trees(*window->window(), &window->host().popups()),
                                     QStringLiteral("CueListRow"));
    };
    window->set_cue_list_rows({});
    settle();
    EXPECT_TRUE(rows_shown().empty());
    std::vector<CueTableRow> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back({"1.00", "Cue " + std::to_string(i), "00:00:0" + std::to_string(i) + ":00", "Track",
                        i + 1, float(i), false});
        // The whole list is handed over each time, one record longer than before: one row, then
        // two, then three. The size is asserted rather than expected because the steps below need
        // a first row to exist.
        window->set_cue_list_rows(rows);
        settle();
        ASSERT_EQ(rows_shown().size(), rows.size()) << "after row " << i;
    }

    // Every property the row's QML types declare, watched through its change signal.
    const QPointer<QQuickItem> first = rows_shown().front().item;
    // The QPointer turns null if the row is destroyed, so the later comparison with the first row
    // can't succeed by chance on a new item at the old address.
    ASSERT_NE(first, nullptr);
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    // Climbs from the row's own type to its bases for as long as the class name contains "_QML",
    // the mark of types defined in QML. It stops at the first C++ class, so inherited properties
    // such as position and size aren't watched. Starting at propertyOffset takes only what each
    // level adds, so no property is watched twice.
    for (const QMetaObject* meta = first->metaObject();
         meta != nullptr && QString::fromLatin1(meta->className()).contains(QLatin1String("_QML"));
         meta = meta->superClass()) {
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // A property without a change signal can't be observed by a QSignalSpy and is left
            // out.
            if (property.hasNotifySignal()) {
                spies.emplace_back(QString::fromLatin1(property.name()),
                                   std::make_unique<QSignalSpy>(first.data(), property.notifySignal()));
            }
        }
    }
    // With no spies, the loops below would pass without checking anything.
    ASSERT_FALSE(spies.empty());
    // Hands over a record equal to the one on show. A single change signal from any watched
    // property means the row was written although nothing differed.
    window->rows().set_row(0, rows[0]);
    settle();
    for (const auto& [name, spy] : spies) {
        EXPECT_EQ(spy->count(), 0) << name.toStdString() << " written for an equal record";
    }
    rows[0].label = "Renamed";
    window->rows().set_row(0, rows[0]);
    settle();
    EXPECT_EQ(rows_shown().front().item, first) << "a changed row is updated in place";
    for (const auto& [name, spy] : spies) {
        // The counts carry over from the equal write, where they were all zero, so they now show
        // this write alone: exactly one for label and none for the others. A row that rewrote its
        // whole record with changed notifications would be caught here.
        EXPECT_EQ(spy->count(), name == QLatin1String("label") ? 1 : 0) << name.toStdString();
    }
    EXPECT_EQ(first->property("label").toString(), QStringLiteral("Renamed"));
    window->host().hide();
}

// The fixed geometry of small trees, on the program's own main window: the option list 30 high per
// option with its rows at 30 x index and the check mark 14 x 14 at y 8; a fit-to-content help popup
// never below 0; the compact readout 170 wide at 1200, 386 at 1920 and none at 600; a clickable's icon
// 16 x 16 centred.
TEST_F(WindowStructure, SmallTreesKeepTheirGeometry)
{
    MainWindow& main = *set().main;
    ui::WindowHost& host = main.host();
    QQuickWindow& window = *host.window();
    host.show();
    settle();

    QQuickItem* selector = find_item(window, "mixer_assignment_selector");
    ASSERT_NE(selector, nullptr);
    // The second round has no options while current_index is still 2, so it covers both an empty
    // list and an index past its end: a popup must still open, 0 high and without rows.
    for (const QStringList& options : {QStringList{"A", "B", "C", "D", "E"}, QStringList{}}) {
        host.popups().close_all();
        selector->setProperty("options", options);
        selector->setProperty("current_index", 2);
        QQuickItem* list = opened_by(host, [&] { call(selector, "open_list"); });
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->objectName(), QStringLiteral("OptionSelectorPopup"));
        // Five options give 150, none gives 0.
        EXPECT_EQ(list->height(), 30.0 * double(options.size())) << options.size() << " options";
        const auto rows = qm::test::trees_named(qm::test::component_trees(window, &host.popups()),
                                                QStringLiteral("OptionSelectorRow"));
        ASSERT_EQ(rows.size(), std::size_t(options.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QQuickItem& row = *rows[i].item;
            // Row 2, for example, must lie at (0, 60), 30 high and as wide as the list.
            EXPECT_EQ(QRectF(row.position(), row.size()), QRectF(0, 30.0 * double(i), list->width(), 30))
                << i;
            QQuickItem* mark = find_in(row, QStringLiteral("check_mark"));
            ASSERT_NE(mark, nullptr);
            // 8 is what centres the mark in its row: (30 - 14) / 2.
            EXPECT_EQ(QRectF(mark->position(), mark->size()), QRectF(0, 8, 14, 14));
            EXPECT_EQ(mark->isVisible(), i == 2) << "the check mark marks the current option only";
        }
    }
    host.popups().close_all();

    // A help popup that fits its content takes a negative preferred size as 0.
    QQuickItem* help =
        opened_by(host, [&] { rest_on(item_at(window, "deck_panel_1", "time_tooltip_area")); });
    ASSERT_NE(help, nullptr);
    // Shows that the popup had a real width before the negative sizes are set, so the 0 x 0 below
    // is a change and not its starting state.
    EXPECT_GT(help->width(), 0.0);
    help->setImplicitWidth(-20);
    help->setImplicitHeight(-5);
    EXPECT_EQ(help->size(), QSizeF(0, 0));
    host.popups().close_all();

    // A clickable with an icon draws it 16 x 16 in its middle.
    QQuickItem* icon = item_at(window, "deck_panel_1", "icon");
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->parentItem()->objectName(), QStringLiteral("SharedWidgetPartA"));
    QQuickItem* widget = icon->parentItem()->parentItem(); // the face, which covers the widget
    // The icon's rectangle is mapped into the widget's coordinates because its own position is
    // relative to the face. In a widget of 40 x 30, for instance, it would have to be at (12, 7).
    const QRectF drawn = icon->mapRectToItem(widget, QRectF(0, 0, icon->width(), icon->height()));
    EXPECT_EQ(drawn, QRectF((widget->width() - 16) / 2, (widget->height() - 16) / 2, 16, 16));

    // The compact layout's seven-segment readout: (170, 0), 50 high, max(0, 0.3 x width - 190) wide.
    main.set_stacked_layout(true);
    // The widths follow from the formula: 0.3 x 1200 - 190 = 170, 0.3 x 1920 - 190 = 386, and 0.3
    // x 600 - 190 = -10, which is held at 0. Comparing QRectF values is approximate in Qt, so the
    // rounding of 0.3 doesn't matter.
    for (const auto& [width, readout] :
         std::vector<std::pair<int, double>>{{1200, 170}, {1920, 386}, {600, 0}}) {
        window.resize(width, 900);
        settle();
        QQuickTest::qWaitForPolish(&window, 2000);
        QQuickItem* part = find_item(window, "MainWindowPartB");
        // At 600 there are several acceptable outcomes: the part doesn't exist, it is hidden, or
        // it exists with a width of 0. The first two end the round here; the third goes on to the
        // geometry check and then to a look at the item inside the part.
        if (readout == 0 && (part == nullptr || !part->isVisible())) {
            continue; // no part at all
        }
        ASSERT_NE(part, nullptr) << width;
        EXPECT_EQ(QRectF(part->position(), part->size()), QRectF(170, 0, readout, 50)) << width;
        if (readout == 0) {
            QQuickItem* shown = part->property("item").value<QQuickItem*>();
            EXPECT_TRUE(shown == nullptr || !shown->isVisible() || shown->width() == 0)
                << "nothing shown at 600";
        }
    }
    host.hide();
}

// The six sliders (three on the Audio page, three in the colour picker) are sliders to assistive
// technology, with increment, decrement and a set value that reaches the form as a drag does.
TEST_F(WindowStructure, SlidersAnswerAssistiveTechnologyAsTheirPointerDoes)
{
    ui::WindowHost& settings = set().find("settings")->host();
    QQuickWindow& window = *settings.window();
    settings.show();
    QQuickItem* tabs = find_item(window, "SettingsTabs");
    ASSERT_NE(tabs, nullptr);
    std::vector<QPointer<QQuickItem>> sliders;
    // Walks a subtree and adds each item that goes by one of the slider name patterns to the
    // shared list. Calls add up, which is why the count expected after the picker is 6 and not 3.
    const auto collect = [&sliders](QQuickItem& root) {
        const std::function<void(QQuickItem&)> walk = [&](QQuickItem& item) {
            if (item.objectName() == QLatin1String("ValueSlider") ||
                item.objectName().endsWith(QLatin1String("_slider")) ||
                item.objectName() == QLatin1String("slider")) {
                sliders.emplace_back(&item);
            }
            for (QQuickItem* child : item.childItems()) {
                walk(*child);
            }
        };
        walk(root);
    };
    tabs->setProperty("current_tab", 1);
    settle();
    collect(*tabs->property("current_page").value<QQuickItem*>());
    EXPECT_EQ(sliders.size(), 3u) << "on the Audio page";
    tabs->setProperty("current_tab", 8);
    settle();
    // Choosing this style is what brings the colour picker into being; its sliders can't be
    // collected before.
    call(find_item(window, "waveform_style_selector"), "pick", 5);
    settle();
    QQuickItem* picker = find_item(window, "HsvColorPicker");
    ASSERT_NE(picker, nullptr);
    collect(*picker);
    EXPECT_EQ(sliders.size(), 6u) << "and in the colour picker";
    for (const QPointer<QQuickItem>& slider : sliders) {
        // Accessibility is switched on before the interface is asked for, as nothing else in the
        // test does so.
        QAccessible::setActive(true);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(slider.data());
        ASSERT_NE(iface, nullptr) << slider->objectName().toStdString();
        EXPECT_EQ(iface->role(), QAccessible::Slider);
        ASSERT_NE(iface->actionInterface(), nullptr);
        const QStringList actions = iface->actionInterface()->actionNames();
        EXPECT_TRUE(actions.contains(QAccessibleActionInterface::increaseAction()))
            << actions.join(u',').toStdString();
        EXPECT_TRUE(actions.contains(QAccessibleActionInterface::decreaseAction()));
        QAccessibleValueInterface* value = iface->valueInterface();
        ASSERT_NE(value, nullptr) << "a value to set";
        // The signal is declared in QML, so there is no C++ member to point to and the spy uses
        // the text form of the signature. It has to exist before the value is set, or the signal
        // would go unseen.
        QSignalSpy changed(slider.data(), SIGNAL(changed(double)));
        const double minimum = slider->property("minimum").toDouble();
        const double maximum = slider->property("maximum").toDouble();
        // A quarter of the way up, so 25 in a range from 0 to 100: inside the range and different
        // from both ends. The slider must not already stand there, since exactly one change signal
        // is expected.
        const double wanted = minimum + (maximum - minimum) / 4;
        value->setCurrentValue(wanted);
        settle();
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), wanted) << slider->objectName().toStdString();
        // Asserted because the next check reads the first recorded signal, which must exist.
        ASSERT_EQ(changed.count(), 1)
            << slider->objectName().toStdString() << ": the form hears of it as of a drag";
        EXPECT_DOUBLE_EQ(changed.front().front().toDouble(), wanted);
        // A value 1000 above the maximum must end at the maximum, so the limit also applies to
        // values that don't come from a drag.
        value->setCurrentValue(maximum + 1000);
        settle();
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), maximum) << "held in range";
    }
    settings.hide();
}

// The five inputs of a setlist row are editable texts to assistive technology, each with its text as its
// value; a value set there replaces the text as typing does and commits nothing.
TEST_F(WindowStructure, SetlistRowInputsShowTheirTextsAndASetValueCommitsNothing)
{
    auto& setlist = dynamic_cast<SetlistWindow&>(*set().find("setlist"));
    ui::WindowHost& host = setlist.host();
    host.show();
    // The record's order differs from the order on a clock: the first text is the frames, followed
    // by hours, minutes and seconds. The row therefore stands for 01:02:03 and frame 04, as the
    // expected inputs below spell out. Five different texts make a swapped field show up.
    setlist.set_setlist_rows({{"04", "01", "02", "03", "Opener", 0}});
    settle();
    QQuickItem* row = item_at(*host.window(), "SetlistTable", "SetlistRow");
    ASSERT_NE(row, nullptr);
    // Both spies watch the window's signals for a committed edit, and are set up before any input
    // is touched. They are read once, after all five inputs have been changed.
    QSignalSpy renamed(setlist.window(), SIGNAL(rename_setlist_entry(int, QString)));
    QSignalSpy retimed(setlist.window(),
                       SIGNAL(set_setlist_entry_time(QString, QString, QString, int, QString)));
    const std::vector<std::pair<const char*, QString>> inputs = {{"title_input", "Opener"},
                                                                 {"hours_input", "01"},
                                                                 {"minutes_input", "02"},
                                                                 {"seconds_input", "03"},
                                                                 {"frames_input", "04"}};
    QAccessible::setActive(true);
    for (const auto& [name, text] : inputs) {
        QQuickItem* input = find_in(*row, QString::fromLatin1(name));
        ASSERT_NE(input, nullptr) << name;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
        ASSERT_NE(iface, nullptr) << name;
        EXPECT_EQ(iface->role(), QAccessible::EditableText) << name;
        EXPECT_EQ(iface->text(QAccessible::Value), text) << name;
        EXPECT_FALSE(iface->state().readOnly) << name;
        // Goes in through the accessibility interface and is then read back from the QML property,
        // which proves that the text reached the input itself.
        iface->setText(QAccessible::Value, QStringLiteral("12"));
        settle();
        EXPECT_EQ(input->property("text").toString(), QStringLiteral("12")) << name;
    }
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(retimed.count(), 0);
    host.hide();
}

// What assistive technology sees of the built windows: texts, images, text inputs, sliders and check
// boxes only (no rectangle, touch area, flickable, layout or styled text), and the confirm dialog's
// message "You sure boo?" with its two buttons' texts.
TEST_F(WindowStructure, AssistiveTechnologySeesOnlyTheListedElements)
{
    const QSet<int> allowed = {QAccessible::StaticText, QAccessible::Graphic, QAccessible::EditableText,
                               QAccessible::Slider, QAccessible::CheckBox};
    // The names heard, so that a check can show it saw the window's elements.
    const auto check = [&](ui::WindowHost& host, const std::string& what) {
        QStringList names;
        // Checks the role of each element found and keeps its name. An element may have no item
        // behind it, so the message tests for that before using one.
        for (const auto& element : qm::test::accessible_elements(*host.window()->contentItem())) {
            EXPECT_TRUE(allowed.contains(element.role))
                << what << ": " << (element.item ? element.item->objectName().toStdString() : "?") << " ("
                << (element.item ? element.item->metaObject()->className() : "") << ") has role "
                << element.role;
            names << element.name;
        }
        return names;
    };
    ui::WindowHost& settings = set().find("settings")->host();
    QQuickItem* tabs = find_item(*settings.window(), "SettingsTabs");
    ASSERT_NE(tabs, nullptr);
    settings.show();
    // Covers tabs 0 to 8, and settles after each switch so that the new page is built before its
    // elements are read.
    for (int tab = 0; tab < 9; ++tab) {
        tabs->setProperty("current_tab", tab);
        settle();
        check(settings, "settings tab " + std::to_string(tab));
    }
    settings.hide();
    ui::WindowHost& chat = set().find("chat")->host();
    chat.show();
    settle();
    const QStringList chat_names = check(chat, "chat");
    for (const char* label : {"To", "Everyone", "Name", "Send"}) {
        EXPECT_TRUE(chat_names.contains(QString::fromLatin1(label))) << label;
    }
    int chat_inputs = 0;
    // Walks the window again because `check` returns names only, and counting the inputs needs the
    // roles.
    for (const auto& element : qm::test::accessible_elements(*chat.window()->contentItem())) {
        chat_inputs += element.role == QAccessible::EditableText ? 1 : 0;
    }
    EXPECT_EQ(chat_inputs, 2) << "the Name field and the message field";
    chat.hide();
    for (const char* name : {"control", "cue", "cue list", "cue editor"}) {
        ui::WindowHost& host = set().find(name)->host();
        host.show();
        settle();
        check(host, name);
        host.hide();
    }
    MainWindow& main = *set().main;
    main.host().show();
    settle();
    check(main.host(), "main window");
    main.host().hide();
    for (std::size_t i = 0; i < set().decks.size(); ++i) {
        ui::WindowHost& host = set().decks[i]->host();
        host.show();
        settle();
        // A window that offers no elements at all would pass the role check, so at least one name
        // is required here.
        EXPECT_FALSE(check(host, "deck window " + std::to_string(i + 1)).isEmpty()) << i + 1;
        host.hide();
    }
    // The Monitor, then with its menu open.
    ui::WindowHost& monitor = set().find("monitor")->host();
    monitor.show();
    settle();
    EXPECT_TRUE(check(monitor, "Monitor").contains(QStringLiteral("00:00:00:00"))) << "the deck views' times";
    QQuickItem* menu = opened_by(
        monitor, [&] { call(find_item(*monitor.window(), "MonitorContent"), "open_menu", 10, 10); });
    ASSERT_NE(menu, nullptr);
    // The walk starts from the window's content item, not from the menu, so it also shows that an
    // open popup can be reached from the window as assistive technology would reach it.
    const QStringList with_menu = check(monitor, "Monitor with its menu");
    for (const char* label : {"Close", "Floating", "Static Waveforms", "Fullscreen"}) {
        EXPECT_TRUE(with_menu.contains(QString::fromLatin1(label))) << label;
    }
    monitor.popups().close_all();
    monitor.hide();

    ui::WindowHost& cue_list = set().find("cue list")->host();
    cue_list.show();
    QQuickItem* dialog = opened_by(cue_list, [&] { call(cue_list.window(), "open_confirmation"); });
    ASSERT_NE(dialog, nullptr);
    QStringList heard;
    // Walks the dialog alone, so the list holds nothing of the window behind it. The comparison
    // covers order as well as content: the message is heard first, then Yes, then No. Both button
    // texts have the role of plain text.
    for (const auto& element : qm::test::accessible_elements(*dialog)) {
        EXPECT_EQ(element.role, int(QAccessible::StaticText));
        heard << element.name;
    }
    EXPECT_EQ(heard, (QStringList{"You sure boo?", "Yes", "No"}));
    cue_list.hide();
}

// A settings page is a conditional part of the settings window: leaving its tab destroys it, and coming
// back builds a new one from its defaults (its scroll position among them).
TEST_F(WindowStructure, APageTurnedOffAndOnIsANewInstanceWithDefaults)
{
    ui::WindowHost& settings = set().find("settings")->host();
    settings.show();
    QQuickItem* tabs = find_item(*settings.window(), "SettingsTabs");
    ASSERT_NE(tabs, nullptr);
    // The three tabs repeat the same round: scroll the page, leave it, come back. The scroll
    // position is the value that tells a new page from a kept one.
    for (int tab : {0, 3, 5}) {
        tabs->setProperty("current_tab", tab);
        settle();
        // Held in a QPointer so that the page's destruction can be observed; a plain pointer would
        // keep its old value.
        QPointer<QQuickItem> page = tabs->property("current_page").value<QQuickItem*>();
        ASSERT_NE(page, nullptr) << tab;
        // Descends through the first item child at each level until it meets an item with a
        // contentY property, which is the scrolling one. Siblings aren't searched, so the
        // scrolling item has to lie on that path.
        auto* view = page->findChild<QQuickItem*>();
        while (view != nullptr && view->metaObject()->indexOfProperty("contentY") < 0) {
            view = view->findChild<QQuickItem*>();
        }
        ASSERT_NE(view, nullptr) << "the page scrolls";
        view->setProperty("contentY", 40);
        // Any other tab will do for leaving: tab 0 goes to 1, the others go to 0.
        tabs->setProperty("current_tab", tab == 0 ? 1 : 0);
        settle();
        // Deferred deletions run on their own only when control returns to an event loop, and the
        // test body never does that. They are sent here explicitly, so that a page merely
        // scheduled for deletion is really gone before the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.isNull()) << "the page left is destroyed (" << tab << ")";
        tabs->setProperty("current_tab", tab);
        settle();
        QQuickItem* again = tabs->property("current_page").value<QQuickItem*>();
        ASSERT_NE(again, nullptr);
        auto* new_view = again->findChild<QQuickItem*>();
        while (new_view != nullptr && new_view->metaObject()->indexOfProperty("contentY") < 0) {
            new_view = new_view->findChild<QQuickItem*>();
        }
        ASSERT_NE(new_view, nullptr);
        // 40 was set on the old page; 0 shows that nothing of it was carried over to the new one.
        EXPECT_EQ(new_view->property("contentY").toDouble(), 0.0) << tab;
    }
    settings.hide();
}

// The windows' own size limits: the Control window held to 400-800 x 200-400, the cue list window at
// least its content, 10 px below the top edge (far less than the 600 x 400 its opener gives it).
TEST_F(WindowStructure, WindowsKeepTheirSizeLimits)
{
    QQuickWindow* control = set().find("control")->window();
    EXPECT_EQ(control->minimumSize(), QSize(400, 200));
    EXPECT_EQ(control->maximumSize(), QSize(800, 400));
    QQuickWindow* cue_list = set().find("cue list")->window();
    const QObject* content = cue_list->findChild<QObject*>(QStringLiteral("content_area"));
    ASSERT_NE(content, nullptr);
    // The content's minimum may be fractional while window sizes are whole pixels, so it is
    // rounded up; rounding down could cut off the last part of a pixel. The 10 is added to the
    // height alone, because the gap lies above the content and not beside it.
    const QSize least(static_cast<int>(std::ceil(content->property("minimum_width").toDouble())),
                      static_cast<int>(std::ceil(content->property("minimum_height").toDouble())) + 10);
    EXPECT_EQ(cue_list->minimumSize(), least);
    EXPECT_LT(least.width(), 600);
    EXPECT_EQ(least.height(), 45) << "the toolbar's 35 and the 10 above it";
}

} // namespace
} // namespace qm::windows
