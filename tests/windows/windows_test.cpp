// The window layer over every window the program makes: creation, initial models, the wiring table of
// every window's callbacks, close handlers, timers, the controller pump, openers and placement.
#include "windows/windows.hpp"

#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "support/deck_columns.hpp"
#include "windows/chat/chat_window.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/midi_mapping/midi_mapping_window.hpp"
#include "windows/monitor/monitor_window.hpp"
#include "windows/setlist/setlist_window.hpp"
#include "windows/windows_test_support.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

// The main window's QWindow comes through its host and the rest through all_but_main(), so the set
// must list every window in one of those two places. A new window changes the three counts of 21
// below.
TEST_F(WindowsTest, CreatesEveryWindowOnceAndHidden)
{
    // Counted before create() so that top-level windows already alive in the process stay out of
    // the difference taken below.
    const qsizetype before = QGuiApplication::topLevelWindows().size();
    create();
    std::vector<QWindow*> ours{set().main->host().window()};
    for (ProgramWindow* w : set().all_but_main()) {
        ours.push_back(w->window());
    }
    ASSERT_EQ(ours.size(), 21U);
    // The vector's length alone would accept one window listed twice. The set of pointers catches
    // that, and the growth of topLevelWindows() catches a window that was made but is not in the
    // set.
    QSet<QWindow*> distinct(ours.begin(), ours.end());
    EXPECT_EQ(distinct.size(), 21);
    EXPECT_EQ(QGuiApplication::topLevelWindows().size() - before, 21);
    for (QWindow* w : ours) {
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible()) << w->title().toStdString();
        EXPECT_EQ(QGuiApplication::topLevelWindows().count(w), 1);
    }
    ASSERT_NE(set().find("control"), nullptr);
    ASSERT_NE(set().find("settings"), nullptr);
    EXPECT_EQ(set().find("settings")->root_property("app_version").toString(), QStringLiteral("4.0.10"));
    // The index counts from 0 and the title from 1, so decks[0] is titled "Deck 1".
    for (int i = 0; i < kDeckWindowCount; ++i) {
        DeckWindow& deck = *set().decks[std::size_t(i)];
        EXPECT_EQ(deck.deck_index(), i);
        EXPECT_EQ(deck.window()->title(), QStringLiteral("Deck %1").arg(i + 1));
    }
    // The handlers must point at this very set, since they open and change windows through it.
    EXPECT_EQ(handlers_->windows, &set());
}

TEST_F(WindowsTest, InitialModelsAndTexts)
{
    // Initial values go into the deps before create(), which takes the deps over by move. A value
    // changed in them afterwards could not reach the windows.
    WindowsDeps d = deps();
    // Stored assignments count decks from 1, with 0 for none, while the bridge's column counts
    // from 0. So 2 becomes 1, 4 becomes 3 and 6 becomes 5, and both 1 and 0 end as index 0, which
    // gives {0, 1, 0, 3, 0, 5}.
    d.initial.deck_assignments = {1, 2, 0, 4, 0, 6};
    d.initial.waveform_cues = false;
    d.initial.float_on_top = true;
    d.initial.stacked_layout = true;
    d.initial.project_name = "Spring Show";
    d.initial.chat_user_name = "Booth";
    create(std::move(d));
    ui::AppBridge& main = set().main->app_bridge();
    ui::AppBridge& monitor = monitor_window(set())->app_bridge();

    EXPECT_EQ(test::deck_column(main, &ui::DeckValues::source_deck_index),
              (std::vector<int>{0, 1, 0, 3, 0, 5}));
    // With an empty address list no row can be selected, so all six decks hold -1 and not 0.
    EXPECT_EQ(test::deck_column(main, &ui::DeckValues::source_address_index), std::vector<int>(6, -1));
    EXPECT_EQ(main.source_addresses()->size(), 0);
    EXPECT_EQ(main.current_month(), 3);
    EXPECT_EQ(main.project_name(), QStringLiteral("Spring Show"));
    auto* chat = dynamic_cast<ChatWindow*>(set().find("chat"));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->recipients().rows(), std::vector<QString>{QStringLiteral("Everyone")});
    EXPECT_EQ(chat->user_name(), QStringLiteral("Booth"));
    EXPECT_TRUE(set().main->float_on_top());
    EXPECT_TRUE(set().main->stacked_layout());

    // The monitor has its own bridge, so the initial texts and flags must be set on it as well as
    // on the main window's.
    for (ui::AppBridge* bridge : {&main, &monitor}) {
        EXPECT_EQ(test::deck_column(*bridge, &ui::DeckValues::time_text),
                  std::vector<QString>(6, QStringLiteral("00:00:00:00")));
        EXPECT_EQ(test::deck_column(*bridge, &ui::DeckValues::title), std::vector<QString>(6));
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(bridge->deck_or_empty(i).cues());
        }
        EXPECT_FALSE(bridge->waveform_cues());
    }
    // The monitor holds the main window's nested models themselves.
    for (int i = 0; i < 6; ++i) {
        // These compare pointers, not contents: two separate lists with equal rows would fail
        // here.
        EXPECT_EQ(monitor.deck_cues_row(i), main.deck_cues_row(i));
        EXPECT_EQ(monitor.deck_track_cues_row(i), main.deck_track_cues_row(i));
    }
    // Six distinct inner lists on the main copy.
    QSet<ui::CueRowsModel*> inner;
    // The identity check above would also pass if all six decks shared one list, so the lists are
    // counted by address too.
    for (int i = 0; i < 6; ++i) {
        inner.insert(main.deck_cues_row(i).get());
    }
    EXPECT_EQ(inner.size(), 6);

    // A deck window shares the address list and its own deck's two cue lists with the main copy.
    // The deck values are objects of its own, so the source columns are compared by value.
    for (int i = 0; i < kDeckWindowCount; ++i) {
        ui::AppBridge& deck = set().decks[std::size_t(i)]->app_bridge();
        EXPECT_EQ(deck.source_addresses(), main.source_addresses());
        EXPECT_EQ(test::deck_column(deck, &ui::DeckValues::source_deck_index),
                  test::deck_column(main, &ui::DeckValues::source_deck_index));
        EXPECT_EQ(test::deck_column(deck, &ui::DeckValues::source_address_index),
                  test::deck_column(main, &ui::DeckValues::source_address_index));
        // Any row but the window's own must be a separate list. The modulo wraps the last case
        // round: window 5 is checked against row 0.
        EXPECT_NE(deck.deck_cues_row((i + 1) % 6), main.deck_cues_row((i + 1) % 6));
        EXPECT_EQ(deck.deck_cues_row(i), main.deck_cues_row(i));
        EXPECT_EQ(deck.deck_track_cues_row(i), main.deck_track_cues_row(i));
        EXPECT_NE(deck.deck(i), main.deck(i));
        EXPECT_FALSE(deck.waveform_cues());
    }
    // A row written through the main copy is seen at once by the monitor and deck window 4.
    main.deck_cues_row(3)->append(CueTableRow{});
    EXPECT_EQ(monitor.deck_cues_row(3)->size(), 1);
    EXPECT_EQ(set().decks[3]->app_bridge().deck_cues_row(3)->size(), 1);
    // Window index 2 shares row 2 with the main copy and has its own row 3, so the append must not
    // show there.
    EXPECT_EQ(set().decks[2]->app_bridge().deck_cues_row(3)->size(), 0);
    // Source choices written into the main copy reach every deck window.
    main.deck(4)->set_source_address_index(2);
    // Both writes come after create(), so the loop below checks that later changes are carried
    // over, beyond the copy made at the start. Deck 4 is looked at in every window, not just in
    // the window that belongs to it.
    main.deck(4)->set_source_deck_index(1);
    for (int i = 0; i < kDeckWindowCount; ++i) {
        EXPECT_EQ(set().decks[std::size_t(i)]->app_bridge().deck_or_empty(4).source_address_index(), 2);
        EXPECT_EQ(set().decks[std::size_t(i)]->app_bridge().deck_or_empty(4).source_deck_index(), 1);
    }
}

// Each case builds the whole window set anew from a stored deck count and the two-decks flag, then
// asks every bridge that draws decks for the same three answers.
TEST_F(WindowsTest, DeckLayoutOnEveryBridgeThatShowsDecks)
{
    struct Case
    {
        int stored_count;
        bool two_decks;
        int deck_count;
        int visible;
    };
    // Stored counts of 4 and 6 are kept, and the others tried here, 2 and 5, become 4. Two-decks
    // mode changes what is visible and not the count: {6, true} still reports 6 decks and shows 2.
    const Case cases[] = {
        {4, true, 4, 2}, {6, false, 6, 6}, {2, false, 4, 4}, {5, false, 4, 4}, {6, true, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "deck_count " << c.stored_count << " two decks " << c.two_decks);
        // The conversion is checked by itself first, so a failure tells a wrong count apart from a
        // count that did not reach a bridge.
        EXPECT_EQ(deck_count_for(c.stored_count), c.deck_count);
        WindowsDeps d = deps();
        d.initial.deck_count = c.stored_count;
        d.initial.two_decks_mode = c.two_decks;
        create(std::move(d));
        // Windows with an app bridge that shows decks have to be in this list to be covered. The
        // deck windows are added in the loop below.
        std::vector<ui::AppBridge*> bridges{&set().main->app_bridge(), &monitor_window(set())->app_bridge(),
                                            &set().find("midi mapping")->app_bridge(),
                                            &set().find("cue editor")->app_bridge(),
                                            &set().find("control")->app_bridge()};
        for (auto& deck : set().decks) {
            bridges.push_back(&deck->app_bridge());
        }
        for (ui::AppBridge* bridge : bridges) {
            EXPECT_EQ(bridge->deck_count(), c.deck_count);
            EXPECT_EQ(bridge->two_decks_mode(), c.two_decks);
            EXPECT_EQ(bridge->visible_decks(), c.visible);
        }
        // The next case calls create() again, so this set has to be gone first.
        destroy();
    }
}

// One row of the wiring table: raise triggers a callback as the window would, and expected is the
// complete, ordered list of effects it may leave. An empty list means that nothing may be
// recorded; such rows check their outcome inside raise where there is one.
struct WiringRow
{
    const char* what;
    std::function<void(WindowSet&)> raise;
    std::vector<std::string> expected;
};

TEST_F(WindowsTest, EveryCallbackReachesItsHandler)
{
    // Viewer decks 2 and 3 fed by two gateways, for the Control window's commands.
    feed::DeckRouting routing;
    // The array counts from 0, so decks[1] is viewer deck 2. The address is one number with the
    // first octet in the highest byte, and the Control rows below expect the same octets as dotted
    // text.
    routing.decks[1] = {0x0A000007, 2};
    routing.decks[2] = {0x0A000008, 3};
    live_->publish_routing(routing);
    create();
    const QString t = QStringLiteral("Track");
    // Deck actions carry decks counted from 1. Commands to the controller, routing and display
    // keep that number, while waveforms, the cue editor and the window array count from 0:
    // zoom_deck(4, -1) ends as zoom_out(3), and open_deck_in_cue_editor(2) retargets to 1. All
    // rows run on one window set in order, so a window opened by one row is still open for the
    // next.
    std::vector<WiringRow> rows = {
        // The main window's deck panels: its module's deck actions, each reaching a deck handler.
        {"main send_mediator_number",
         [](WindowSet& s) { s.main->deck_actions().send_mediator_number(0, 3); },
         {"mediator Numeric(0,0,3)"}},
        {"main record_cue",
         [t](WindowSet& s) { s.main->deck_actions().record_cue(2, t); },
         {"mediator String(2,2,Track)"}},
        {"main add_to_setlist",
         [t](WindowSet& s) { s.main->deck_actions().add_to_setlist(2, t); },
         {"mediator String(3,2,Track)"}},
        {"main deck_filter_changed",
         [](WindowSet& s) { s.main->deck_actions().deck_filter_changed(1, "Local"); },
         {"routing AssignSource(1,7f000002)"}},
        {"main choose_source_deck",
         [](WindowSet& s) { s.main->deck_actions().choose_source_deck(1, 3); },
         {"routing ChooseSourceDeck(1,3)"}},
        {"main reload_deck",
         [](WindowSet& s) { s.main->deck_actions().reload_deck(4); },
         {"controller ReloadDeck(4)"}},
        {"main zoom_deck",
         [](WindowSet& s) { s.main->deck_actions().zoom_deck(4, -1); },
         {"main waves zoom_out(3)"}},
        {"main scroll_zoom_deck",
         [](WindowSet& s) { s.main->deck_actions().scroll_zoom_deck(4, 1.5); },
         {"main waves zoom_by(3,1.5)"}},
        {"main toggle_deck_time_mode",
         [](WindowSet& s) { s.main->deck_actions().toggle_deck_time_mode(5); },
         {"display refresh ToggleRemainingTime(5)"}},
        {"main pop_out_deck",
         [](WindowSet& s) {
             // Showing a window leaves nothing in the effects record, so visibility is checked
             // here, inside the action. Deck 6 is decks[5].
             s.main->deck_actions().pop_out_deck(6);
             EXPECT_TRUE(s.decks[5]->is_visible());
         },
         {}},
        {"main open_deck_in_cue_editor",
         [](WindowSet& s) { s.main->deck_actions().open_deck_in_cue_editor(2); },
         {"retarget cue editor(true,1,,,)"}},
        // The main window's own actions: its backend object.
        {"main set_on_air",
         [this](WindowSet&) { main_backend().set_on_air(true); },
         {"mediator Numeric(1,0,1)"}},
        {"main mixer_filter_changed",
         [this](WindowSet&) { main_backend().mixer_filter_changed(0, "10.0.0.2"); },
         {"routing AssignMixerSource(a000002)"}},
        {"main mixer_deck_changed",
         [this](WindowSet&) { main_backend().mixer_deck_changed(0, 1); },
         {"routing AssignMixerDeck(1)"}},
        {"main project_name_changed",
         [this](WindowSet&) { main_backend().project_name_changed("Show"); },
         {"project name Show"}},
        {"main stacked_layout_changed",
         [this](WindowSet&) {
             // Two results are wanted: the shared settings record has the new value, checked here,
             // and the file was written, checked through the expected effect.
             main_backend().stacked_layout_changed(true);
             EXPECT_TRUE(settings_record_->stacked_layout);
         },
         {"settings.json written"}},
        {"main open_settings",
         [this](WindowSet& s) {
             main_backend().open_settings();
             EXPECT_TRUE(settings_window(s).is_visible());
         },
         {}},
        {"main toggle_control",
         [this](WindowSet& s) {
             main_backend().toggle_control();
             EXPECT_TRUE(s.find("control")->is_visible());
         },
         {}},
        {"main export_project", [this](WindowSet&) { main_backend().export_project(); }, {"dialog save"}},
        {"main import_project", [this](WindowSet&) { main_backend().import_project(); }, {"dialog open"}},
        {"main edit_global_script",
         [this](WindowSet&) { main_backend().edit_global_script(); },
         {"show_script_editor(-1,Global Script,,800,600," + std::string(kGlobalScriptTemplate) + ")"}},
        {"main toggle_cue_list",
         [this](WindowSet& s) {
             main_backend().toggle_cue_list();
             EXPECT_TRUE(s.find("cue list")->is_visible());
         },
         {}},
        {"main toggle_setlist",
         [this](WindowSet& s) {
             main_backend().toggle_setlist();
             EXPECT_TRUE(s.find("setlist")->is_visible());
         },
         {}},
        {"monitor send_mediator_number",
         [](WindowSet& s) { monitor_window(s)->app_bridge().send_mediator_number(0, 2); },
         {"send_mediator_number(0,2)"}},
        {"monitor zoom",
         [](WindowSet& s) { monitor_window(s)->callbacks.zoom.raise(0); },
         {"zoom_monitor_waveforms(0)"}},
        {"monitor static waveforms",
         [](WindowSet& s) { monitor_window(s)->callbacks.toggle_static_waveforms.raise(); },
         {"set_monitor_static_waveforms(true)"}},
        // The settings window's backend object.
        {"settings apply",
         [](WindowSet& s) { settings_backend(s).apply_settings(); },
         {"settings restart", "settings.json written"}},
        // The update check, the room code and the links have no handler yet: accepted, nothing happens.
        {"settings update",
         [](WindowSet& s) {
             // invokeMethod() looks the method up by name and returns false if the object has none
             // with these arguments. The check therefore proves that QML can call it, even though
             // no effect follows.
             EXPECT_TRUE(QMetaObject::invokeMethod(&settings_backend(s), "check_for_update"));
         },
         {}},
        {"settings room code",
         [](WindowSet& s) {
             EXPECT_TRUE(QMetaObject::invokeMethod(&settings_backend(s), "regenerate_room_code"));
         },
         {}},
        {"settings open link",
         [](WindowSet& s) {
             EXPECT_TRUE(QMetaObject::invokeMethod(&settings_backend(s), "open_link",
                                                   Q_ARG(QString, QStringLiteral("https://example.org"))));
         },
         {}},
        {"settings midi learn",
         [](WindowSet& s) { settings_backend(s).start_midi_learn(3); },
         {"midi learn Numeric(0,0,3)"}},
        {"settings stop learn",
         [](WindowSet& s) { settings_backend(s).stop_midi_learn(); },
         {"midi stop learning"}},
        {"settings audio device picked",
         [](WindowSet& s) {
             // Picking a device records no effect. Its result is what the window then offers: the
             // sample rates and the channel count are read back from the root's properties.
             settings_backend(s).audio_device_selected(QStringLiteral("Loop (Alsa)"));
             EXPECT_EQ(settings_window(s).root_property("sample_rates").toStringList(),
                       (QStringList{QStringLiteral("44100"), QStringLiteral("48000")}));
             EXPECT_EQ(settings_window(s).root_property("audio_channel_count").toInt(), 4);
         },
         {}},
        {"mapping learn",
         [](WindowSet& s) {
             // The two numbers land in the first and third places of the learn command, so (4, 2)
             // becomes Numeric(4,0,2). The settings window's learn above carries one number and
             // sends 0 as the first.
             emit_root(s, "midi mapping", "start_mapping_learn", Q_ARG(int, 4), Q_ARG(int, 2));
         },
         {"midi learn Numeric(4,0,2)"}},
        {"mapping stop",
         [](WindowSet& s) { emit_root(s, "midi mapping", "stop_midi_learn"); },
         {"midi stop learning"}},
        {"cue list script",
         [](WindowSet& s) {
             // The signal carries track, id, cue name, but the editor call takes id, cue name,
             // track: ("Intro", 7, "Drop") becomes (7, Drop, Intro). Cue scripts open at 700 by
             // 500 with the cue template; the global script uses id -1, no track and 800 by 600.
             QMetaObject::invokeMethod(s.find("cue list")->window(), "edit_cue_script",
                                       Q_ARG(QString, "Intro"), Q_ARG(int, 7), Q_ARG(QString, "Drop"));
         },
         {"show_script_editor(7,Drop,Intro,700,500," + std::string(kCueScriptTemplate) + ")"}},
        {"editor script opens as the cue list's does",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "edit_cue_script", Q_ARG(QString, "Intro"), Q_ARG(int, 3),
                       Q_ARG(QString, "Drop"));
         },
         {"show_script_editor(3,Drop,Intro,700,500," + std::string(kCueScriptTemplate) + ")"}},
        // A Timecode B tile's choice goes to the mediator as key 4; the program decides.
        {"timecode B",
         [](WindowSet& s) { emit_root(s, "timecode B", "select_deck", Q_ARG(int, 3)); },
         {"mediator Numeric(4,0,3)"}},
        // The Control window's backend: one datagram to the gateway of the deck's source.
        {"control",
         [](WindowSet& s) {
             // The QML call gives the deck first and the pad second, while the datagram helper
             // takes them the other way round: (2, 5) here is 5, 2 in the expected text. The deck
             // also picks the gateway through the routing published above.
             EXPECT_TRUE(QMetaObject::invokeMethod(&control_backend(s), "deck_command",
                                                   Q_ARG(QString, "hotcue"), Q_ARG(int, 2), Q_ARG(int, 5)));
         },
         {"net " + deck_command_udp("10.0.0.7", "hotcue", 5, 2)}},
        {"control window's panel",
         [](WindowSet& s) {
             // This row goes in through the panel object inside the window, so it covers the link
             // from the panel to the backend that the row before skips. A failed ASSERT leaves
             // just this lambda; the comparison of effects in the loop below still runs.
             QObject* panel = s.find("control")->host().find(QStringLiteral("DeckControlPanel"));
             ASSERT_NE(panel, nullptr);
             EXPECT_TRUE(QMetaObject::invokeMethod(panel, "deck_command", Q_ARG(QString, "cue"),
                                                   Q_ARG(int, 3), Q_ARG(int, 0)));
         },
         {"net " + deck_command_udp("10.0.0.8", "cue", 0, 3)}},
        {"control to a deck without a source",
         [](WindowSet& s) {
             // Deck 4 got no source in the routing above. The call itself is accepted, so
             // invokeMethod() returns true, but there is no gateway to send to and no datagram may
             // appear.
             EXPECT_TRUE(QMetaObject::invokeMethod(&control_backend(s), "deck_command",
                                                   Q_ARG(QString, "play"), Q_ARG(int, 4), Q_ARG(int, 0)));
         },
         {}},
    };
    // Each deck window's panel actions forward nine actions to the main window's and zoom the window's
    // own waveform.
    for (int i = 0; i < kDeckWindowCount; ++i) {
        // The index is captured by value because the rows run after this loop has ended. The
        // return type is written out so that a reference comes back; a deduced type would be a
        // copy of the actions object.
        const auto deck = [i](WindowSet& s) -> ui::DeckPanelActions& {
            return deck_actions(*s.decks[std::size_t(i)]);
        };
        const std::string n = std::to_string(i);
        // The forwarded rows carry deck 5 from each of the windows, whatever the window's own deck
        // is. That shows the number is passed on as it came and is not replaced by the window's.
        rows.push_back({"deck forward send_mediator_number",
                        [deck](WindowSet& s) { deck(s).send_mediator_number(0, 5); },
                        {"mediator Numeric(0,0,5)"}});
        rows.push_back({"deck forward deck_filter_changed",
                        [deck](WindowSet& s) { deck(s).deck_filter_changed(5, "10.0.0.9"); },
                        {"routing AssignSource(5,a000009)"}});
        rows.push_back({"deck forward choose_source_deck",
                        [deck](WindowSet& s) { deck(s).choose_source_deck(5, 2); },
                        {"routing ChooseSourceDeck(5,2)"}});
        rows.push_back({"deck forward reload_deck",
                        [deck](WindowSet& s) { deck(s).reload_deck(5); },
                        {"controller ReloadDeck(5)"}});
        rows.push_back({"deck forward add_to_setlist",
                        [deck](WindowSet& s) { deck(s).add_to_setlist(5, "T"); },
                        {"mediator String(3,5,T)"}});
        rows.push_back({"deck forward record_cue",
                        [deck](WindowSet& s) { deck(s).record_cue(5, "T"); },
                        {"mediator String(2,5,T)"}});
        rows.push_back({"deck forward toggle_deck_time_mode",
                        [deck](WindowSet& s) { deck(s).toggle_deck_time_mode(5); },
                        {"display refresh ToggleRemainingTime(5)"}});
        rows.push_back({"deck forward pop_out_deck",
                        [deck](WindowSet& s) {
                            // An earlier round of this loop leaves decks[4] shown, and the check
                            // would then pass without the action doing anything. Hiding it first
                            // makes the row prove the opening.
                            s.decks[4]->hide();
                            deck(s).pop_out_deck(5);
                            EXPECT_TRUE(s.decks[4]->is_visible());
                        },
                        {}});
        rows.push_back({"deck forward open_deck_in_cue_editor",
                        [deck](WindowSet& s) { deck(s).open_deck_in_cue_editor(5); },
                        {"retarget cue editor(true,4,,,)"}});
        // Here the carried deck must not matter. From window index 0, zoom_deck(5, 1) has to end
        // as "deck 0 waves zoom_in(0)".
        rows.push_back({"deck zoom ignores the deck carried",
                        [deck](WindowSet& s) { deck(s).zoom_deck(5, 1); },
                        {"deck " + n + " waves zoom_in(" + n + ")"}});
        // The factor goes through unchanged while the deck is replaced: window index 2 gives "deck
        // 2 waves zoom_by(2,0.5)".
        rows.push_back({"deck scroll zoom ignores the deck carried",
                        [deck](WindowSet& s) { deck(s).scroll_zoom_deck(5, 0.5); },
                        {"deck " + n + " waves zoom_by(" + n + ",0.5)"}});
    }
    // Effects are compared only after settle(), so work that a callback puts off is included. The
    // comparison is exact, which relies on effects() handing over and clearing the record:
    // something left behind by one row would fail the next.
    for (const WiringRow& row : rows) {
        SCOPED_TRACE(row.what);
        row.raise(set());
        settle();
        EXPECT_EQ(effects(), row.expected);
    }
}

TEST_F(WindowsTest, OtherWindowsSaveWhereTheyShouldAndHideOnClose)
{
    create();
    struct Case
    {
        const char* what;
        ProgramWindow* window;
        std::vector<std::string> expected;
    };
    // An empty list says that closing records no effect, not that nothing is saved. The cue list's
    // save does not appear in the record and is checked through the file after the loop.
    const Case cases[] = {
        {"cue list", set().find("cue list"), {}},
        {"setlist", set().find("setlist"), {}},
        {"settings", set().find("settings"), {"settings.json written"}},
        {"cue editor", set().find("cue editor"), {}},
        {"actions", set().find("actions"), {}},
        {"midi mapping", set().find("midi mapping"), {}},
        {"chat", set().find("chat"), {}},
        {"monitor", monitor_window(set()), {}},
        {"deck 6", set().decks[5].get(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window has to be visible for the later hidden check to mean anything. Effects of
        // showing it are thrown away so that those of the close stand alone.
        c.window->show();
        (void)effects();
        // QWindow::close() sends the window a close event, the same path as the window manager's
        // button, so the window's own close handler runs. Calling hide() would go round it.
        c.window->window()->close();
        EXPECT_EQ(effects(), c.expected);
        EXPECT_FALSE(c.window->is_visible());
        ASSERT_NE(c.window->window(), nullptr); // hidden, never destroyed
    }
    // The cue list's close wrote its cues into project.ods.
    const auto saved = project::load_cuelist_sheet(scratch_.path() / "project.ods");
    // Checked for null first because the next line dereferences it. The one cue for "Intro" is the
    // one the project held before any test code touched it.
    ASSERT_NE(saved.cues_for_track("Intro"), nullptr);
    EXPECT_EQ(saved.cues_for_track("Intro")->size(), 1u);
}

TEST_F(WindowsTest, TimersRunTheirInjectedBodies)
{
    int refreshes = 0;
    int flushes = 0;
    WindowsDeps d = deps();
    // The count is raised before the throw, so the failing tick is counted as well. The return
    // value says whether anything changed; true keeps the refresh at its fast interval.
    d.ui_refresh_tick = [&] {
        if (++refreshes == 2) {
            throw std::runtime_error("refresh failed");
        }
        return true;
    };
    d.track_log_tick = [&] { ++flushes; };
    create(std::move(d));
    // Both intervals are in milliseconds: a refresh about 33 times a second, and a track log flush
    // every ten seconds.
    EXPECT_EQ(windows_->ui_refresh_timer().interval(), 30);
    EXPECT_EQ(windows_->track_log_timer().interval(), 10000);
    EXPECT_TRUE(windows_->ui_refresh_timer().isActive());
    EXPECT_TRUE(windows_->track_log_timer().isActive());
    // The second tick fails; it is logged and the timer goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes >= 4; }, 2000));
    // The wait above lasts at most two seconds, well short of the ten-second interval, so a flush
    // here would mean that the timer fired on start.
    EXPECT_EQ(flushes, 0);
    // The tick bodies hold references to this test's local counters, while windows_ belongs to the
    // fixture and outlives them. Stopping here also keeps a tick from touching counters that are
    // gone.
    windows_->stop();
    EXPECT_FALSE(windows_->ui_refresh_timer().isActive());
    EXPECT_FALSE(windows_->track_log_timer().isActive());
}

// With nothing changing the refresh slows down; a change of what the windows show, counted from
// another thread, brings it back at once, and a refresh that reports changes keeps it fast.
TEST_F(WindowsTest, RefreshSlowsWhenIdleAndWakesOnALiveChange)
{
    // Shared between the test and the windows, so the test can report a change from any thread and
    // can still do so after the windows have stopped.
    auto display = std::make_shared<DisplayChanges>();
    // Atomic because the writer thread sets it while ticks read it on the UI thread. The tick
    // counter can be a plain int, as ticks and the test body run on the same thread.
    std::atomic<bool> busy{false};
    int ticks = 0;
    WindowsDeps d = deps();
    d.display = display;
    d.ui_refresh_tick = [&] {
        ++ticks;
        return busy.load();
    };
    create(std::move(d));
    QTimer& timer = windows_->ui_refresh_timer();
    // busy is false from the start, so every tick reports no change and the interval grows once
    // enough quiet ticks have passed in a row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.interval() == kIdleRefreshInterval.count(); }, 3000));
    // A lower count would mean that the refresh slowed down too early.
    EXPECT_GE(ticks, kQuietTicksBeforeIdle);

    // Asleep: about four ticks a second.
    const int asleep_from = ticks;
    // At 250 ms, 600 ms hold two or three ticks, and the limit of 4 leaves some room. At the fast
    // 30 ms there would be about twenty.
    QTest::qWait(600);
    EXPECT_LE(ticks - asleep_from, 4);

    const int before_wake = ticks;
    // busy is set before the change is noted, so the tick that the wake brings already reports a
    // change and keeps the refresh fast. In the other order that tick could still see false.
    std::thread writer([&] {
        busy = true;
        display->note_change();
    });
    writer.join();
    // The limit is well under the 250 ms idle interval, so a wake that had to sit out a whole idle
    // period would time out here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > before_wake; }, 100));
    EXPECT_EQ(timer.interval(), kUiRefreshInterval.count());
    // Busy ticks keep it at 30 ms: eight more come within a second (at the idle 250 ms they would take
    // two), however loaded the machine that runs the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks - before_wake >= 8; }, 1000));
    EXPECT_EQ(timer.interval(), kUiRefreshInterval.count());

    // Quiet again: it slows once more; stopping drops the waker, so a later change posts nothing.
    busy = false;
    // A wake is not lasting: as soon as ticks report nothing again, the quiet count runs anew and
    // the interval grows as it did at the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.interval() == kIdleRefreshInterval.count(); }, 3000));
    windows_->stop();
    const int stopped_at = ticks;
    display->note_change();
    // Long enough for about three ticks at the fast interval, so a wake that got through after
    // stop() would be seen in the count.
    QTest::qWait(100);
    EXPECT_EQ(ticks, stopped_at);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(WindowsTest, ControllerCommandsRunOnTheUiLoopInOrder)
{
    auto queue = std::make_shared<CommandQueue<AppCommand>>();
    std::vector<int> decks;
    std::vector<bool> on_ui_thread;
    WindowsDeps d = deps();
    d.controller_queue = queue;
    // The thread is recorded before anything else, so the command that throws is counted too.
    // Reload commands also leave their deck number, which shows the order they ran in.
    d.controller_step = [&](AppCommand command) {
        on_ui_thread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        if (const auto* reload = std::get_if<app_command::ReloadDeck>(&command)) {
            decks.push_back(reload->deck);
        }
        // A failing step in the middle of the queue: the commands posted after it must still run.
        if (std::holds_alternative<app_command::RefreshSetlistWindow>(command)) {
            throw std::runtime_error("step failed");
        }
    };
    create(std::move(d));
    // Commands are posted from another thread. The join holds up the UI thread until all four are
    // posted, so none runs before the wait below turns the event loop.
    std::thread poster([&] {
        queue->post(app_command::ReloadDeck{1});
        queue->post(app_command::RefreshSetlistWindow{});
        queue->post(app_command::ReloadDeck{2});
        queue->post(app_command::ReloadDeck{3});
    });
    poster.join();
    // Waits for three entries although four commands were posted, because the failing one adds no
    // deck.
    EXPECT_TRUE(QTest::qWaitFor([&] { return decks.size() == 3; }, 2000));
    EXPECT_EQ(decks, (std::vector<int>{1, 2, 3}));
    // Four entries, one for each command including the one that threw, and all of them on the
    // application's own thread.
    EXPECT_EQ(on_ui_thread, std::vector<bool>(4, true));
    windows_->stop();
    EXPECT_TRUE(queue->post(app_command::ReloadDeck{4}).has_value()); // the controller has ended
}

TEST_F(WindowsTest, AutomaticBindIsExactlyAuto)
{
    // The match is on the whole text: different case, a trailing space, an empty value and an
    // unset one all count as not automatic.
    const std::pair<std::optional<std::string>, bool> cases[] = {{"auto", true},   {"AUTO", false},
                                                                 {"auto ", false}, {std::nullopt, false},
                                                                 {"", false},      {"0.0.0.0", false}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(automatic_bind_from(value), expected) << value.value_or("<unset>");
    }
    WindowsDeps d = deps();
    // The value is passed in through the deps, so the test does not depend on the environment it
    // runs in.
    d.bind_env = "auto";
    create(std::move(d));
    EXPECT_TRUE(windows_->automatic_bind());
}

TEST_F(WindowsTest, SecondOpenOnlyRaisesAndKeepsTheUsersSize)
{
    create();
    // Despite its name this opens the window: the second call further down, with the window
    // already shown, leaves it visible and does not hide it.
    main_backend().toggle_chat();
    ProgramWindow& chat = *set().find("chat");
    ASSERT_TRUE(chat.is_visible());
    EXPECT_EQ(chat.size(), QSize(600, 500));
    // A size unlike the opener's 600 by 500, so a second open that applied the default again would
    // show.
    chat.resize(650, 520);
    main_backend().toggle_chat();
    EXPECT_TRUE(chat.is_visible());
    EXPECT_EQ(chat.size(), QSize(650, 520));

    // The cue list's rows are rebuilt only when the window is actually shown.
    auto* cue_list = dynamic_cast<CueListWindow*>(set().find("cue list"));
    ASSERT_NE(cue_list, nullptr);
    windows_->open("cue list");
    EXPECT_EQ(cue_list->rows().size(), 1);
    // The cue goes into the manager behind the window's back. The next open finds the window
    // visible and just raises it, so the list stays at one row; after hide() and another open it
    // has two.
    program_.project->cue_list->manager.add_cue("Intro", 5.0, 10.0);
    windows_->open("cue list");
    EXPECT_TRUE(cue_list->is_visible());
    EXPECT_EQ(cue_list->rows().size(), 1);
    cue_list->hide();
    windows_->open("cue list");
    EXPECT_EQ(cue_list->rows().size(), 2);
}

TEST_F(WindowsTest, ReopeningAfterAHideResetsTheSizeAndRebuildsTheRows)
{
    create();
    auto* setlist = dynamic_cast<SetlistWindow*>(set().find("setlist"));
    ASSERT_NE(setlist, nullptr);
    windows_->open("setlist");
    EXPECT_EQ(setlist->size(), QSize(600, 400));
    EXPECT_EQ(setlist->rows().size(), 0);
    setlist->resize(900, 700);
    setlist->hide();
    // Added while the window is hidden, so the row can come only from the rebuild on the next
    // open.
    program_.setlist->manager.add_track("Opener", 0.0);
    windows_->open("setlist");
    EXPECT_TRUE(setlist->is_visible());
    EXPECT_EQ(setlist->size(), QSize(600, 400));
    EXPECT_EQ(setlist->rows().size(), 1);

    // A right click hides the overlay; the next open shows it at its default size again (never smaller
    // than its digits).
    ProgramWindow& overlay = *set().find("timecode overlay");
    windows_->open("timecode overlay");
    overlay.resize(300, 100);
    ASSERT_TRUE(QMetaObject::invokeMethod(overlay.window(), "hide_window"));
    EXPECT_FALSE(overlay.is_visible());
    windows_->open("timecode overlay");
    // expandedTo() takes the larger value on each axis, so the expectation holds even where the
    // fonts push the minimum size beyond 700 by 200.
    EXPECT_EQ(overlay.size(), QSize(700, 200).expandedTo(overlay.window()->minimumSize()));
}

// The setlist window: Escape hides it without the save; the window manager's close writes the setlist
// into project.ods.
TEST_F(WindowsTest, TheSetlistWindowSavesOnTheWindowManagersCloseOnly)
{
    create();
    ProgramWindow* window = set().find("setlist");
    ASSERT_NE(window, nullptr);
    // The setlist gets its track before the first open, so there is something to save on both ways
    // of closing.
    program_.setlist->manager.add_track("Opener", 0.0);
    windows_->open("setlist");
    ASSERT_TRUE(window->is_visible());
    ASSERT_TRUE(QMetaObject::invokeMethod(window->window(), "close_or_hide"));
    settle();
    EXPECT_FALSE(window->is_visible());
    // The workbook does not exist until something is saved, so its absence proves that hiding
    // wrote nothing. It would prove nothing after the close below, which creates the file; the two
    // halves have to stay in this order.
    EXPECT_FALSE(std::filesystem::exists(program_.project->workbook));

    windows_->open("setlist");
    window->window()->close();
    settle();
    EXPECT_FALSE(window->is_visible());
    // The file is read back through the loader, so the test covers what was written and not just
    // that a file appeared.
    EXPECT_EQ(project::load_setlist_sheet(program_.project->workbook, 25.0).titles(),
              std::vector<std::string>{"Opener"});
}

TEST_F(WindowsTest, DefaultSizesOfTheOpeners)
{
    create();
    struct Case
    {
        const char* name;
        ProgramWindow* window;
        QSize size;
    };
    // A size that no opener uses. Each window is set to it before opening, so an opener that sets
    // its own size shows its default, and the cue editor, whose opener leaves the size alone,
    // still has 333 by 222.
    const QSize kept(333, 222);
    // As tall as its content asks, within the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The expected height is worked out with the program's own function from the content's
    // preferred height and the room on the screen, because it depends on fonts. Without a screen
    // the available height is given as 0.
    const QSize mapping_first(
        620,
        midi_mapping_first_height(set().find("midi mapping")->root_property("preferred_height").toDouble(),
                                  screen != nullptr ? screen->availableGeometry().height() : 0));
    const Case cases[] = {
        {"chat", set().find("chat"), {600, 500}},
        {"actions", set().find("actions"), {500, 350}},
        {"control", set().find("control"), {600, 300}},
        {"cue list", set().find("cue list"), {600, 400}},
        {"setlist", set().find("setlist"), {600, 400}},
        {"feedback", set().find("feedback"), {400, 350}},
        {"cue", set().find("cue"), {400, 400}},
        {"timecode overlay", set().find("timecode overlay"),
         QSize(700, 200).expandedTo(set().find("timecode overlay")->window()->minimumSize())},
        {"timecode B", set().find("timecode B"), {640, 260}},
        {"midi mapping", set().find("midi mapping"), mapping_first},
        {"monitor", monitor_window(set()), {1280, 720}},
        {"cue editor", set().find("cue editor"), kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        // Resized while hidden: an opener applies its default size when it shows the window, not
        // when the window is already open.
        c.window->resize(kept.width(), kept.height());
        windows_->open(c.name);
        EXPECT_TRUE(c.window->is_visible());
        EXPECT_EQ(c.window->size(), c.size);
    }
}

// Each window opens wholly on its screen: where it was left, low on the screen where its opener's size
// grows it past the bottom edge, and off the screen's top left. The X-server runs give the screen
// its size (QM_EXPECT_SCREEN: 1920x1080, 1280x720).
TEST_F(WindowsTest, EveryWindowOpensWhollyOnItsScreen)
{
    create();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Runs that do not fix the screen's size leave the variable unset, and the check is skipped.
    // Where it is set, a mismatch ends the test before results from the wrong screen size can
    // count.
    if (const char* expected = std::getenv("QM_EXPECT_SCREEN")) {
        ASSERT_EQ(fmt::format("{}x{}", screen->geometry().width(), screen->geometry().height()), expected);
    }
    // The available area leaves out panels and docks where the platform reports them, so it can be
    // smaller than the geometry checked above and need not start at 0.
    const QRect area = screen->availableGeometry();
    struct Case
    {
        const char* name;
        ProgramWindow* window;
        std::function<void()> open;
    };
    // Keeps the bare pointer to the name. That is fine for the string literals passed here, but a
    // temporary string's text would be gone by the time the opener runs.
    const auto opener = [this](const char* name) { return [this, name] { windows_->open(name); }; };
    const Case cases[] = {
        {"chat", set().find("chat"), opener("chat")},
        {"actions", set().find("actions"), opener("actions")},
        {"control", set().find("control"), opener("control")},
        {"cue list", set().find("cue list"), opener("cue list")},
        {"setlist", set().find("setlist"), opener("setlist")},
        {"feedback", set().find("feedback"), opener("feedback")},
        {"cue", set().find("cue"), opener("cue")},
        {"timecode overlay", set().find("timecode overlay"), opener("timecode overlay")},
        {"timecode B", set().find("timecode B"), opener("timecode B")},
        {"midi mapping", set().find("midi mapping"), opener("midi mapping")},
        {"monitor", monitor_window(set()), opener("monitor")},
        {"cue editor", set().find("cue editor"), opener("cue editor")},
        {"settings", set().find("settings"), opener("settings")},
        {"deck 1", set().decks[0].get(), [this] { set().main->deck_actions().pop_out_deck(1); }},
    };
    // Where the hidden window was left: as made, low on the screen, past its top left.
    const std::optional<QPoint> starts[] = {std::nullopt,
                                            area.topLeft() + QPoint(area.width() - 250, area.height() - 150),
                                            area.topLeft() - QPoint(400, 300)};
    for (const Case& c : cases) {
        ASSERT_NE(c.window, nullptr) << c.name;
        for (const auto& start : starts) {
            SCOPED_TRACE(
                fmt::format("{} from {}", c.name,
                            start ? fmt::format("{},{}", start->x(), start->y()) : "where it was made"));
            QQuickWindow* w = c.window->window();
            // The first start sets no position, so the window opens from where it was created.
            if (start) {
                w->setPosition(*start);
            }
            c.open();
            ASSERT_TRUE(c.window->is_visible());
            // Lets the window system's answers arrive, so that the frame read next is the one the
            // window really got.
            QCoreApplication::processEvents();
            // The frame includes the title bar and borders, so these must fit on the screen too,
            // not just the content.
            const QRect frame = w->frameGeometry();
            if (frame.width() <= area.width()) {
                EXPECT_GE(frame.left(), area.left());
                // Left plus width is the true edge. QRect::right() is one pixel less for
                // historical reasons and would let a frame stick out by one.
                EXPECT_LE(frame.left() + frame.width(), area.left() + area.width());
            } else {
                // A frame wider than the area cannot fit, so its left edge has to line up with the
                // area's. Each axis is judged by itself, so a window may be too wide and still
                // have to fit in height.
                EXPECT_EQ(frame.left(), area.left());
            }
            if (frame.height() <= area.height()) {
                EXPECT_GE(frame.top(), area.top());
                EXPECT_LE(frame.top() + frame.height(), area.top() + area.height());
            } else {
                EXPECT_EQ(frame.top(), area.top());
            }
            // Opening a visible window just raises it. Hiding it here makes the next start a real
            // open that has to place the window again.
            c.window->hide();
        }
    }
}

TEST(WindowPlacement, PositionOnScreen)
{
    const QRect area(0, 0, 1920, 1080);
    struct Case
    {
        QRect frame;
        QPoint expected;
    };
    // Each axis is moved just as far as needed. The second case ends at 695 + 400 = 1095, 15
    // beyond 1080, so y becomes 680 and x stays 660. In the third, 1920 - 600 gives x 1320. A
    // frame larger than the area keeps its top left corner in view.
    const Case cases[] = {
        {{100, 100, 600, 400}, {100, 100}},   // inside: stays
        {{660, 695, 600, 400}, {660, 680}},   // past the bottom edge by 15
        {{1800, 900, 600, 400}, {1320, 680}}, // past the right and the bottom
        {{-50, -20, 600, 400}, {0, 0}},       // past the top left
        {{0, 0, 1920, 1080}, {0, 0}},         // exactly the area
        {{300, 200, 2560, 1440}, {0, 0}},     // larger than the area: its top left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::position_on_screen(c.frame, area), c.expected) << c.frame.x() << "," << c.frame.y();
    }
    // An area that does not start at 0 (a second screen to the right, a panel at the top).
    EXPECT_EQ(ui::position_on_screen({1900, 10, 600, 400}, {1920, 32, 1280, 688}), QPoint(1920, 32));
    // The area's far edges are its origin plus its size: 1920 + 1280 = 3200 and 32 + 688 = 720.
    // Taking off the frame's 600 by 400 gives (2600, 320). In the check before, the frame starts
    // left of and above the area and is moved to its origin.
    EXPECT_EQ(ui::position_on_screen({3000, 500, 600, 400}, {1920, 32, 1280, 688}), QPoint(2600, 320));
}

TEST_F(WindowsTest, GlobalScriptTemplateIsExact)
{
    const std::string text = kGlobalScriptTemplate;
    // The exact length pins the template together with its start and end, so an added or dropped
    // blank line is noticed. The text begins with a line break and ends with an empty line.
    EXPECT_EQ(text.size(), 406U);
    EXPECT_EQ(text.front(), '\n');
    EXPECT_EQ(text.substr(0, 31), "\n-- Implementable lua functions");
    EXPECT_EQ(text.substr(text.size() - 5), "end\n\n");
}

TEST_F(WindowsTest, WindowButtonsDragHideResizeMaximiseAndFullScreen)
{
    create();
    DeckWindow& deck = *set().decks[1];
    DeckWindowBackend& backend = deck_backend(deck);
    deck.show();
    // Offscreen there is no window manager: drags and edge resizes fail quietly.
    backend.start_drag();
    ASSERT_TRUE(QMetaObject::invokeMethod(set().find("cue")->window(), "start_window_drag"));
    ASSERT_TRUE(QMetaObject::invokeMethod(set().find("timecode overlay")->window(), "start_window_drag"));
    backend.resize_requested(3);
    backend.resize_requested(8);
    // Below the minimum on both axes, so the window gets the smallest size allowed, 300 by 150.
    backend.resize_to(100, 80);
    EXPECT_EQ(deck.size(), QSize(300, 150));
    // Sizes come from QML as real numbers and are turned into whole pixels: 200.4 becomes 200.
    backend.resize_to(640, 200.4);
    EXPECT_EQ(deck.size(), QSize(640, 200));
    backend.hide_window();
    EXPECT_FALSE(deck.is_visible());

    // The deck window's QML calls the same actions on its root's backend.
    deck.show();
    // Evaluated in the window's own QML context with its root as the scope, so "backend" resolves
    // as it does in the window's QML. A missing method or wrong arguments show up as an expression
    // error.
    const auto run_qml = [&deck](const char* script) {
        QQmlExpression expression(deck.host().context(), deck.window(), QString::fromLatin1(script));
        expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    };
    // The minimum applies to each axis separately: 120 is raised to 300 while 500 stays as asked.
    run_qml("backend.resize_to(120, 500)");
    EXPECT_EQ(deck.size(), QSize(300, 500));
    run_qml("backend.start_drag()");
    run_qml("backend.resize_requested(7)");
    run_qml("backend.hide_window()");
    EXPECT_FALSE(deck.is_visible());

    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    monitor.window()->setPosition(100, 100);
    // Read back rather than assumed to be (100, 100), because the platform may place the window
    // elsewhere. The move is relative, so it is checked against this point.
    const QPoint at = monitor.window()->position();
    monitor.callbacks.move_window.raise(15, -5);
    EXPECT_EQ(monitor.window()->position(), at + QPoint(15, -5));
    // The flag follows the window system's answer, which comes with the event loop; an X server without
    // a window manager never gives one.
    const auto reported_full_screen = [&] {
        return monitor.reported_window_states().testFlag(Qt::WindowFullScreen);
    };
    monitor.callbacks.toggle_fullscreen.raise();
    // The result is dropped on purpose: on a platform that gives no answer the wait runs out, and
    // that is no failure. The two checks below compare the flag with whatever was reported.
    static_cast<void>(QTest::qWaitFor(reported_full_screen, 1000));
    EXPECT_EQ(monitor.fullscreen(), reported_full_screen());
    EXPECT_EQ(monitor.fullscreen(), QGuiApplication::platformName() == QStringLiteral("offscreen"));
    monitor.callbacks.toggle_fullscreen.raise();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.fullscreen(); }, 1000));
    // Maximising is checked straight away, with no wait for the event loop, unlike full screen
    // above.
    monitor.callbacks.toggle_maximized.raise();
    EXPECT_TRUE(monitor.is_maximized());
    monitor.callbacks.toggle_maximized.raise();
    EXPECT_FALSE(monitor.is_maximized());
    monitor.callbacks.toggle_static_waveforms.raise();
    EXPECT_TRUE(monitor.static_waveforms());
    monitor.callbacks.toggle_static_waveforms.raise();
    EXPECT_FALSE(monitor.static_waveforms());
    // The record must hold exactly these two calls in this order, so it also shows that moving,
    // full screen and maximising reached no handler.
    EXPECT_EQ(handlers_->calls, (std::vector<std::string>{"set_monitor_static_waveforms(true)",
                                                          "set_monitor_static_waveforms(false)"}));
    monitor.callbacks.close_monitor.raise();
    EXPECT_FALSE(monitor.is_visible());

    ProgramWindow& cue = *set().find("cue");
    cue.show();
    // Both frameless-style helpers hide through a method on the QML root, so they are called by
    // name; the ASSERT fails if that method is missing.
    ASSERT_TRUE(QMetaObject::invokeMethod(cue.window(), "hide_window"));
    EXPECT_FALSE(cue.is_visible());
    ProgramWindow& feedback = *set().find("feedback");
    feedback.show();
    ASSERT_TRUE(QMetaObject::invokeMethod(feedback.window(), "hide_window"));
    EXPECT_FALSE(feedback.is_visible());
}

} // namespace
} // namespace qm::windows
