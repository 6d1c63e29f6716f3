// The controller joined to the window layer: the window actions reaching the deck handlers from one
// program context, the UI poster and an empty window set.
#include "controller/program_handlers.hpp"

#include "controller/list_file_actions.hpp"
#include "controller/program_context.hpp"
#include "controller_fakes.hpp"
#include "feed/processing/testing/immediate_routing.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/scripted_file_dialogs.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/control/control_window.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/setlist/setlist_window.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace qm::controller {
namespace {

using WindowActions = qm::test::UiEngineSuite;

// Each window's way to the deck handlers, built from one program context as the window modules build
// them: the main window's backend and deck panels, the Control window's backend, and the handlers
// several windows share.
TEST_F(WindowActions, ReachTheDeckHandlers)
{
    // The context below holds plain pointers to this fake and to the recorders, so they are locals
    // that stand until the test ends. One recorder per queue lets the checks tell which queue a
    // command took.
    test::FakeWindows windows;
    qm::testing::RecordingAppSender controller;
    qm::testing::RecordingAppSender display;
    qm::testing::RecordingMediatorSender mediator;
    auto context = std::make_shared<DeckHandlerContext>();
    context->windows = &windows;
    auto live = std::make_shared<feed::LiveDeckState>();
    context->live = live;
    context->controller = &controller;
    context->display_refresh = &display;
    context->mediator = &mediator;
    qm::testing::RecordingNetSender net;
    qm::test::TempDir dir;
    auto settings = std::make_shared<Settings>();
    // The settings object stays shared with the test, and the file lies in the temporary folder,
    // so a change can be checked both in memory and on disk.
    context->settings = {std::make_shared<std::mutex>(), settings, dir.path() / "settings.json"};
    feed::DeckRouting routing;
    routing.decks[3] = {0x0A000001, 2};
    live->publish_routing(routing);
    // The processing thread's routing handler, run at once; it posts a swap to the controller's queue.
    feed::testing::ImmediateRouting routing_handler(
        live, {}, std::shared_ptr<AppCommandSender>(std::shared_ptr<void>(), &controller));
    // The sender given to the handler above is a shared_ptr built on an empty owner: it points at
    // the local recorder but never deletes it. A plain shared_ptr to &controller would try to free
    // a stack object.
    context->routing = &routing_handler;

    ProgramContext program;
    program.live = context->live;
    program.net = &net;
    program.decks = context;
    windows::WindowsDeps deps;
    // No modules are listed, so the window set has no windows of its own. The backends under test
    // are built by hand further down, from the same context.
    deps.handlers = std::make_shared<ControllerWindowHandlers>(program.decks);
    // deps is given away in the next statement, so the handlers are reached through this reference
    // from then on.
    windows::WindowHandlers& base = *deps.handlers;
    auto created = windows::create_windows(engine(), std::move(deps));
    ASSERT_TRUE(created) << created.error();
    windows::ProgramMainWindowBackend main_window(program, *created.value());
    windows::MainDeckActions panels(program.decks);
    windows::ControlWindowBackend control(program.live, program.net);

    // From here each action is raised once, in a fixed order. Each recorder keeps its own
    // sequence, so the order is checked within a queue but not between queues.
    panels.reload_deck(2);
    panels.toggle_deck_time_mode(5);
    windows::TimecodeBBackend timecode_b(program.decks, nullptr);
    timecode_b.select_deck(3);
    base.send_mediator_number(0, 4.0);
    // This goes through the routing handler, which runs at once and posts SwapDecks{1, 2} to the
    // controller's recorder; hence it comes after ReloadDeck{2} in the first check.
    panels.choose_source_deck(1, 2);
    main_window.set_on_air(true);
    // The command ends at the network sender and leaves nothing in the three command recorders.
    control.deck_command("cue", 4, 0);
    main_window.stacked_layout_changed(true);
    EXPECT_EQ(controller.take(),
              (std::vector<AppCommand>{app_command::ReloadDeck{2}, app_command::SwapDecks{1, 2}}));
    EXPECT_EQ(display.take(), std::vector<AppCommand>{app_command::ToggleRemainingTime{5}});
    // Three of the actions meet in this queue: the Timecode B choice of deck 3, the number sent
    // through the shared handlers, and the on-air switch as 1.0.
    EXPECT_EQ(mediator.take(),
              (std::vector<MediatorMessage>{mediator_message::Numeric{kMediatorKeyTimecodeBDeck, 0, 3.0},
                                            mediator_message::Numeric{0, 0, 4.0},
                                            mediator_message::Numeric{kMediatorKeyLive, 0, 1.0}}));
    const auto sent = net.take();
    ASSERT_EQ(sent.size(), 1U);
    const auto* send = test::feed_group_udp(sent[0]);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->host, "10.0.0.1");
    // Memory and file are both read with no wait in between, so the layout change has to be saved
    // by the time stacked_layout_changed returns.
    EXPECT_TRUE(settings->stacked_layout);
    EXPECT_NE(qm::test::read_text(context->settings.path).find("\"stacked_layout\": true"),
              std::string::npos);
}

// The main window's project name field, through the program's main window backend.
TEST_F(WindowActions, TheProjectNameFieldSetsTheName)
{
    // The metadata is filled in because the name is written there; the other members of the
    // project context stay as they are by default.
    auto project = std::make_shared<project::ProjectTaskContext>();
    project->metadata = std::make_shared<project::ProjectMetadata>();
    ProgramContext program;
    program.project = project;
    windows::WindowsDeps deps;
    deps.handlers = std::make_shared<ControllerWindowHandlers>(std::make_shared<DeckHandlerContext>());
    auto created = windows::create_windows(engine(), std::move(deps));
    ASSERT_TRUE(created) << created.error();
    windows::ProgramMainWindowBackend main_window(program, *created.value());
    // The name has letters outside ASCII on purpose: the field hands over UTF-16, and the stored
    // string must hold the same text in UTF-8, where each ö takes two bytes.
    main_window.project_name_changed(QStringLiteral("Gig Töölö"));
    EXPECT_EQ(project::read_shared_string(*project->metadata), "Gig Töölö");
}

// The cue list window as its module's handlers reach it and the setlist window as the controller does:
// their busy indicator runs while the list's file work does.
TEST_F(WindowActions, TheListWindowsShowTheirFileWork)
{
    windows::WindowsDeps deps;
    // Both modules get an empty program context, so the windows have to come up with no project
    // and no file runner provided.
    deps.modules = {windows::make_cue_list_window_module(ProgramContext{}),
                    windows::make_setlist_window_module(ProgramContext{})};
    deps.handlers = std::make_shared<ControllerWindowHandlers>(std::make_shared<DeckHandlerContext>());
    auto created = windows::create_windows(engine(), std::move(deps));
    ASSERT_TRUE(created) << created.error();
    windows::WindowSet& set = created.value()->set();
    WindowSetDirectory directory(set);
    // The cue list is reached through its view interface and the setlist through its window class.
    // Both casts start from the general window that find returns and give null if the window is of
    // another type.
    auto* cue_list = dynamic_cast<windows::CueListView*>(set.find("cue list"));
    ASSERT_NE(cue_list, nullptr);
    auto* setlist = dynamic_cast<windows::SetlistWindow*>(set.find("setlist"));
    ASSERT_NE(setlist, nullptr);
    // The controller finds the setlist window by its name.
    EXPECT_EQ(directory.setlist_window(), static_cast<SetlistView*>(setlist));
    // Each window is paired with its own busy switch, so one loop checks both. The lambdas refer
    // to the local pointers and must not outlive this test.
    const std::vector<std::pair<windows::ProgramWindow*, std::function<void(bool)>>> lists = {
        {set.find("cue list"), [&](bool busy) { cue_list->set_busy(busy); }},
        {setlist, [&](bool busy) { setlist->set_busy(busy); }},
    };
    for (const auto& [window, set_busy] : lists) {
        // The indicator is found by its object name inside the window's tree, so renaming it in
        // the window's markup fails the next check.
        const QObject* indicator = window->window()->findChild<QObject*>("file_work_busy");
        ASSERT_NE(indicator, nullptr);
        EXPECT_FALSE(indicator->property("running").toBool());
        set_busy(true);
        EXPECT_TRUE(indicator->property("running").toBool());
        // Switching back is checked too: an indicator that starts but never stops would pass the
        // check before.
        set_busy(false);
        EXPECT_FALSE(indicator->property("running").toBool());
    }
}

// The cue list window's module runs its file work on the cue list's runner of the FileWork the program
// provides (the runner the cue editor's save shares); with none provided, Export asks for no file and
// the close writes project.ods at once.
TEST_F(WindowActions, TheCueListWindowRunsItsFileWorkOnTheProvidedRunner)
{
    qm::test::TempDir dir;
    auto dialogs = std::make_shared<qm::test::ScriptedFileDialogs>();
    auto project = std::make_shared<project::ProjectTaskContext>();
    project->cue_list = std::make_shared<project::SharedCueList>();
    project->cue_list->manager.add_cue("Intro", 1.0, 2.0);
    project->workbook = dir.path() / "project.ods";
    project->config_dir = dir.path();
    project->dialogs = dialogs;
    // Made once, outside the loop. In the first round it exists but the module is not told of it,
    // so its runner must stay idle there.
    auto files = std::make_shared<FileWork>(qt_ui_poster());
    for (const bool provided : {false, true}) {
        SCOPED_TRACE(provided ? "provided" : "none provided");
        // The round before ends with the workbook written. It has to go, because the existence of
        // the file is what shows whether this round's close has saved.
        std::filesystem::remove(project->workbook);
        dialogs->shown.clear();
        ProgramContext program;
        program.project = project;
        if (provided) {
            program.provide<FileWork>(files);
        }
        windows::WindowsDeps deps;
        deps.modules = {windows::make_cue_list_window_module(program)};
        deps.handlers = std::make_shared<ControllerWindowHandlers>(std::make_shared<DeckHandlerContext>());
        auto created = windows::create_windows(engine(), std::move(deps));
        ASSERT_TRUE(created) << created.error();
        auto* backend = created.value()->set().find("cue list")->findChild<windows::CueListWindowBackend*>();
        ASSERT_NE(backend, nullptr);

        // Events are processed before counting, so that a step of the export posted to the UI loop
        // has had its turn.
        backend->export_cues();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs->count("save"), provided ? 1U : 0U);

        std::promise<void> release;
        // The hold is stored as a copyable closure, which a plain future would not allow. It keeps
        // the save waiting until the test lets go, and gives up after five seconds so a failed
        // check cannot hang the run.
        std::shared_future<void> released = release.get_future().share();
        files->cue_list.set_hold([released] { (void)released.wait_for(std::chrono::seconds(5)); });
        backend->save_on_close();
        // With the runner, the save is held: it is busy and no file exists yet. Without it, the
        // runner is idle and the file is there as soon as save_on_close returns.
        EXPECT_EQ(files->cue_list.busy(), provided);
        EXPECT_EQ(std::filesystem::exists(project->workbook), !provided);
        release.set_value();
        // The runner was built on the Qt poster, whose closures need the event loop. The wait
        // therefore keeps processing events; sleeping alone could leave the runner busy.
        EXPECT_TRUE(qm::test::eventually([&] {
            QCoreApplication::processEvents();
            return std::filesystem::exists(project->workbook) && !files->cue_list.busy();
        }));
    }
}

// A closure posted from the UI thread itself is still queued and not run inside post: ran stays 0
// after a successful post and becomes 1 after one round of events.
TEST(ProgramHandlers, UiPosterRunsClosuresOnTheEventLoop)
{
    (void)qm::test::gui_app();
    int ran = 0;
    auto post = qt_ui_poster();
    ASSERT_TRUE(post([&] { ++ran; }));
    EXPECT_EQ(ran, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

// Each lookup must answer null when its window is missing, so callers can test the pointer. The
// deck lookup is tried with two numbers, 0 and 6.
TEST(ProgramHandlers, AnEmptyWindowSetGivesNoWindows)
{
    (void)qm::test::gui_app();
    windows::WindowSet set;
    WindowSetDirectory directory(set);
    EXPECT_EQ(directory.main_window(), nullptr);
    EXPECT_EQ(directory.monitor_window(), nullptr);
    EXPECT_EQ(directory.deck_window(0), nullptr);
    EXPECT_EQ(directory.deck_window(6), nullptr);
    EXPECT_EQ(directory.cue_window(), nullptr);
    EXPECT_EQ(directory.timecode_b_window(), nullptr);
    EXPECT_EQ(set.find("cue list"), nullptr);
    EXPECT_EQ(directory.setlist_window(), nullptr);
    // There is no main window to redraw, so this call passes if it simply returns.
    directory.request_main_redraw();
}

} // namespace
} // namespace qm::controller
