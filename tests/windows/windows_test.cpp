// The program's windows: creation, initial models, the wiring table, close handlers, timers, the controller
// pump and openers.
#include "windows/windows.hpp"

#include "mediator/mediator.hpp"
#include "support/deck_columns.hpp"
#include "support/ui_engine_suite.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qm::windows {
namespace {

// QML warnings of our own windows mean a broken binding; they are collected and checked.
std::vector<std::string>& qml_warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

void collect_qml_warnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("Quillmarsh/Windows"))) {
        qml_warnings().push_back(message.toStdString());
    }
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class WindowsTest : public qm::test::UiEngineSuite
{
  protected:
    static void SetUpTestSuite()
    {
        qInstallMessageHandler(collect_qml_warnings);
        UiEngineSuite::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        UiEngineSuite::TearDownTestSuite();
        qInstallMessageHandler(nullptr);
    }

    void SetUp() override { qml_warnings().clear(); }

    void TearDown() override
    {
        windows_.reset();
        EXPECT_TRUE(qml_warnings().empty()) << qml_warnings().front();
    }

    WindowsDeps deps()
    {
        WindowsDeps d;
        d.handlers = handlers_;
        d.live_deck = [this] { return live_deck_; };
        d.now = [this] { return now_; };
        return d;
    }

    void create(WindowsDeps d)
    {
        auto created = create_windows(engine(), std::move(d));
        ASSERT_TRUE(created) << created.error();
        windows_ = std::move(created.value());
    }

    void create() { create(deps()); }

    WindowSet& set() { return windows_->set(); }

    std::vector<std::string> calls_since(std::size_t from) const
    {
        return {handlers_->calls.begin() + std::ptrdiff_t(from), handlers_->calls.end()};
    }

    std::shared_ptr<RecordingWindowHandlers> handlers_ = std::make_shared<RecordingWindowHandlers>();
    std::unique_ptr<Windows> windows_;
    int live_deck_ = 0;
    QDateTime now_ = QDateTime(QDate(2026, 3, 14), QTime(2, 30));
};

std::vector<ProgramWindow*> secondary_windows(WindowSet& s)
{
    return {s.settings.get(),         s.monitor.get(),    s.chat.get(),
            s.cue_list.get(),         s.setlist.get(),    s.cue.get(),
            s.timecode_overlay.get(), s.timecode_b.get(), s.cue_editor.get(),
            s.midi_mapping.get(),     s.control.get(),    s.script_editor.get(),
            s.actions.get(),          s.feedback.get()};
}

TEST_F(WindowsTest, CreatesEveryWindowOnceAndHidden)
{
    const qsizetype before = QGuiApplication::topLevelWindows().size();
    create();
    std::vector<QWindow*> ours{set().main->host().window()};
    for (ProgramWindow* w : secondary_windows(set())) {
        ours.push_back(w->window());
    }
    for (auto& deck : set().decks) {
        ours.push_back(deck->window());
    }
    ASSERT_EQ(ours.size(), 21U);
    QSet<QWindow*> distinct(ours.begin(), ours.end());
    EXPECT_EQ(distinct.size(), 21);
    EXPECT_EQ(QGuiApplication::topLevelWindows().size() - before, 21);
    for (QWindow* w : ours) {
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible()) << w->title().toStdString();
        EXPECT_EQ(QGuiApplication::topLevelWindows().count(w), 1);
    }
    EXPECT_EQ(set().settings->root_property("app_version").toString(), QStringLiteral("4.0.10"));
    for (int i = 0; i < kDeckWindowCount; ++i) {
        DeckWindow& deck = *set().decks[std::size_t(i)];
        EXPECT_EQ(deck.deck_index(), i);
        EXPECT_EQ(deck.window()->title(), QStringLiteral("Deck %1").arg(i + 1));
    }
    EXPECT_EQ(handlers_->windows, &set());
}

TEST_F(WindowsTest, DeckWindowPanelFollowsItsOwnBridgeCopy)
{
    create();
    DeckWindow& deck = *set().decks[2];
    QObject* panel = deck.host().find(QStringLiteral("deck_panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("deck_number").toInt(), 3);
    deck.app_bridge().deck(2)->set_title(QStringLiteral("Own copy"));
    set().main->app_bridge().deck(2)->set_title(QStringLiteral("Main copy"));
    EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Own copy"));
    EXPECT_EQ(panel->property("time_text").toString(), QStringLiteral("00:00:00:00"));
    // The deck windows use the desktop's scheme, every other window the dark one.
    EXPECT_TRUE(set().chat->host().style_palette().dark());
}

TEST_F(WindowsTest, InitialModelsAndTexts)
{
    WindowsDeps d = deps();
    d.initial.deck_assignments = {1, 2, 0, 4, 0, 6};
    d.initial.waveform_cues = false;
    d.initial.float_on_top = true;
    d.initial.stacked_layout = true;
    d.initial.project_name = "Spring Show";
    d.initial.chat_user_name = "Booth";
    create(std::move(d));
    ui::AppBridge& main = set().main->app_bridge();
    ui::AppBridge& monitor = set().monitor->app_bridge();

    EXPECT_EQ(test::deck_column(main, &ui::DeckValues::source_deck_index),
              (std::vector<int>{0, 1, 0, 3, 0, 5}));
    EXPECT_EQ(test::deck_column(main, &ui::DeckValues::source_address_index), std::vector<int>(6, -1));
    EXPECT_EQ(main.source_addresses()->size(), 0);
    EXPECT_EQ(main.current_month(), 3);
    EXPECT_EQ(main.project_name(), QStringLiteral("Spring Show"));
    EXPECT_EQ(set().chat->recipients(), QStringList{QStringLiteral("Everyone")});
    EXPECT_EQ(set().chat->user_name(), QStringLiteral("Booth"));
    EXPECT_TRUE(set().main->float_on_top());
    EXPECT_TRUE(set().main->stacked_layout());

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
        EXPECT_EQ(monitor.deck_cues_row(i), main.deck_cues_row(i));
        EXPECT_EQ(monitor.deck_track_cues_row(i), main.deck_track_cues_row(i));
    }
    // Six distinct inner lists on the main copy.
    QSet<ui::CueRowsModel*> inner;
    for (int i = 0; i < 6; ++i) {
        inner.insert(main.deck_cues_row(i).get());
    }
    EXPECT_EQ(inner.size(), 6);

    for (int i = 0; i < kDeckWindowCount; ++i) {
        ui::AppBridge& deck = set().decks[std::size_t(i)]->app_bridge();
        EXPECT_EQ(deck.source_addresses(), main.source_addresses());
        EXPECT_EQ(test::deck_column(deck, &ui::DeckValues::source_deck_index),
                  test::deck_column(main, &ui::DeckValues::source_deck_index));
        EXPECT_EQ(test::deck_column(deck, &ui::DeckValues::source_address_index),
                  test::deck_column(main, &ui::DeckValues::source_address_index));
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
    EXPECT_EQ(set().decks[2]->app_bridge().deck_cues_row(3)->size(), 0);
    // Source choices written into the main copy reach every deck window.
    main.deck(4)->set_source_address_index(2);
    main.deck(4)->set_source_deck_index(1);
    for (int i = 0; i < kDeckWindowCount; ++i) {
        EXPECT_EQ(set().decks[std::size_t(i)]->app_bridge().deck_or_empty(4).source_address_index(), 2);
        EXPECT_EQ(set().decks[std::size_t(i)]->app_bridge().deck_or_empty(4).source_deck_index(), 1);
    }
}

TEST_F(WindowsTest, DeckLayoutOnEveryBridgeThatShowsDecks)
{
    struct Case
    {
        int stored_count;
        bool two_decks;
        int deck_count;
        int visible;
    };
    const Case cases[] = {
        {4, true, 4, 2}, {6, false, 6, 6}, {2, false, 4, 4}, {5, false, 4, 4}, {6, true, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deck_count " << c.stored_count << " two decks " << c.two_decks);
        EXPECT_EQ(deck_count_for(c.stored_count), c.deck_count);
        WindowsDeps d = deps();
        d.initial.deck_count = c.stored_count;
        d.initial.two_decks_mode = c.two_decks;
        create(std::move(d));
        std::vector<ui::AppBridge*> bridges{&set().main->app_bridge(), &set().monitor->app_bridge(),
                                            &set().midi_mapping->app_bridge(),
                                            &set().cue_editor->app_bridge(), &set().control->app_bridge()};
        for (auto& deck : set().decks) {
            bridges.push_back(&deck->app_bridge());
        }
        for (ui::AppBridge* bridge : bridges) {
            EXPECT_EQ(bridge->deck_count(), c.deck_count);
            EXPECT_EQ(bridge->two_decks_mode(), c.two_decks);
            EXPECT_EQ(bridge->visible_decks(), c.visible);
        }
        windows_.reset();
    }
}

struct WiringRow
{
    const char* what;
    std::function<void(WindowSet&)> raise;
    std::vector<std::string> expected;
};

TEST_F(WindowsTest, EveryCallbackReachesItsHandler)
{
    create();
    const QString t = QStringLiteral("Track");
    std::vector<WiringRow> rows = {
        {"main send_mediator_number",
         [](WindowSet& s) { s.main->app_bridge().send_mediator_number(0, 3); },
         {"send_mediator_number(0,3)"}},
        {"main set_on_air",
         [](WindowSet& s) { s.main->app_bridge().set_on_air(true); },
         {"set_on_air(true)"}},
        {"main record_cue",
         [t](WindowSet& s) { s.main->app_bridge().record_cue(2, t); },
         {"record_cue(2,Track)"}},
        {"main add_to_setlist",
         [t](WindowSet& s) { s.main->app_bridge().add_to_setlist(2, t); },
         {"add_to_setlist(2,Track)"}},
        {"main deck_filter_changed",
         [](WindowSet& s) { s.main->app_bridge().deck_filter_changed(1, "Local"); },
         {"deck_filter_changed(1,Local)"}},
        {"main choose_source_deck",
         [](WindowSet& s) { s.main->app_bridge().choose_source_deck(1, 3); },
         {"choose_source_deck(1,3)"}},
        {"main reload_deck", [](WindowSet& s) { s.main->app_bridge().reload_deck(4); }, {"reload_deck(4)"}},
        {"main zoom_deck", [](WindowSet& s) { s.main->app_bridge().zoom_deck(4, -1); }, {"zoom_deck(4,-1)"}},
        {"main scroll_zoom_deck",
         [](WindowSet& s) { s.main->app_bridge().scroll_zoom_deck(4, 1.5); },
         {"scroll_zoom_deck(4,1.5)"}},
        {"main toggle_deck_time_mode",
         [](WindowSet& s) { s.main->app_bridge().toggle_deck_time_mode(5); },
         {"toggle_deck_time_mode(5)"}},
        {"main pop_out_deck",
         [](WindowSet& s) { s.main->app_bridge().pop_out_deck(6); },
         {"pop_out_deck(6)"}},
        {"main open_deck_in_cue_editor",
         [](WindowSet& s) { s.main->app_bridge().open_deck_in_cue_editor(2); },
         {"open_deck_in_cue_editor(2)"}},
        {"main mixer_filter_changed",
         [](WindowSet& s) { s.main->app_bridge().mixer_filter_changed(0, "10.0.0.2"); },
         {"mixer_filter_changed(0,10.0.0.2)"}},
        {"main mixer_deck_changed",
         [](WindowSet& s) { s.main->app_bridge().mixer_deck_changed(0, 1); },
         {"mixer_deck_changed(0,1)"}},
        {"main project_name_changed",
         [](WindowSet& s) { s.main->app_bridge().project_name_changed("Show"); },
         {"project_name_changed(Show)"}},
        {"main stacked_layout_changed",
         [](WindowSet& s) { s.main->callbacks.stacked_layout_changed.raise(true); },
         {"stacked_layout_changed(true)"}},
        {"main open_settings",
         [](WindowSet& s) { s.main->callbacks.open_settings.raise(); },
         {"show_settings_window()"}},
        {"main export_project",
         [](WindowSet& s) { s.main->callbacks.export_project.raise(); },
         {"export_project()"}},
        {"main import_project",
         [](WindowSet& s) { s.main->callbacks.import_project.raise(); },
         {"import_project()"}},
        {"main edit_global_script",
         [](WindowSet& s) { s.main->callbacks.edit_global_script.raise(); },
         {"show_script_editor(-1,Global Script,,800,600," + std::string(kGlobalScriptTemplate) + ")"}},
        {"main toggle_cue_list",
         [](WindowSet& s) { s.main->callbacks.toggle_cue_list.raise(); },
         {"rebuild_cuelist_rows()"}},
        {"main toggle_setlist",
         [](WindowSet& s) { s.main->callbacks.toggle_setlist.raise(); },
         {"rebuild_setlist_rows()"}},
        {"monitor send_mediator_number",
         [](WindowSet& s) { s.monitor->app_bridge().send_mediator_number(0, 2); },
         {"send_mediator_number(0,2)"}},
        {"monitor reset_waveforms",
         [](WindowSet& s) { s.monitor->callbacks.reset_waveforms.raise(0); },
         {"zoom_monitor_waveforms(0)"}},
        {"monitor static waveforms",
         [](WindowSet& s) { s.monitor->callbacks.toggle_static_waveforms.raise(); },
         {"set_monitor_static_waveforms(true)"}},
        {"setlist time edit",
         [](WindowSet& s) { s.setlist->app_bridge().setlist_entry_time_edited("1", "2", "3", 4, "5"); },
         {"setlist_entry_time_edited(1,2,3,4,5)"}},
        {"setlist title edit",
         [](WindowSet& s) { s.setlist->app_bridge().setlist_entry_edited(1, "New"); },
         {"setlist_entry_edited(1,New)"}},
        {"setlist open in cue editor",
         [t](WindowSet& s) { s.setlist->app_bridge().open_track_in_cue_editor(t); },
         {"open_track_in_cue_editor(Track)"}},
        {"setlist entry selected",
         [](WindowSet& s) { s.setlist->app_bridge().setlist_entry_selected(-1); },
         {"setlist_entry_selected(-1)"}},
        {"setlist export",
         [](WindowSet& s) { s.setlist->app_bridge().export_setlist(); },
         {"export_setlist()"}},
        {"setlist import",
         [](WindowSet& s) { s.setlist->callbacks.import_setlist.raise(); },
         {"import_setlist()"}},
        {"setlist add",
         [](WindowSet& s) { s.setlist->callbacks.add_track.raise(); },
         {"add_setlist_track()"}},
        {"setlist sort",
         [](WindowSet& s) { s.setlist->callbacks.sort_by_offset.raise(); },
         {"sort_setlist_by_offset()"}},
        {"setlist remove",
         [](WindowSet& s) { s.setlist->callbacks.remove_row.raise(2); },
         {"remove_setlist_row(2)"}},
        {"setlist clear",
         [](WindowSet& s) { s.setlist->callbacks.clear_setlist.raise(); },
         {"clear_setlist()"}},
        {"settings apply",
         [](WindowSet& s) { s.settings->app_bridge().apply_settings(); },
         {"apply_settings()"}},
        {"settings update",
         [](WindowSet& s) { s.settings->app_bridge().check_for_update(); },
         {"check_for_update()"}},
        {"settings room code",
         [](WindowSet& s) { s.settings->app_bridge().regenerate_room_code(); },
         {"regenerate_room_code()"}},
        {"settings open link",
         [](WindowSet& s) { s.settings->app_bridge().open_link("https://example.org"); },
         {"open_link(https://example.org)"}},
        {"settings midi learn",
         [](WindowSet& s) { s.settings->app_bridge().start_midi_learn(3); },
         {"start_midi_learn(3)"}},
        {"settings stop learn",
         [](WindowSet& s) { s.settings->app_bridge().stop_midi_learn(); },
         {"stop_midi_learn()"}},
        {"settings audio device picked",
         [](WindowSet& s) {
             QMetaObject::invokeMethod(s.settings->window(), "audio_device_selected",
                                       Q_ARG(QString, QStringLiteral("Loop (Alsa)")));
         },
         {"audio_device_selected(Loop (Alsa))"}},
        {"mapping learn",
         [](WindowSet& s) { s.midi_mapping->app_bridge().start_mapping_learn(2, 7); },
         {"start_mapping_learn(2,7)"}},
        {"mapping stop",
         [](WindowSet& s) { s.midi_mapping->app_bridge().stop_midi_learn(); },
         {"stop_midi_learn()"}},
        {"chat send", [](WindowSet& s) { s.chat->app_bridge().send_chat("hi"); }, {"send_chat(hi)"}},
        {"chat user name",
         [](WindowSet& s) { s.chat->callbacks.user_name_edited.raise("Booth"); },
         {"chat_user_name_edited(Booth)"}},
        {"feedback submit",
         [](WindowSet& s) { s.feedback->callbacks.submit.raise(); },
         {"submit_feedback()"}},
        {"feedback support",
         [](WindowSet& s) { s.feedback->callbacks.request_support_download.raise(); },
         {"request_support_download()"}},
        {"cue list beat",
         [](WindowSet& s) { s.cue_list->callbacks.set_cue_beat_position.raise(7, 16.5); },
         {"set_cue_beat_position(7,16.5)"}},
        {"cue list label",
         [](WindowSet& s) { s.cue_list->callbacks.set_cue_label.raise(7, "Drop"); },
         {"set_cue_label(7,Drop)"}},
        {"cue list time",
         [](WindowSet& s) { s.cue_list->callbacks.set_cue_time_text.raise(7, "00:01:00:00"); },
         {"set_cue_time_text(7,00:01:00:00)"}},
        {"cue list sync",
         [](WindowSet& s) { s.cue_list->callbacks.set_cue_beat_sync.raise(7, true); },
         {"set_cue_beat_sync(7,true)"}},
        {"cue list delete",
         [](WindowSet& s) { s.cue_list->callbacks.delete_cue.raise(7); },
         {"delete_cue(7)"}},
        {"cue list import",
         [](WindowSet& s) { s.cue_list->callbacks.import_cuelist.raise(); },
         {"import_cuelist()"}},
        {"cue list export",
         [](WindowSet& s) { s.cue_list->callbacks.export_cuelist.raise(); },
         {"export_cuelist()"}},
        {"cue list script",
         [](WindowSet& s) { s.cue_list->callbacks.edit_cue_script.raise(7); },
         {"edit_cue_script(7)"}},
        {"cue list clear",
         [](WindowSet& s) { s.cue_list->callbacks.clear_cuelist.raise(); },
         {"clear_cuelist()"}},
        {"editor beat at",
         [](WindowSet& s) { EXPECT_EQ(s.cue_editor->callbacks.beat_position_at.raise(1.5), 3.0); },
         {"cue_editor_beat_position_at(1.5)"}},
        {"editor move",
         [](WindowSet& s) { s.cue_editor->callbacks.move_cue.raise(3, 12.5, 25); },
         {"cue_editor_move_cue(3,12.5,25)"}},
        {"editor rename",
         [](WindowSet& s) { s.cue_editor->callbacks.rename_cue.raise(3, "Intro"); },
         {"cue_editor_rename_cue(3,Intro)"}},
        {"editor time",
         [](WindowSet& s) { s.cue_editor->callbacks.set_cue_time_text.raise(3, "00:00:01:00"); },
         {"cue_editor_set_cue_time_text(3,00:00:01:00)"}},
        {"editor beat",
         [](WindowSet& s) { s.cue_editor->callbacks.set_cue_beat_position.raise(3, 2.25); },
         {"cue_editor_set_cue_beat_position(3,2.25)"}},
        {"editor sync",
         [](WindowSet& s) { s.cue_editor->callbacks.set_cue_beat_sync.raise(3, false); },
         {"cue_editor_set_cue_beat_sync(3,false)"}},
        {"editor delete",
         [](WindowSet& s) { s.cue_editor->callbacks.delete_cue.raise(3); },
         {"cue_editor_delete_cue(3)"}},
        {"editor add",
         [](WindowSet& s) { s.cue_editor->callbacks.add_cue.raise(30.5); },
         {"cue_editor_add_cue(30.5)"}},
        {"editor centre",
         [](WindowSet& s) { s.cue_editor->callbacks.centre_on_cue.raise(3); },
         {"cue_editor_centre_on_cue(3)"}},
        {"editor script goes to the cue list's callback",
         [](WindowSet& s) { s.cue_editor->callbacks.edit_cue_script.raise(3); },
         {"edit_cue_script(3)"}},
        {"editor link",
         [](WindowSet& s) { s.cue_editor->callbacks.link_deck.raise(2); },
         {"cue_editor_link_deck(2)"}},
        {"script load",
         [](WindowSet& s) { s.script_editor->callbacks.load_text.raise("x = 1"); },
         {"check_script_text(x = 1)"}},
        {"script tab",
         [](WindowSet& s) { s.script_editor->callbacks.insert_tab.raise(); },
         {"insert_script_tab()"}},
        {"script highlight",
         [](WindowSet& s) { s.script_editor->callbacks.highlight.raise("end"); },
         {"highlight_script(end)"}},
        {"actions export",
         [](WindowSet& s) { s.actions->callbacks.export_track_history.raise(); },
         {"export_track_history()"}},
        {"actions clear log",
         [](WindowSet& s) { s.actions->callbacks.clear_track_log.raise(); },
         {"clear_track_log()"}},
        {"actions clear cache",
         [](WindowSet& s) { s.actions->callbacks.clear_cache.raise(); },
         {"clear_cache()"}},
        {"timecode B",
         [](WindowSet& s) { s.timecode_b->callbacks.select_deck.raise(3); },
         {"select_timecode_b_deck(3)"}},
        {"control",
         [](WindowSet& s) { s.control->callbacks.deck_command.raise("hotcue", 2, 5); },
         {"deck_transport_command(hotcue,2,5)"}},
        {"control window root signal",
         [](WindowSet& s) {
             QMetaObject::invokeMethod(s.control->window(), "deck_command", Q_ARG(QString, "cue"),
                                       Q_ARG(int, 3), Q_ARG(int, 0));
         },
         {"deck_transport_command(cue,3,0)"}},
    };
    // Each deck window forwards nine callbacks to the main window's handlers and zooms itself.
    for (int i = 0; i < kDeckWindowCount; ++i) {
        const auto deck = [i](WindowSet& s) -> ui::AppBridge& {
            return s.decks[std::size_t(i)]->app_bridge();
        };
        const std::string n = std::to_string(i);
        rows.push_back({"deck forward send_mediator_number",
                        [deck](WindowSet& s) { deck(s).send_mediator_number(0, 5); },
                        {"send_mediator_number(0,5)"}});
        rows.push_back({"deck forward deck_filter_changed",
                        [deck](WindowSet& s) { deck(s).deck_filter_changed(5, "10.0.0.9"); },
                        {"deck_filter_changed(5,10.0.0.9)"}});
        rows.push_back({"deck forward choose_source_deck",
                        [deck](WindowSet& s) { deck(s).choose_source_deck(5, 2); },
                        {"choose_source_deck(5,2)"}});
        rows.push_back({"deck forward reload_deck",
                        [deck](WindowSet& s) { deck(s).reload_deck(5); },
                        {"reload_deck(5)"}});
        rows.push_back({"deck forward add_to_setlist",
                        [deck](WindowSet& s) { deck(s).add_to_setlist(5, "T"); },
                        {"add_to_setlist(5,T)"}});
        rows.push_back({"deck forward record_cue",
                        [deck](WindowSet& s) { deck(s).record_cue(5, "T"); },
                        {"record_cue(5,T)"}});
        rows.push_back({"deck forward toggle_deck_time_mode",
                        [deck](WindowSet& s) { deck(s).toggle_deck_time_mode(5); },
                        {"toggle_deck_time_mode(5)"}});
        rows.push_back({"deck forward pop_out_deck",
                        [deck](WindowSet& s) { deck(s).pop_out_deck(5); },
                        {"pop_out_deck(5)"}});
        rows.push_back({"deck forward open_deck_in_cue_editor",
                        [deck](WindowSet& s) { deck(s).open_deck_in_cue_editor(5); },
                        {"open_deck_in_cue_editor(5)"}});
        rows.push_back({"deck zoom ignores the deck carried",
                        [deck](WindowSet& s) { deck(s).zoom_deck(5, 1); },
                        {"zoom_deck_window(" + n + ",1)"}});
        rows.push_back({"deck scroll zoom ignores the deck carried",
                        [deck](WindowSet& s) { deck(s).scroll_zoom_deck(5, 0.5); },
                        {"scroll_zoom_deck_window(" + n + ",0.5)"}});
    }
    for (const WiringRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t from = handlers_->calls.size();
        row.raise(set());
        settle();
        EXPECT_EQ(calls_since(from), row.expected);
    }
}

TEST_F(WindowsTest, ForwardersDoNothingOnceTheMainWindowIsGone)
{
    create();
    set().decks[1]->app_bridge().reload_deck(2);
    ASSERT_EQ(handlers_->calls, std::vector<std::string>{"reload_deck(2)"});
    set().main.reset();
    for (auto& deck : set().decks) {
        ui::AppBridge& b = deck->app_bridge();
        b.reload_deck(2);
        b.send_mediator_number(0, 1);
        b.pop_out_deck(2);
        b.open_deck_in_cue_editor(2);
    }
    EXPECT_EQ(handlers_->calls, std::vector<std::string>{"reload_deck(2)"});
    // A handler never keeps its window alive: a gone window's handler has no effect either.
    set().chat.reset();
    set().decks[0]->app_bridge().zoom_deck(1, 1);
    EXPECT_EQ(handlers_->calls.back(), "zoom_deck_window(0,1)");
}

TEST_F(WindowsTest, ClosingTheMainWindowEndsTheLoopAndStopsTheTimers)
{
    create();
    set().monitor->show();
    set().decks[0]->show();
    set().decks[4]->show();
    bool timed_out = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    guard.start(5000);
    bool main_was_shown = false;
    QTimer::singleShot(0, [&] {
        main_was_shown = set().main->is_visible();
        set().main->host().window()->close();
    });
    windows_->run_event_loop();
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(main_was_shown);
    EXPECT_FALSE(set().main->is_visible());
    EXPECT_FALSE(windows_->ui_refresh_timer().isActive());
    EXPECT_FALSE(windows_->track_log_timer().isActive());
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
    const Case cases[] = {
        {"cue list", set().cue_list.get(), {"save_cuelist_on_close()"}},
        {"setlist", set().setlist.get(), {"save_setlist_on_close()"}},
        {"settings", set().settings.get(), {"save_settings_on_close()"}},
        {"script editor", set().script_editor.get(), {"save_cue_script_from_editor()"}},
        {"cue editor", set().cue_editor.get(), {"save_cuelist_to_project(cue editor close)"}},
        {"midi mapping", set().midi_mapping.get(), {"stop_pending_midi_learn()"}},
        {"chat", set().chat.get(), {}},
        {"monitor", set().monitor.get(), {}},
        {"deck 6", set().decks[5].get(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.window->show();
        const std::size_t from = handlers_->calls.size();
        c.window->window()->close();
        EXPECT_EQ(calls_since(from), c.expected);
        EXPECT_FALSE(c.window->is_visible());
        ASSERT_NE(c.window->window(), nullptr); // hidden, never destroyed
    }
}

TEST_F(WindowsTest, TimersRunTheirInjectedBodies)
{
    int refreshes = 0;
    int flushes = 0;
    WindowsDeps d = deps();
    d.ui_refresh_tick = [&] {
        if (++refreshes == 2) {
            throw std::runtime_error("refresh failed");
        }
        return true;
    };
    d.track_log_tick = [&] { ++flushes; };
    create(std::move(d));
    EXPECT_EQ(windows_->ui_refresh_timer().interval(), 30);
    EXPECT_EQ(windows_->track_log_timer().interval(), 10000);
    EXPECT_TRUE(windows_->ui_refresh_timer().isActive());
    EXPECT_TRUE(windows_->track_log_timer().isActive());
    // The second tick fails; it is logged and the timer goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes >= 4; }, 2000));
    EXPECT_EQ(flushes, 0);
    windows_->stop();
    EXPECT_FALSE(windows_->ui_refresh_timer().isActive());
    EXPECT_FALSE(windows_->track_log_timer().isActive());
}

// With nothing changing the refresh slows down; a change of the live state from another thread
// brings it back at once, and a refresh that reports changes keeps it fast.
TEST_F(WindowsTest, RefreshSlowsWhenIdleAndWakesOnALiveChange)
{
    auto live = std::make_shared<feed::LiveDeckState>();
    std::atomic<bool> busy{false};
    int ticks = 0;
    WindowsDeps d = deps();
    d.live = live;
    d.ui_refresh_tick = [&] {
        ++ticks;
        return busy.load();
    };
    create(std::move(d));
    QTimer& timer = windows_->ui_refresh_timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.interval() == kIdleRefreshInterval.count(); }, 3000));
    EXPECT_GE(ticks, kQuietTicksBeforeIdle);

    // Asleep: about four ticks a second.
    const int asleep_from = ticks;
    QTest::qWait(600);
    EXPECT_LE(ticks - asleep_from, 4);

    const int before_wake = ticks;
    std::thread writer([&] {
        busy = true;
        live->note_display_change();
    });
    writer.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > before_wake; }, 100));
    EXPECT_EQ(timer.interval(), kUiRefreshInterval.count());
    // Busy ticks keep it at 30 ms: eight more come within a second (at the idle 250 ms they would take
    // two), however loaded the machine that runs the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks - before_wake >= 8; }, 1000));
    EXPECT_EQ(timer.interval(), kUiRefreshInterval.count());

    // Quiet again: it slows once more; stopping drops the waker, so a later change posts nothing.
    busy = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.interval() == kIdleRefreshInterval.count(); }, 3000));
    windows_->stop();
    const int stopped_at = ticks;
    live->note_display_change();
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
    d.controller_step = [&](AppCommand command) {
        on_ui_thread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        if (const auto* reload = std::get_if<app_command::ReloadDeck>(&command)) {
            decks.push_back(reload->deck);
        }
        if (std::holds_alternative<app_command::RefreshSetlistWindow>(command)) {
            throw std::runtime_error("step failed");
        }
    };
    create(std::move(d));
    std::thread poster([&] {
        queue->post(app_command::ReloadDeck{1});
        queue->post(app_command::RefreshSetlistWindow{});
        queue->post(app_command::ReloadDeck{2});
        queue->post(app_command::ReloadDeck{3});
    });
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return decks.size() == 3; }, 2000));
    EXPECT_EQ(decks, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(on_ui_thread, std::vector<bool>(4, true));
    windows_->stop();
    EXPECT_TRUE(queue->post(app_command::ReloadDeck{4}).has_value()); // the controller has ended
}

TEST_F(WindowsTest, AutomaticBindIsExactlyAuto)
{
    const std::pair<std::optional<std::string>, bool> cases[] = {{"auto", true},   {"AUTO", false},
                                                                 {"auto ", false}, {std::nullopt, false},
                                                                 {"", false},      {"0.0.0.0", false}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(automatic_bind_from(value), expected) << value.value_or("<unset>");
    }
    WindowsDeps d = deps();
    d.bind_env = "auto";
    create(std::move(d));
    EXPECT_TRUE(windows_->automatic_bind());
}

TEST_F(WindowsTest, MediatorHandlersAreRegisteredForTheFiveKeys)
{
    auto mediator = Mediator::create();
    ASSERT_TRUE(mediator->start());
    auto recorder = std::make_shared<RecordingMediatorHandlers>();
    WindowsDeps d = deps();
    d.mediator = mediator;
    d.mediator_handlers = recorder;
    create(std::move(d));
    mediator->post(mediator_message::Numeric{0, 3, 1.0});
    mediator->post(mediator_message::Numeric{4, 2, 0.0});
    mediator->post(mediator_message::Numeric{1, 0, 1.0});
    mediator->post(mediator_message::String{2, 3, "Track"});
    mediator->post(mediator_message::String{3, 4, "Other"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->calls().size() == 5; }, 2000));
    EXPECT_EQ(recorder->calls(),
              (std::vector<std::string>{"handle_live_deck_selected(3,1)",
                                        "handle_timecode_b_deck_selected(2,0)", "handle_live_flag(0,1)",
                                        "handle_record_cue(3,Track)", "handle_add_to_setlist(4,Other)"}));
    mediator->shutdown();
}

TEST_F(WindowsTest, SecondOpenOnlyRaisesAndKeepsTheUsersSize)
{
    create();
    set().main->callbacks.toggle_chat.raise();
    ChatWindow& chat = *set().chat;
    ASSERT_TRUE(chat.is_visible());
    EXPECT_EQ(chat.size(), QSize(600, 500));
    chat.resize(650, 520);
    set().main->callbacks.toggle_chat.raise();
    EXPECT_TRUE(chat.is_visible());
    EXPECT_EQ(chat.size(), QSize(650, 520));

    // The cue list's rows are rebuilt only when the window is actually shown.
    set().main->callbacks.toggle_cue_list.raise();
    set().main->callbacks.toggle_cue_list.raise();
    EXPECT_EQ(std::count(handlers_->calls.begin(), handlers_->calls.end(), "rebuild_cuelist_rows()"), 1);
}

TEST_F(WindowsTest, ReopeningAfterAHideResetsTheSizeAndRebuildsTheRows)
{
    create();
    SetlistWindow& setlist = *set().setlist;
    windows_->show_setlist_window();
    EXPECT_EQ(setlist.size(), QSize(600, 400));
    setlist.resize(900, 700);
    setlist.hide();
    windows_->show_setlist_window();
    EXPECT_TRUE(setlist.is_visible());
    EXPECT_EQ(setlist.size(), QSize(600, 400));
    EXPECT_EQ(std::count(handlers_->calls.begin(), handlers_->calls.end(), "rebuild_setlist_rows()"), 2);

    // A right click hides the overlay; the next open shows it at its default size again.
    TimecodeOverlayWindow& overlay = *set().timecode_overlay;
    windows_->show_timecode_overlay_window();
    overlay.resize(300, 100);
    overlay.callbacks.hide_window.raise();
    EXPECT_FALSE(overlay.is_visible());
    windows_->show_timecode_overlay_window();
    EXPECT_EQ(overlay.size(), QSize(700, 200));
}

TEST_F(WindowsTest, DefaultSizesOfTheOpeners)
{
    create();
    struct Case
    {
        const char* what;
        void (Windows::*open)();
        ProgramWindow* window;
        QSize size;
    };
    const QSize kept(333, 222);
    const Case cases[] = {
        {"chat", &Windows::show_chat_window, set().chat.get(), {600, 500}},
        {"actions", &Windows::show_actions_window, set().actions.get(), {500, 350}},
        {"control", &Windows::show_control_window, set().control.get(), {600, 300}},
        {"cuelist", &Windows::show_cuelist_window, set().cue_list.get(), {600, 400}},
        {"setlist", &Windows::show_setlist_window, set().setlist.get(), {600, 400}},
        {"feedback", &Windows::show_feedback_window, set().feedback.get(), {400, 350}},
        {"cue", &Windows::show_cue_window, set().cue.get(), {400, 400}},
        {"timecode overlay",
         &Windows::show_timecode_overlay_window,
         set().timecode_overlay.get(),
         {700, 200}},
        {"timecode B", &Windows::show_timecode_b_window, set().timecode_b.get(), kept},
        {"midi mapping", &Windows::show_midi_mapping_window, set().midi_mapping.get(), kept},
        {"monitor", &Windows::show_monitor_window, set().monitor.get(), {1280, 720}},
        {"cue editor", &Windows::show_cue_editor_window, set().cue_editor.get(), kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.window->resize(kept.width(), kept.height());
        (windows_.get()->*c.open)();
        EXPECT_TRUE(c.window->is_visible());
        EXPECT_EQ(c.window->size(), c.size);
    }
}

TEST_F(WindowsTest, ActionsWindowGetsTheLastFourHours)
{
    create();
    windows_->show_actions_window();
    EXPECT_EQ(set().actions->track_history_start(), QDateTime(QDate(2026, 3, 13), QTime(22, 30)));
    EXPECT_EQ(set().actions->track_history_end(), QDateTime(QDate(2026, 3, 14), QTime(2, 30)));
}

TEST_F(WindowsTest, OpenCueEditorAimsAtTheLiveDeckFirst)
{
    create();
    live_deck_ = 3;
    set().main->callbacks.open_cue_editor.raise();
    EXPECT_EQ(handlers_->calls, std::vector<std::string>{"open_deck_in_cue_editor(3)"});
    EXPECT_TRUE(set().cue_editor->is_visible());
    set().cue_editor->window()->close();
    EXPECT_FALSE(set().cue_editor->is_visible());

    for (int none : {0, 7}) {
        live_deck_ = none;
        const std::size_t from = handlers_->calls.size();
        set().main->callbacks.open_cue_editor.raise();
        EXPECT_EQ(calls_since(from), std::vector<std::string>{});
        EXPECT_TRUE(set().cue_editor->is_visible());
    }
}

TEST_F(WindowsTest, GlobalScriptTemplateIsExact)
{
    const std::string text = kGlobalScriptTemplate;
    EXPECT_EQ(text.size(), 406U);
    EXPECT_EQ(text.front(), '\n');
    EXPECT_EQ(text.substr(0, 31), "\n-- Implementable lua functions");
    EXPECT_EQ(text.substr(text.size() - 5), "end\n\n");
}

TEST_F(WindowsTest, WindowButtonsDragHideResizeMaximiseAndFullScreen)
{
    create();
    DeckWindow& deck = *set().decks[1];
    deck.show();
    // Offscreen there is no window manager: drags and edge resizes fail quietly.
    deck.callbacks.start_drag.raise();
    set().cue->callbacks.start_drag.raise();
    set().timecode_overlay->callbacks.start_drag.raise();
    deck.callbacks.resize_requested.raise(3);
    deck.callbacks.resize_requested.raise(8);
    deck.callbacks.resize_to.raise(100, 80);
    EXPECT_EQ(deck.size(), QSize(300, 150));
    deck.callbacks.resize_to.raise(640, 200.4);
    EXPECT_EQ(deck.size(), QSize(640, 200));
    deck.callbacks.hide_window.raise();
    EXPECT_FALSE(deck.is_visible());

    // The deck window's QML raises the same callbacks through its root signals.
    deck.show();
    QQuickWindow* root = deck.window();
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "resize_to", Q_ARG(double, 120.0), Q_ARG(double, 500.0)));
    EXPECT_EQ(deck.size(), QSize(300, 500));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "start_drag"));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "resize_requested", Q_ARG(int, 7)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "hide_window"));
    EXPECT_FALSE(deck.is_visible());

    MonitorWindow& monitor = *set().monitor;
    windows_->show_monitor_window();
    monitor.window()->setPosition(100, 100);
    const QPoint at = monitor.window()->position();
    monitor.callbacks.move_by.raise(15, -5);
    EXPECT_EQ(monitor.window()->position(), at + QPoint(15, -5));
    monitor.callbacks.toggle_full_screen.raise();
    EXPECT_TRUE(monitor.full_screen_flag());
    EXPECT_EQ(monitor.full_screen_flag(), monitor.is_full_screen());
    monitor.callbacks.toggle_full_screen.raise();
    EXPECT_FALSE(monitor.full_screen_flag());
    monitor.callbacks.toggle_maximized.raise();
    EXPECT_TRUE(monitor.is_maximized());
    monitor.callbacks.toggle_maximized.raise();
    EXPECT_FALSE(monitor.is_maximized());
    monitor.callbacks.toggle_static_waveforms.raise();
    monitor.callbacks.toggle_static_waveforms.raise();
    EXPECT_FALSE(monitor.static_waveforms());
    EXPECT_EQ(handlers_->calls, (std::vector<std::string>{"set_monitor_static_waveforms(true)",
                                                          "set_monitor_static_waveforms(false)"}));
    monitor.callbacks.hide_window.raise();
    EXPECT_FALSE(monitor.is_visible());

    set().cue->show();
    set().cue->callbacks.hide_window.raise();
    EXPECT_FALSE(set().cue->is_visible());
    set().feedback->show();
    set().feedback->callbacks.hide_window.raise();
    EXPECT_FALSE(set().feedback->is_visible());
}

} // namespace
} // namespace qm::windows
