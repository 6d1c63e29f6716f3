// The program's windows: creation, initial models, the wiring table, close handlers, timers, the controller
// pump and openers.
#include "windows/windows.hpp"

#include "app/window_modules.hpp"
#include "controller/controller.hpp"
#include "controller/program_handlers.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/service_command.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/deck_command.hpp"
#include "project/cue_sheet.hpp"
#include "project/project_metadata.hpp"
#include "support/child_process.hpp"
#include "support/deck_columns.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_file_dialogs.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/control/control_window.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/deck/deck_windows.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/monitor/monitor_window.hpp"
#include "windows/settings/settings_window.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    for (std::uint8_t b : bytes) {
        out += fmt::format("{:02x}", b);
    }
    return out;
}

std::string describe(const AppCommand& command)
{
    if (const auto* reload = std::get_if<app_command::ReloadDeck>(&command)) {
        return fmt::format("controller ReloadDeck({})", reload->deck);
    }
    if (const auto* swap = std::get_if<app_command::SwapDecks>(&command)) {
        return fmt::format("controller SwapDecks({},{})", swap->a, swap->b);
    }
    if (const auto* toggle = std::get_if<app_command::ToggleRemainingTime>(&command)) {
        return fmt::format("ToggleRemainingTime({})", toggle->deck);
    }
    return fmt::format("app command {}", command.index());
}

std::string describe(const MediatorMessage& message)
{
    if (const auto* number = std::get_if<mediator_message::Numeric>(&message)) {
        return fmt::format("Numeric({},{},{})", number->key, number->deck, number->value);
    }
    if (const auto* text = std::get_if<mediator_message::String>(&message)) {
        return fmt::format("String({},{},{})", text->key, text->deck, text->text);
    }
    return fmt::format("mediator message {}", message.index());
}

std::string describe(const feed::BrvEvent& event)
{
    namespace rc = feed::brv_event::routing_command;
    const auto* command = std::get_if<feed::brv_event::Command>(&event);
    if (command == nullptr) {
        return fmt::format("routing event {}", event.index());
    }
    if (const auto* source = std::get_if<rc::AssignSource>(&command->command)) {
        return fmt::format("routing AssignSource({},{:x})", source->deck, source->source_id);
    }
    if (const auto* mixer = std::get_if<rc::AssignMixerSource>(&command->command)) {
        return fmt::format("routing AssignMixerSource({:x})", mixer->source_id);
    }
    if (const auto* choose = std::get_if<rc::ChooseSourceDeck>(&command->command)) {
        return fmt::format("routing ChooseSourceDeck({},{})", choose->deck, choose->source_deck);
    }
    if (const auto* mixer_deck = std::get_if<rc::AssignMixerDeck>(&command->command)) {
        return fmt::format("routing AssignMixerDeck({})", mixer_deck->mixer_deck);
    }
    return fmt::format("routing command {}", command->command.index());
}

std::string describe(const NetCommand& command)
{
    if (const auto* udp = service_command_alternative<brv::FeedGroupCommand, brv::SendUdp>(command)) {
        return fmt::format("udp {}:{} {}", udp->host, udp->port, hex(udp->payload));
    }
    return fmt::format("net command {}", command.index());
}

// The deck command datagram the Control window's backend sends for (command, value) to `source_deck`.
std::string deck_command_udp(const char* host, const char* command, int value, std::uint8_t source_deck)
{
    auto datagram = brv::deck_command_datagram(command, value, source_deck);
    EXPECT_TRUE(datagram);
    return fmt::format("udp {}:{} {}", host, brv::kDeckCommandPort, datagram ? hex(*datagram) : "");
}

// A window's waveform manager that writes its zooms into a shared effect log.
class ZoomRecorder final : public controller::WaveformManager
{
  public:
    ZoomRecorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(&log) {}

    Result<void> load_waveform_file(std::size_t, const std::string&) override { return {}; }
    Result<void> reload_deck_waveform(std::size_t) override { return {}; }
    void load_beatgrid(std::size_t) override {}
    void set_loop_region(std::size_t, controller::LoopRegion) override {}
    std::string deck_track_key(std::size_t) const override { return {}; }
    void zoom_by(std::size_t deck, double factor) override
    {
        log_->push_back(fmt::format("{} zoom_by({},{})", name_, deck, factor));
    }
    void zoom_in(std::size_t deck) override { log_->push_back(fmt::format("{} zoom_in({})", name_, deck)); }
    void zoom_out(std::size_t deck) override { log_->push_back(fmt::format("{} zoom_out({})", name_, deck)); }
    void reset_zoom(std::size_t deck) override
    {
        log_->push_back(fmt::format("{} reset_zoom({})", name_, deck));
    }
    void set_static_mode(bool on) override
    {
        log_->push_back(fmt::format("{} set_static_mode({})", name_, on));
    }
    std::optional<QImage> render_overview_image(std::size_t, int, int) override { return std::nullopt; }

  private:
    std::string name_;
    std::vector<std::string>* log_;
};

// The MIDI thread's learn commands, written into the effect log.
class LearnRecorder final : public midi::MidiDevices
{
  public:
    explicit LearnRecorder(std::vector<std::string>& log) : log_(&log) {}

    void start(midi::MidiInput) override {}
    void set_output_device(const std::string&) override {}
    void set_input_device(const std::string&) override {}
    void close_devices() override {}
    void set_clock_enabled(bool) override {}
    void set_timecode_enabled(bool) override {}
    void start_learning(MediatorMessage action) override
    {
        log_->push_back("midi learn " + describe(action));
    }
    void stop_learning() override { log_->push_back("midi stop learning"); }
    void stop() override {}
    std::shared_ptr<midi::MidiOutSink> output_sink() override { return nullptr; }

  private:
    std::vector<std::string>* log_;
};

// One audio device, "Loop (Alsa)", for the settings window's device pick.
class OneAudioDevice final : public controller::SettingsDevices
{
  public:
    std::vector<std::string> audio_devices() override { return {"Loop (Alsa)"}; }
    std::shared_ptr<const devices::DeviceCaps> audio_device(const std::string& label) override
    {
        if (label != "Loop (Alsa)") {
            return nullptr;
        }
        return std::make_shared<devices::DeviceCaps>(devices::DeviceCaps{{44100, 48000}, {256}, 4});
    }
    std::optional<std::vector<std::string>> midi_input_ports() override { return std::vector<std::string>{}; }
    std::optional<std::vector<std::string>> midi_output_ports() override
    {
        return std::vector<std::string>{};
    }
};

// Raises a root signal of the named window as its QML would.
template <class... Args> void emit_root(WindowSet& set, const char* window, const char* signal, Args... args)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(set.find(window)->window(), signal, args...))
        << window << " " << signal;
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

    // The program's context with recording stand-ins for everything the window modules send to.
    WindowsTest()
    {
        auto decks = std::make_shared<controller::DeckHandlerContext>();
        decks->windows = &directory_;
        decks->live = live_;
        decks->controller = &controller_;
        decks->display_refresh = &display_refresh_;
        decks->mediator = &mediator_;
        decks->main_waveforms = &main_waves_;
        for (std::size_t i = 0; i < deck_waves_.size(); ++i) {
            deck_waves_[i] = std::make_unique<ZoomRecorder>(fmt::format("deck {} waves", i), log_);
            decks->deck_window_waveforms[i] = deck_waves_[i].get();
        }
        decks->retarget_cue_editor = [this](bool linked, std::size_t deck, const std::string& title,
                                            const std::string& artist, const std::string& key) {
            log_.push_back(
                fmt::format("retarget cue editor({},{},{},{},{})", linked, deck, title, artist, key));
        };
        decks->routing = &routing_;
        decks->net = &net_;
        decks->settings = {settings_mutex_, settings_record_, settings_path()};

        auto project = std::make_shared<project::ProjectTaskContext>();
        project->metadata = std::make_shared<project::ProjectMetadata>();
        project->metadata->set_name_listener(
            [this](const std::string& name) { log_.push_back("project name " + name); });
        project->dialogs = dialogs_;
        project->cue_list = std::make_shared<project::SharedCueList>();
        project->cue_list->manager.add_cue("Intro", 1.0, 2.0);
        project->workbook = scratch_.path() / "project.ods";

        program_.live = live_;
        program_.net = &net_;
        program_.mediator = &mediator_;
        program_.decks = decks;
        program_.project = project;
        program_.project_files = std::make_shared<project::FileTaskRunner>(
            [](std::function<void()>) -> Result<void> { return make_error("no file work here"); });
        program_.midi = std::make_shared<LearnRecorder>(log_);
        program_.settings.with_settings = [this](const std::function<void(Settings&)>& f) {
            std::lock_guard lock(*settings_mutex_);
            f(*settings_record_);
        };
        program_.settings.settings_path = settings_path();
        program_.settings.restart = [this](const Settings&) { log_.push_back("settings restart"); };
        program_.settings.devices = std::make_shared<OneAudioDevice>();
    }

    void SetUp() override { qml_warnings().clear(); }

    void TearDown() override
    {
        destroy();
        EXPECT_TRUE(qml_warnings().empty()) << qml_warnings().front();
    }

    WindowsDeps deps()
    {
        WindowsDeps d;
        d.modules = app::program_window_modules(program_);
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
        // As start-up does once the windows exist: the handlers reach them through the directory.
        directory_.attach(std::make_unique<controller::WindowSetDirectory>(set()));
        (void)effects();
    }

    void create() { create(deps()); }

    void destroy()
    {
        directory_.detach();
        windows_.reset();
    }

    WindowSet& set() { return windows_->set(); }

    std::filesystem::path settings_path() const { return scratch_.path() / "settings.json"; }

    // Every effect since the previous call, in a fixed order: the frames' handler calls, then what the
    // window modules' handlers sent to the controller, the display refresh, the mediator, the routing and
    // the network, then the waveforms', the cue editor's, MIDI's, the project's and settings.json's.
    std::vector<std::string> effects()
    {
        std::vector<std::string> out(handlers_->calls.begin() + std::ptrdiff_t(handler_mark_),
                                     handlers_->calls.end());
        handler_mark_ = handlers_->calls.size();
        for (const AppCommand& c : controller_.take()) {
            out.push_back(describe(c));
        }
        for (const AppCommand& c : display_refresh_.take()) {
            out.push_back("display refresh " + describe(c));
        }
        for (const MediatorMessage& m : mediator_.take()) {
            out.push_back("mediator " + describe(m));
        }
        for (const feed::BrvEvent& e : routing_.take()) {
            out.push_back(describe(e));
        }
        for (const NetCommand& c : net_.take()) {
            out.push_back("net " + describe(c));
        }
        out.insert(out.end(), log_.begin(), log_.end());
        log_.clear();
        for (const auto& shown : dialogs_->shown) {
            out.push_back("dialog " + shown.kind);
        }
        dialogs_->shown.clear();
        if (std::filesystem::remove(settings_path())) {
            out.push_back("settings.json written");
        }
        return out;
    }

    // The main window's backend object, as its QML root holds it.
    MainWindowBackend& main_backend()
    {
        auto* backend = qvariant_cast<MainWindowBackend*>(set().main->host().root_property("backend"));
        EXPECT_NE(backend, nullptr);
        return *backend;
    }

    // A deck window's panel actions, as its QML reaches them.
    static ui::DeckPanelActions& deck_actions(DeckWindow& deck)
    {
        auto* actions = qvariant_cast<ui::DeckPanelActions*>(
            deck.host().context()->contextProperty(QStringLiteral("deck_actions")));
        EXPECT_NE(actions, nullptr);
        return *actions;
    }

    static DeckWindowBackend& deck_backend(DeckWindow& deck)
    {
        auto* backend = qvariant_cast<DeckWindowBackend*>(deck.root_property("backend"));
        EXPECT_NE(backend, nullptr);
        return *backend;
    }

    static SettingsWindow& settings_window(WindowSet& s)
    {
        auto* window = dynamic_cast<SettingsWindow*>(s.find("settings"));
        EXPECT_NE(window, nullptr);
        return *window;
    }

    static SettingsWindowBackend& settings_backend(WindowSet& s)
    {
        auto* backend = qvariant_cast<SettingsWindowBackend*>(
            settings_window(s).host().context()->contextProperty(QStringLiteral("settings_backend")));
        EXPECT_NE(backend, nullptr);
        return *backend;
    }

    static ControlWindowBackend& control_backend(WindowSet& s)
    {
        ProgramWindow* control = s.find("control");
        EXPECT_NE(control, nullptr);
        auto* backend = qvariant_cast<ControlWindowBackend*>(control->root_property("backend"));
        EXPECT_NE(backend, nullptr);
        return *backend;
    }

    // A tool's standard output when it ran to a zero exit within 10 s; empty otherwise.
    static std::string tool_output(const std::vector<std::string>& argv)
    {
        const auto ran = qm::test::run_to_end(argv, std::chrono::seconds(10));
        return ran && ran->exit_code == 0 ? ran->output : std::string();
    }

    // openbox on the test's own X server, once it has announced itself on the root window.
    std::optional<qm::test::ChildProcess> start_openbox()
    {
        auto wm = qm::test::ChildProcess::start({"openbox", "--sm-disable"}, scratch_.path() / "openbox.log");
        if (!wm) {
            ADD_FAILURE() << "cannot start openbox";
            return std::nullopt;
        }
        if (!QTest::qWaitFor(
                [] {
                    return tool_output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                           std::string::npos;
                },
                10000)) {
            ADD_FAILURE() << qm::test::read_text(scratch_.path() / "openbox.log");
            return std::nullopt;
        }
        return wm;
    }

    // Runs a pointer or key action (xdotool) while this thread goes on turning the event loop, as the
    // window must answer a press while the button is still down.
    void act(const std::vector<std::string>& argv)
    {
        auto child = qm::test::ChildProcess::start(argv, scratch_.path() / "xdotool.log");
        ASSERT_TRUE(child);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return child->wait_exit(std::chrono::milliseconds(0)).has_value(); }, 10000));
    }

    // Whether the window manager has put `state` (an atom such as _NET_WM_STATE_ABOVE) on the window.
    static bool has_wm_state(const std::string& window_id, const char* state)
    {
        return tool_output({"xprop", "-id", window_id, "_NET_WM_STATE"}).find(state) != std::string::npos;
    }

    qm::test::TempDir scratch_;
    std::shared_ptr<RecordingWindowHandlers> handlers_ = std::make_shared<RecordingWindowHandlers>();
    std::size_t handler_mark_ = 0;
    std::vector<std::string> log_;
    std::shared_ptr<feed::LiveDeckState> live_ = std::make_shared<feed::LiveDeckState>();
    controller::AttachableWindows directory_;
    qm::testing::RecordingAppSender controller_;
    qm::testing::RecordingAppSender display_refresh_;
    qm::testing::RecordingMediatorSender mediator_;
    qm::testing::RecordingSender<feed::BrvEvent> routing_;
    qm::testing::RecordingNetSender net_;
    ZoomRecorder main_waves_{"main waves", log_};
    std::array<std::unique_ptr<ZoomRecorder>, kDeckWindowCount> deck_waves_;
    std::shared_ptr<std::mutex> settings_mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<Settings> settings_record_ = std::make_shared<Settings>();
    std::shared_ptr<qm::test::ScriptedFileDialogs> dialogs_ =
        std::make_shared<qm::test::ScriptedFileDialogs>();
    controller::ProgramContext program_;
    std::unique_ptr<Windows> windows_;
    int live_deck_ = 0;
    QDateTime now_ = QDateTime(QDate(2026, 3, 14), QTime(2, 30));
};

TEST_F(WindowsTest, CreatesEveryWindowOnceAndHidden)
{
    const qsizetype before = QGuiApplication::topLevelWindows().size();
    create();
    std::vector<QWindow*> ours{set().main->host().window()};
    for (ProgramWindow* w : set().all_but_main()) {
        ours.push_back(w->window());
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
    ASSERT_NE(set().find("control"), nullptr);
    ASSERT_NE(set().find("settings"), nullptr);
    EXPECT_EQ(set().find("settings")->root_property("app_version").toString(), QStringLiteral("4.0.10"));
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
    deck.resize(800, 160); // the panel from 500 px on
    QObject* panel = deck.host().find(QStringLiteral("deck_panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("deck_number").toInt(), 3);
    deck.app_bridge().deck(2)->set_title(QStringLiteral("Own copy"));
    set().main->app_bridge().deck(2)->set_title(QStringLiteral("Main copy"));
    EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Own copy"));
    EXPECT_EQ(panel->property("time_text").toString(), QStringLiteral("00:00:00:00"));
    // Every window uses the dark scheme, the deck windows too.
    EXPECT_TRUE(deck.host().style_palette().dark());
    EXPECT_TRUE(set().chat->host().style_palette().dark());
}

// The pop-out: the deck's view at its preferred size inside the 8 px margins, narrow (the readout)
// below 500 px and the panel from 500 on, each taking the deck's values at once; a second pop-out
// raises the shown window and keeps its size.
TEST_F(WindowsTest, PopOutOpensAtTheViewsPreferredSizeAndSwitchesViewAt500)
{
    create();
    DeckWindow& deck = *set().decks[0];
    set().main->app_bridge().deck(0)->set_title(QStringLiteral("Night Drive"));
    set().main->deck_actions().pop_out_deck(1);
    ASSERT_TRUE(deck.is_visible());
    QObject* root = deck.window();
    const QSize preferred(qRound(root->property("preferred_view_width").toDouble()),
                          qRound(root->property("preferred_view_height").toDouble()));
    ASSERT_GT(preferred.width(), 0);
    // Never below the window's 300 x 150 minimum.
    EXPECT_EQ(deck.size(), (preferred + QSize(16, 16)).expandedTo(QSize(300, 150)));
    deck.resize(640, 200);
    set().main->deck_actions().pop_out_deck(1);
    EXPECT_EQ(deck.size(), QSize(640, 200));

    struct Case
    {
        int width;
        const char* shown;
        const char* hidden;
    };
    for (const Case& c : {Case{499, "track_readout", "deck_panel"}, Case{500, "deck_panel", "track_readout"},
                          Case{499, "track_readout", "deck_panel"}}) {
        SCOPED_TRACE(c.width);
        deck.resize(c.width, 220);
        QObject* view = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (view = deck.host().find(QString::fromLatin1(c.shown))) != nullptr; }, 2000));
        EXPECT_EQ(deck.host().find(QString::fromLatin1(c.hidden)), nullptr);
        EXPECT_EQ(view->property("title").toString(), QStringLiteral("Night Drive"));
    }
}

TEST(DeckWindowResize, EdgeCodes)
{
    const std::pair<int, std::optional<Qt::Edges>> cases[] = {
        {0, Qt::LeftEdge},
        {1, Qt::RightEdge},
        {2, Qt::TopEdge},
        {3, Qt::BottomEdge},
        {4, Qt::TopEdge | Qt::LeftEdge},
        {5, Qt::TopEdge | Qt::RightEdge},
        {6, Qt::BottomEdge | Qt::LeftEdge},
        {7, Qt::BottomEdge | Qt::RightEdge},
        {8, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [code, edges] : cases) {
        EXPECT_EQ(deck_window_resize_edges(code), edges) << code;
    }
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
    ui::AppBridge& monitor = monitor_window(set())->app_bridge();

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
        SCOPED_TRACE(::testing::Message() << "deck_count " << c.stored_count << " two decks " << c.two_decks);
        EXPECT_EQ(deck_count_for(c.stored_count), c.deck_count);
        WindowsDeps d = deps();
        d.initial.deck_count = c.stored_count;
        d.initial.two_decks_mode = c.two_decks;
        create(std::move(d));
        std::vector<ui::AppBridge*> bridges{&set().main->app_bridge(), &monitor_window(set())->app_bridge(),
                                            &set().midi_mapping->app_bridge(),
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
        destroy();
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
    // Viewer decks 2 and 3 fed by two gateways, for the Control window's commands.
    feed::DeckRouting routing;
    routing.decks[1] = {0x0A000007, 2};
    routing.decks[2] = {0x0A000008, 3};
    live_->publish_routing(routing);
    create();
    const QString t = QStringLiteral("Track");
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
         [this](WindowSet&) { main_backend().toggle_setlist(); },
         {"rebuild_setlist_rows()"}},
        {"monitor send_mediator_number",
         [](WindowSet& s) { monitor_window(s)->app_bridge().send_mediator_number(0, 2); },
         {"send_mediator_number(0,2)"}},
        {"monitor zoom",
         [](WindowSet& s) { monitor_window(s)->callbacks.zoom.raise(0); },
         {"zoom_monitor_waveforms(0)"}},
        {"monitor static waveforms",
         [](WindowSet& s) { monitor_window(s)->callbacks.toggle_static_waveforms.raise(); },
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
        // The settings window's backend object.
        {"settings apply",
         [](WindowSet& s) { settings_backend(s).apply_settings(); },
         {"settings restart", "settings.json written"}},
        // The update check, the room code and the links have no handler yet: accepted, nothing happens.
        {"settings update",
         [](WindowSet& s) {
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
             settings_backend(s).audio_device_selected(QStringLiteral("Loop (Alsa)"));
             EXPECT_EQ(settings_window(s).root_property("sample_rates").toStringList(),
                       (QStringList{QStringLiteral("44100"), QStringLiteral("48000")}));
             EXPECT_EQ(settings_window(s).root_property("audio_channel_count").toInt(), 4);
         },
         {}},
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
        {"cue list script",
         [](WindowSet& s) {
             QMetaObject::invokeMethod(s.find("cue list")->window(), "edit_cue_script",
                                       Q_ARG(QString, "Intro"), Q_ARG(int, 7), Q_ARG(QString, "Drop"));
         },
         {"show_script_editor(7,Drop,Intro,700,500," + std::string(kCueScriptTemplate) + ")"}},
        {"editor snap",
         [](WindowSet& s) {
             QObject* root = s.find("cue editor")->window();
             ASSERT_TRUE(
                 QMetaObject::invokeMethod(root, "snap_drag_time", Q_ARG(double, 1.5), Q_ARG(bool, true)));
             EXPECT_EQ(root->property("snapped_time").toDouble(), 3.0);
         },
         {"cue_editor_snap_time(1.5,true)"}},
        {"editor drag finished",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "cue_drag_finished", Q_ARG(int, 3), Q_ARG(double, 12.5));
         },
         {"cue_editor_finish_drag(3,12.5)"}},
        {"editor rename",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "rename_cue", Q_ARG(QString, "Song"), Q_ARG(int, 3),
                       Q_ARG(QString, "Intro"), Q_ARG(double, 41));
         },
         {"cue_editor_rename_cue(Song,3,Intro,41)"}},
        {"editor time",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "set_cue_time_text", Q_ARG(QString, "Song"), Q_ARG(int, 3),
                       Q_ARG(QString, "00:00:01:00"), Q_ARG(double, 41));
         },
         {"cue_editor_set_cue_time_text(Song,3,00:00:01:00,41)"}},
        {"editor beat",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "set_cue_beat", Q_ARG(QString, "Song"), Q_ARG(int, 3),
                       Q_ARG(QString, "2.25"), Q_ARG(double, 41));
         },
         {"cue_editor_set_cue_beat(Song,3,2.25,41)"}},
        {"editor sync",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "set_cue_beat_sync", Q_ARG(QString, "Song"), Q_ARG(int, 3),
                       Q_ARG(bool, false), Q_ARG(double, 41));
         },
         {"cue_editor_set_cue_beat_sync(Song,3,false,41)"}},
        {"editor delete",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "delete_cue", Q_ARG(QString, "Song"), Q_ARG(int, 3),
                       Q_ARG(double, 41));
         },
         {"cue_editor_delete_cue(Song,3,41)"}},
        {"editor add",
         [](WindowSet& s) { emit_root(s, "cue editor", "add_cue_at", Q_ARG(double, 30.5)); },
         {"cue_editor_add_cue(30.5)"}},
        {"editor centre",
         [](WindowSet& s) { emit_root(s, "cue editor", "center_on_cue", Q_ARG(int, 3)); },
         {"cue_editor_centre_on_cue(3)"}},
        {"editor script opens as the cue list's does",
         [](WindowSet& s) {
             emit_root(s, "cue editor", "edit_cue_script", Q_ARG(QString, "Intro"), Q_ARG(int, 3),
                       Q_ARG(QString, "Drop"));
         },
         {"show_script_editor(3,Drop,Intro,700,500," + std::string(kCueScriptTemplate) + ")"}},
        {"editor link",
         [](WindowSet& s) { emit_root(s, "cue editor", "link_deck_selected", Q_ARG(int, 2)); },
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
        // The Control window's backend: one datagram to the gateway of the deck's source.
        {"control",
         [](WindowSet& s) {
             EXPECT_TRUE(QMetaObject::invokeMethod(&control_backend(s), "deck_command",
                                                   Q_ARG(QString, "hotcue"), Q_ARG(int, 2), Q_ARG(int, 5)));
         },
         {"net " + deck_command_udp("10.0.0.7", "hotcue", 5, 2)}},
        {"control window's panel",
         [](WindowSet& s) {
             QObject* panel = s.find("control")->host().find(QStringLiteral("DeckControlPanel"));
             ASSERT_NE(panel, nullptr);
             EXPECT_TRUE(QMetaObject::invokeMethod(panel, "deck_command", Q_ARG(QString, "cue"),
                                                   Q_ARG(int, 3), Q_ARG(int, 0)));
         },
         {"net " + deck_command_udp("10.0.0.8", "cue", 0, 3)}},
        {"control to a deck without a source",
         [](WindowSet& s) {
             EXPECT_TRUE(QMetaObject::invokeMethod(&control_backend(s), "deck_command",
                                                   Q_ARG(QString, "play"), Q_ARG(int, 4), Q_ARG(int, 0)));
         },
         {}},
    };
    // Each deck window's panel actions forward nine actions to the main window's and zoom the window's
    // own waveform.
    for (int i = 0; i < kDeckWindowCount; ++i) {
        const auto deck = [i](WindowSet& s) -> ui::DeckPanelActions& {
            return deck_actions(*s.decks[std::size_t(i)]);
        };
        const std::string n = std::to_string(i);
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
                            s.decks[4]->hide();
                            deck(s).pop_out_deck(5);
                            EXPECT_TRUE(s.decks[4]->is_visible());
                        },
                        {}});
        rows.push_back({"deck forward open_deck_in_cue_editor",
                        [deck](WindowSet& s) { deck(s).open_deck_in_cue_editor(5); },
                        {"retarget cue editor(true,4,,,)"}});
        rows.push_back({"deck zoom ignores the deck carried",
                        [deck](WindowSet& s) { deck(s).zoom_deck(5, 1); },
                        {"deck " + n + " waves zoom_in(" + n + ")"}});
        rows.push_back({"deck scroll zoom ignores the deck carried",
                        [deck](WindowSet& s) { deck(s).scroll_zoom_deck(5, 0.5); },
                        {"deck " + n + " waves zoom_by(" + n + ",0.5)"}});
    }
    for (const WiringRow& row : rows) {
        SCOPED_TRACE(row.what);
        row.raise(set());
        settle();
        EXPECT_EQ(effects(), row.expected);
    }
}

TEST_F(WindowsTest, ForwardersDoNothingOnceTheMainWindowIsGone)
{
    create();
    deck_actions(*set().decks[1]).reload_deck(2);
    ASSERT_EQ(effects(), std::vector<std::string>{"controller ReloadDeck(2)"});
    set().main.reset();
    for (auto& deck : set().decks) {
        ui::DeckPanelActions& actions = deck_actions(*deck);
        actions.reload_deck(2);
        actions.send_mediator_number(0, 1);
        actions.pop_out_deck(2);
        actions.open_deck_in_cue_editor(2);
    }
    EXPECT_EQ(effects(), std::vector<std::string>{});
    EXPECT_FALSE(set().decks[1]->is_visible());
    // A handler never keeps its window alive: a gone window's handler has no effect either.
    set().chat.reset();
    deck_actions(*set().decks[0]).zoom_deck(1, 1);
    EXPECT_EQ(effects(), std::vector<std::string>{"deck 0 waves zoom_in(0)"});
}

TEST_F(WindowsTest, ClosingTheMainWindowEndsTheLoopAndStopsTheTimers)
{
    create();
    monitor_window(set())->show();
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

// The cue list window's signals reach the project's cue list through its backend; Escape hides it
// without the close request's save.
TEST_F(WindowsTest, CueListSignalsEditTheProjectsCues)
{
    create();
    ProgramWindow* window = set().find("cue list");
    ASSERT_NE(window, nullptr);
    QObject* root = window->window();
    project::CueList& cues = program_.project->cue_list->manager;
    cues.add_cue("Intro", 20.0, 40.0); // id 1
    const auto emit_signal = [root](const char* name, auto... args) {
        ASSERT_TRUE(QMetaObject::invokeMethod(root, name, args...)) << name;
    };
    // Key 0: no row's record, so the first cue with the id.
    emit_signal("rename_cue", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(QString, "Doors"),
                Q_ARG(double, 0));
    emit_signal("set_cue_time_text", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(QString, "00:01:00:00"),
                Q_ARG(double, 0));
    emit_signal("set_cue_beat", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(QString, "1e2"),
                Q_ARG(double, 0));
    emit_signal("set_cue_beat_sync", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(bool, true),
                Q_ARG(double, 0));
    const std::vector<project::Cue>& intro = *cues.cues_for_track("Intro");
    ASSERT_EQ(intro.size(), 2u);
    EXPECT_EQ(intro[1].id, 0u); // re-sorted behind the cue at 20 s
    EXPECT_EQ(intro[1].label, "Doors");
    EXPECT_DOUBLE_EQ(intro[1].time, 60.0);
    EXPECT_DOUBLE_EQ(intro[1].beatgrid, 100.0);
    EXPECT_TRUE(intro[1].beat_sync);
    emit_signal("delete_cue", Q_ARG(QString, "Intro"), Q_ARG(int, 1), Q_ARG(double, 0));
    EXPECT_EQ(cues.cues_for_track("Intro")->size(), 1u);
    // A negative id names no cue.
    emit_signal("delete_cue", Q_ARG(QString, "Intro"), Q_ARG(int, -1), Q_ARG(double, 0));
    EXPECT_EQ(cues.cues_for_track("Intro")->size(), 1u);

    // Escape hides without saving; Clear empties the list.
    windows_->open("cue list");
    ASSERT_TRUE(window->is_visible());
    window->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QTest::keyClick(window->window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->is_visible(); }, 2000));
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "project.ods"));
    emit_signal("clear_cues");
    EXPECT_EQ(cues.cues_for_track("Intro"), nullptr);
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
        {"cue list", set().find("cue list"), {}},
        {"setlist", set().setlist.get(), {"save_setlist_on_close()"}},
        {"settings", set().find("settings"), {"settings.json written"}},
        {"script editor", set().script_editor.get(), {"save_cue_script_from_editor()"}},
        {"cue editor", set().find("cue editor"), {"save_cuelist_to_project(cue editor close)"}},
        {"midi mapping", set().midi_mapping.get(), {"stop_pending_midi_learn()"}},
        {"chat", set().chat.get(), {}},
        {"monitor", monitor_window(set()), {}},
        {"deck 6", set().decks[5].get(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.window->show();
        (void)effects();
        c.window->window()->close();
        EXPECT_EQ(effects(), c.expected);
        EXPECT_FALSE(c.window->is_visible());
        ASSERT_NE(c.window->window(), nullptr); // hidden, never destroyed
    }
    // The cue list's close wrote its cues into project.ods.
    const auto saved = project::load_cuelist_sheet(scratch_.path() / "project.ods");
    ASSERT_NE(saved.cues_for_track("Intro"), nullptr);
    EXPECT_EQ(saved.cues_for_track("Intro")->size(), 1u);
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

// With nothing changing the refresh slows down; a change of what the windows show, counted from
// another thread, brings it back at once, and a refresh that reports changes keeps it fast.
TEST_F(WindowsTest, RefreshSlowsWhenIdleAndWakesOnALiveChange)
{
    auto display = std::make_shared<DisplayChanges>();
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.interval() == kIdleRefreshInterval.count(); }, 3000));
    EXPECT_GE(ticks, kQuietTicksBeforeIdle);

    // Asleep: about four ticks a second.
    const int asleep_from = ticks;
    QTest::qWait(600);
    EXPECT_LE(ticks - asleep_from, 4);

    const int before_wake = ticks;
    std::thread writer([&] {
        busy = true;
        display->note_change();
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
    display->note_change();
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

TEST_F(WindowsTest, SecondOpenOnlyRaisesAndKeepsTheUsersSize)
{
    create();
    main_backend().toggle_chat();
    ChatWindow& chat = *set().chat;
    ASSERT_TRUE(chat.is_visible());
    EXPECT_EQ(chat.size(), QSize(600, 500));
    chat.resize(650, 520);
    main_backend().toggle_chat();
    EXPECT_TRUE(chat.is_visible());
    EXPECT_EQ(chat.size(), QSize(650, 520));

    // The cue list's rows are rebuilt only when the window is actually shown.
    auto* cue_list = dynamic_cast<CueListWindow*>(set().find("cue list"));
    ASSERT_NE(cue_list, nullptr);
    windows_->open("cue list");
    EXPECT_EQ(cue_list->rows().size(), 1);
    program_.project->cue_list->manager.add_cue("Intro", 5.0, 10.0);
    windows_->open("cue list");
    EXPECT_TRUE(cue_list->is_visible());
    EXPECT_EQ(cue_list->rows().size(), 1);
    cue_list->hide();
    windows_->open("cue list");
    EXPECT_EQ(cue_list->rows().size(), 2);
}

// The top bar's window buttons and the "?" show a hidden window and hide a shown one, running what
// the window's close runs; the More menu's entries only open.
TEST_F(WindowsTest, TopBarButtonsToggleTheirWindows)
{
    create();
    struct Case
    {
        const char* name;
        void (MainWindowBackend::*press)();
        ProgramWindow* window;
        std::vector<std::string> on_close; // what the window's close button also does
    };
    const Case cases[] = {
        {"setlist", &MainWindowBackend::toggle_setlist, set().setlist.get(), {"save_setlist_on_close()"}},
        {"cue list", &MainWindowBackend::toggle_cue_list, set().find("cue list"), {}},
        {"monitor", &MainWindowBackend::toggle_monitor, monitor_window(set()), {}},
        {"control", &MainWindowBackend::toggle_control, set().find("control"), {}},
        {"feedback", &MainWindowBackend::toggle_feedback, set().feedback.get(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        (main_backend().*c.press)();
        EXPECT_TRUE(c.window->is_visible());
        (void)effects();
        (main_backend().*c.press)();
        EXPECT_FALSE(c.window->is_visible());
        EXPECT_EQ(effects(), c.on_close);
        (main_backend().*c.press)();
        EXPECT_TRUE(c.window->is_visible());
        c.window->hide();
    }
    // The cue list's hide wrote its cues into project.ods, as its close does.
    const auto saved = project::load_cuelist_sheet(scratch_.path() / "project.ods");
    ASSERT_NE(saved.cues_for_track("Intro"), nullptr);

    // A More menu entry opens or raises only.
    main_backend().toggle_actions();
    main_backend().toggle_actions();
    EXPECT_TRUE(set().actions->is_visible());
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
        const char* name;
        ProgramWindow* window;
        QSize size;
    };
    const QSize kept(333, 222);
    const Case cases[] = {
        {"chat", set().chat.get(), {600, 500}},
        {"actions", set().actions.get(), {500, 350}},
        {"control", set().find("control"), {600, 300}},
        {"cue list", set().find("cue list"), {600, 400}},
        {"setlist", set().setlist.get(), {600, 400}},
        {"feedback", set().feedback.get(), {400, 350}},
        {"cue", set().find("cue"), {400, 400}},
        {"timecode overlay", set().timecode_overlay.get(), {700, 200}},
        {"timecode B", set().timecode_b.get(), kept},
        {"midi mapping", set().midi_mapping.get(), kept},
        {"monitor", monitor_window(set()), {1280, 720}},
        {"cue editor", set().find("cue editor"), kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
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
    if (const char* expected = std::getenv("QM_EXPECT_SCREEN")) {
        ASSERT_EQ(fmt::format("{}x{}", screen->geometry().width(), screen->geometry().height()), expected);
    }
    const QRect area = screen->availableGeometry();
    struct Case
    {
        const char* name;
        ProgramWindow* window;
        std::function<void()> open;
    };
    const auto opener = [this](const char* name) { return [this, name] { windows_->open(name); }; };
    const Case cases[] = {
        {"chat", set().chat.get(), opener("chat")},
        {"actions", set().actions.get(), opener("actions")},
        {"control", set().find("control"), opener("control")},
        {"cue list", set().find("cue list"), opener("cue list")},
        {"setlist", set().setlist.get(), opener("setlist")},
        {"feedback", set().feedback.get(), opener("feedback")},
        {"cue", set().find("cue"), opener("cue")},
        {"timecode overlay", set().timecode_overlay.get(), opener("timecode overlay")},
        {"timecode B", set().timecode_b.get(), opener("timecode B")},
        {"midi mapping", set().midi_mapping.get(), opener("midi mapping")},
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
            if (start) {
                w->setPosition(*start);
            }
            c.open();
            ASSERT_TRUE(c.window->is_visible());
            QCoreApplication::processEvents();
            const QRect frame = w->frameGeometry();
            if (frame.width() <= area.width()) {
                EXPECT_GE(frame.left(), area.left());
                EXPECT_LE(frame.left() + frame.width(), area.left() + area.width());
            } else {
                EXPECT_EQ(frame.left(), area.left());
            }
            if (frame.height() <= area.height()) {
                EXPECT_GE(frame.top(), area.top());
                EXPECT_LE(frame.top() + frame.height(), area.top() + area.height());
            } else {
                EXPECT_EQ(frame.top(), area.top());
            }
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
    EXPECT_EQ(ui::position_on_screen({3000, 500, 600, 400}, {1920, 32, 1280, 688}), QPoint(2600, 320));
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
    set().main->app_bridge().deck(2)->set_title(QStringLiteral("Song"));
    main_backend().open_cue_editor();
    EXPECT_EQ(effects(), std::vector<std::string>{"retarget cue editor(true,2,Song,,)"});
    ProgramWindow& editor = *set().find("cue editor");
    EXPECT_TRUE(editor.is_visible());
    editor.window()->close();
    EXPECT_FALSE(editor.is_visible());
    (void)effects();

    for (int none : {0, 7}) {
        live_deck_ = none;
        main_backend().open_cue_editor();
        EXPECT_EQ(effects(), std::vector<std::string>{});
        EXPECT_TRUE(set().find("cue editor")->is_visible());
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

// The cue window as the program makes it: frameless and on top; the controller's next cue and fired
// cue reach what it shows; a left press starts a drag, a right release (not a right press) hides it.
TEST_F(WindowsTest, CueWindowShowsTheControllersCuesAndAnswersTheMouse)
{
    create();
    windows_->open("cue");
    ProgramWindow& cue = *set().find("cue");
    ASSERT_TRUE(cue.is_visible());
    EXPECT_EQ(cue.size(), QSize(400, 400));
    const Qt::WindowFlags flags = cue.window()->flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));

    controller::ControllerContext context;
    context.windows = &directory_;
    context.live = live_;
    controller::handle_app_command(context, app_command::NextCue{"Drop", 3, false});
    EXPECT_EQ(cue.app_bridge().cue_window_text(), "Drop");
    EXPECT_EQ(cue.app_bridge().cue_window_value(), 3);
    EXPECT_FALSE(cue.app_bridge().cue_window_in_beats());
    const auto shown = [&cue](const char* name) {
        const QObject* item = cue.window()->findChild<QObject*>(name);
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<none>");
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("countdown_text") == "4 Secs"; }, 2000))
        << shown("countdown_text").toStdString();
    EXPECT_EQ(shown("label_text"), "Drop");
    controller::handle_app_command(context, app_command::CueFired{"Intro"});
    EXPECT_EQ(cue.app_bridge().cue_window_event_text(), "Intro");
    EXPECT_EQ(cue.app_bridge().cue_window_event_count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("label_text") == "Intro"; }, 2000))
        << shown("label_text").toStdString();

    // Pointer events reach a window once the window system has exposed it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cue.window()));
    QSignalSpy drags(cue.window(), SIGNAL(start_window_drag()));
    const QPoint inside(200, 200);
    QTest::mousePress(cue.window(), Qt::LeftButton, {}, inside);
    QTest::mouseRelease(cue.window(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(drags.count(), 1);
    EXPECT_TRUE(cue.is_visible());
    QTest::mousePress(cue.window(), Qt::RightButton, {}, inside);
    EXPECT_TRUE(cue.is_visible());
    QTest::mouseRelease(cue.window(), Qt::RightButton, {}, inside);
    EXPECT_FALSE(cue.is_visible());
    EXPECT_EQ(drags.count(), 1);
}

// A pop-out deck window under a real window manager (openbox, started here on the test's own X
// server): frameless and above other windows; a drag on its background moves it by the pointer's
// travel, and a right click hides it. Runs only where the ctest entry asks for a window manager.
TEST_F(WindowsTest, DeckWindowUnderAWindowManagerMovesAndHides)
{
    if (qEnvironmentVariable("QM_WINDOW_MANAGER") != "openbox") {
        GTEST_SKIP() << "needs openbox on a private X server (the openbox ctest entry)";
    }
    auto wm = start_openbox();
    ASSERT_TRUE(wm);

    create();
    DeckWindow& deck = *set().decks[0];
    deck.resize(400, 220);
    deck.window()->setPosition(200, 200);
    deck.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(deck.window()));
    const std::string id = std::to_string(deck.window()->winId());
    EXPECT_TRUE(deck.window()->flags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_ABOVE"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_NE(tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).find("= 0, 0, 0, 0"), std::string::npos)
        << tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});

    // A press on the background (inside the content box, beside the readout's texts), a travel of
    // (120, 70), a release.
    QTest::qWait(200);
    const QPoint before = deck.window()->position();
    const QPoint travel(120, 70);
    const auto text = [](int v) { return std::to_string(v); };
    act({"xdotool",
         "mousemove",
         "--window",
         id,
         "12",
         "100",
         "mousedown",
         "1",
         "sleep",
         "0.3",
         "mousemove_relative",
         "--",
         text(travel.x() / 2),
         text(travel.y() / 2),
         "sleep",
         "0.2",
         "mousemove_relative",
         "--",
         text(travel.x() / 2),
         text(travel.y() / 2),
         "sleep",
         "0.3",
         "mouseup",
         "1"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (deck.window()->position() - before - travel).manhattanLength() <= 4; }, 5000))
        << "moved from (" << before.x() << ", " << before.y() << ") to (" << deck.window()->position().x()
        << ", " << deck.window()->position().y() << ")";

    // A right click on the background hides it.
    act({"xdotool", "mousemove", "--window", id, "12", "100", "click", "3"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !deck.is_visible(); }, 5000));
    wm->stop();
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
    set().timecode_overlay->callbacks.start_drag.raise();
    backend.resize_requested(3);
    backend.resize_requested(8);
    backend.resize_to(100, 80);
    EXPECT_EQ(deck.size(), QSize(300, 150));
    backend.resize_to(640, 200.4);
    EXPECT_EQ(deck.size(), QSize(640, 200));
    backend.hide_window();
    EXPECT_FALSE(deck.is_visible());

    // The deck window's QML calls the same actions on its root's backend.
    deck.show();
    const auto run_qml = [&deck](const char* script) {
        QQmlExpression expression(deck.host().context(), deck.window(), QString::fromLatin1(script));
        expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    };
    run_qml("backend.resize_to(120, 500)");
    EXPECT_EQ(deck.size(), QSize(300, 500));
    run_qml("backend.start_drag()");
    run_qml("backend.resize_requested(7)");
    run_qml("backend.hide_window()");
    EXPECT_FALSE(deck.is_visible());

    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    monitor.window()->setPosition(100, 100);
    const QPoint at = monitor.window()->position();
    monitor.callbacks.move_window.raise(15, -5);
    EXPECT_EQ(monitor.window()->position(), at + QPoint(15, -5));
    // The flag follows the window system's answer, which comes with the event loop; an X server without
    // a window manager never gives one.
    const auto reported_full_screen = [&] {
        return monitor.reported_window_states().testFlag(Qt::WindowFullScreen);
    };
    monitor.callbacks.toggle_fullscreen.raise();
    static_cast<void>(QTest::qWaitFor(reported_full_screen, 1000));
    EXPECT_EQ(monitor.fullscreen(), reported_full_screen());
    EXPECT_EQ(monitor.fullscreen(), QGuiApplication::platformName() == QStringLiteral("offscreen"));
    monitor.callbacks.toggle_fullscreen.raise();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.fullscreen(); }, 1000));
    monitor.callbacks.toggle_maximized.raise();
    EXPECT_TRUE(monitor.is_maximized());
    monitor.callbacks.toggle_maximized.raise();
    EXPECT_FALSE(monitor.is_maximized());
    monitor.callbacks.toggle_static_waveforms.raise();
    EXPECT_TRUE(monitor.static_waveforms());
    monitor.callbacks.toggle_static_waveforms.raise();
    EXPECT_FALSE(monitor.static_waveforms());
    EXPECT_EQ(handlers_->calls, (std::vector<std::string>{"set_monitor_static_waveforms(true)",
                                                          "set_monitor_static_waveforms(false)"}));
    monitor.callbacks.close_monitor.raise();
    EXPECT_FALSE(monitor.is_visible());

    ProgramWindow& cue = *set().find("cue");
    cue.show();
    ASSERT_TRUE(QMetaObject::invokeMethod(cue.window(), "hide_window"));
    EXPECT_FALSE(cue.is_visible());
    set().feedback->show();
    set().feedback->callbacks.hide_window.raise();
    EXPECT_FALSE(set().feedback->is_visible());
}

// The Monitor's QML root signals reach the program's handlers through its callbacks: the zoom strip's
// step, the static mode, the drag, full screen and Escape, the right-press menu and its "Close".
TEST_F(WindowsTest, MonitorRootSignalsReachTheProgram)
{
    create();
    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    EXPECT_EQ(monitor.size(), QSize(1280, 720));
    QQuickWindow* root = monitor.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    handlers_->calls.clear();

    ASSERT_TRUE(QMetaObject::invokeMethod(root, "zoom", Q_ARG(double, -1.0)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "zoom", Q_ARG(double, 0.0)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "toggle_static_waveforms"));
    EXPECT_TRUE(monitor.static_waveforms());
    EXPECT_EQ(handlers_->calls,
              (std::vector<std::string>{"zoom_monitor_waveforms(-1)", "zoom_monitor_waveforms(0)",
                                        "set_monitor_static_waveforms(true)"}));

    root->setPosition(100, 100);
    const QPoint at = root->position();
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "move_window", Q_ARG(double, 10.0), Q_ARG(double, -4.0)));
    EXPECT_EQ(root->position(), at + QPoint(10, -4));

    // Full screen from the menu's signal; Escape leaves it, and does nothing once it is left.
    // Full screen from the menu's signal; Escape leaves it, and does nothing once it is left. The flag is
    // written when the window system answers; without a window manager it gives no answer.
    const bool answers = QGuiApplication::platformName() == QStringLiteral("offscreen");
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "toggle_fullscreen"));
    EXPECT_TRUE(monitor.is_full_screen());
    EXPECT_EQ(QTest::qWaitFor([&] { return monitor.fullscreen(); }, answers ? 5000 : 300), answers);
    root->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    QTest::keyClick(root, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.fullscreen(); }, 5000));
    EXPECT_EQ(monitor.is_full_screen(), !answers) << "Escape acts only on the flag";
    QTest::keyClick(root, Qt::Key_Escape);
    EXPECT_FALSE(monitor.fullscreen());

    // A right press opens the menu through the window's popup service; its "Close" hides the window.
    QObject* content = monitor.host().find(QStringLiteral("MonitorContent"));
    ASSERT_NE(content, nullptr);
    QTest::mousePress(root, Qt::RightButton, {}, QPoint(300, 200));
    QTest::mouseRelease(root, Qt::RightButton, {}, QPoint(300, 200));
    const int menu_id = content->property("menu_popup").toInt();
    ASSERT_NE(menu_id, 0);
    QQuickItem* menu = monitor.host().popups().item(menu_id);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->position(), QPointF(300, 200));
    QTest::mouseClick(root, Qt::LeftButton, {}, QPoint(300 + 4 + 40, 200 + 4 + 15));
    EXPECT_FALSE(monitor.is_visible());
    EXPECT_EQ(monitor.host().popups().open_count(), 0);
    // Shown again: the default size, the flags as they were.
    windows_->open("monitor");
    EXPECT_EQ(monitor.size(), QSize(1280, 720));
    EXPECT_TRUE(monitor.static_waveforms());
    EXPECT_FALSE(monitor.fullscreen());
}

// Full screen and maximised wait for the window system's answer: the flag the menu ticks is written only
// when the reported state is the one asked for, and a maximise the window system refuses is logged. The
// test stands in for the window system: it takes the requests and answers them itself, or never.
TEST_F(WindowsTest, MonitorStateHandlersFollowTheWindowSystemsAnswer)
{
    create();
    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    std::vector<std::pair<Qt::WindowState, bool>> asked;
    monitor.ask_window_system = [&](Qt::WindowState state, bool on) { asked.emplace_back(state, on); };
    test::LogCapture log({spdlog::default_logger()});
    const std::string refused = "error Failed to change window maximization";

    struct Case
    {
        const char* name;
        Qt::WindowState state;
        std::optional<Qt::WindowStates> answer; // none: the window system never answers
        bool fullscreen;                        // the flag afterwards
        std::size_t refusals;                   // maximise refusals logged
    };
    const std::vector<Case> cases = {
        {"full screen granted", Qt::WindowFullScreen, Qt::WindowFullScreen, true, 0},
        {"full screen refused", Qt::WindowFullScreen, Qt::WindowNoState, false, 0},
        {"full screen unanswered", Qt::WindowFullScreen, std::nullopt, false, 0},
        {"maximised granted", Qt::WindowMaximized, Qt::WindowMaximized, false, 0},
        {"maximised refused", Qt::WindowMaximized, Qt::WindowNoState, false, 1},
        {"maximised unanswered", Qt::WindowMaximized, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.set_root_property("fullscreen", false);
        asked.clear();
        const std::size_t before = log.count(refused);
        c.state == Qt::WindowFullScreen ? monitor.callbacks.toggle_fullscreen.raise()
                                        : monitor.callbacks.toggle_maximized.raise();
        EXPECT_EQ(asked, (std::vector<std::pair<Qt::WindowState, bool>>{{c.state, true}}));
        EXPECT_FALSE(monitor.fullscreen()) << "nothing is written before the answer";
        if (c.answer) {
            monitor.window_states_reported(*c.answer);
            EXPECT_EQ(monitor.reported_window_states(), *c.answer);
        }
        EXPECT_EQ(monitor.fullscreen(), c.fullscreen);
        EXPECT_EQ(log.count(refused) - before, c.refusals);
        if (c.answer) {
            // A later report answers nothing more.
            monitor.window_states_reported(Qt::WindowNoState);
            EXPECT_EQ(monitor.fullscreen(), c.fullscreen);
            EXPECT_EQ(log.count(refused) - before, c.refusals);
        } else {
            // A request still unanswered is replaced by the next one.
            c.state == Qt::WindowFullScreen ? monitor.callbacks.toggle_fullscreen.raise()
                                            : monitor.callbacks.toggle_maximized.raise();
            monitor.window_states_reported(c.state);
            EXPECT_EQ(monitor.fullscreen(), c.state == Qt::WindowFullScreen);
            EXPECT_EQ(log.count(refused) - before, 0U);
        }
    }

    // Leaving full screen: a refusal keeps the flag set.
    monitor.set_root_property("fullscreen", true);
    monitor.set_full_screen(true);
    asked.clear();
    monitor.callbacks.toggle_fullscreen.raise();
    EXPECT_EQ(asked, (std::vector<std::pair<Qt::WindowState, bool>>{{Qt::WindowFullScreen, false}}));
    monitor.window_states_reported(Qt::WindowFullScreen);
    EXPECT_TRUE(monitor.fullscreen());
}

// The drag handler moves the Monitor in logical pixels: its ctest entry runs it again at QT_SCALE_FACTOR=2,
// where the window's native position is twice its logical one.
TEST_F(WindowsTest, MonitorDragMovesByLogicalPixels)
{
    create();
    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    monitor.window()->setPosition(100, 50);
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
        EXPECT_DOUBLE_EQ(monitor.window()->devicePixelRatio(), 2.0);
    }
    monitor.callbacks.move_window.raise(10, -5);
    EXPECT_EQ(monitor.window()->position(), QPoint(110, 45));
    monitor.callbacks.move_window.raise(-0.4, 0.6);
    EXPECT_EQ(monitor.window()->position(), QPoint(110, 46));
}

// The Monitor under openbox on a 1920 x 1080 screen: frameless; "Fullscreen" from its menu fills the
// screen and ticks the menu, Escape restores it; "Floating" keeps it above the others; a double click
// maximises it. Runs only where the ctest entry asks for a window manager.
TEST_F(WindowsTest, MonitorWithOpenboxOnAFullHdScreen)
{
    if (qEnvironmentVariable("QM_WINDOW_MANAGER") != "openbox") {
        GTEST_SKIP() << "needs openbox on a private 1920 x 1080 X server (the monitor openbox ctest entry)";
    }
    auto wm = start_openbox();
    ASSERT_TRUE(wm);
    create();
    MonitorWindow& monitor = *monitor_window(set());
    monitor.window()->setPosition(100, 100);
    windows_->open("monitor");
    QQuickWindow* root = monitor.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    const std::string id = std::to_string(root->winId());
    EXPECT_TRUE(root->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NE(tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).find("= 0, 0, 0, 0"), std::string::npos)
        << tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    EXPECT_FALSE(has_wm_state(id, "_NET_WM_STATE_ABOVE"));
    QObject* content = monitor.host().find(QStringLiteral("MonitorContent"));
    ASSERT_NE(content, nullptr);
    QTest::qWait(200);

    // Right click at (300, 300) of the window, then a row of the menu that opens there (rows 32 apart).
    const auto choose = [&](int row) {
        act({"xdotool", "mousemove", "--window", id, "300", "300", "click", "3"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->property("menu_popup").toInt() != 0; }, 5000));
        act({"xdotool", "mousemove", "--window", id, "344", std::to_string(300 + 4 + 32 * row + 15), "click",
             "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->property("menu_popup").toInt() == 0; }, 5000));
    };
    const auto fullscreen_ticked = [&] {
        act({"xdotool", "mousemove", "--window", id, "300", "300", "click", "3"});
        const int menu_id = content->property("menu_popup").toInt();
        QQuickItem* menu = monitor.host().popups().item(menu_id);
        QObject* row =
            menu != nullptr ? menu->findChild<QObject*>(QStringLiteral("fullscreen_row")) : nullptr;
        QObject* tick = row != nullptr ? row->findChild<QObject*>(QStringLiteral("check")) : nullptr;
        const bool ticked = tick != nullptr && tick->property("visible").toBool();
        monitor.host().popups().close(menu_id);
        content->setProperty("menu_popup", 0);
        return ticked;
    };

    test::LogCapture log({spdlog::default_logger()});
    choose(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.size() == QSize(1920, 1080); }, 5000))
        << monitor.size().width() << " x " << monitor.size().height();
    // Written when the window manager reports the new state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.fullscreen(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_FULLSCREEN"); }, 5000));
    EXPECT_TRUE(fullscreen_ticked());
    act({"xdotool", "key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.size() == QSize(1280, 720); }, 5000))
        << monitor.size().width() << " x " << monitor.size().height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.fullscreen(); }, 5000));
    EXPECT_FALSE(fullscreen_ticked());

    choose(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_ABOVE"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_TRUE(monitor.floating());

    act({"xdotool", "mousemove", "--window", id, "600", "400", "click", "--repeat", "2", "--delay", "80",
         "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_MAXIMIZED_VERT"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.is_maximized(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(log.count("error Failed to change window maximization"), 0U);
    wm->stop();
}

} // namespace
} // namespace qm::windows
