// The windows tests' fixture: the program's context over recording stand-ins, the effect log and the
// helpers that reach a window's backend or drive a window manager.
#include "windows/windows_test_support.hpp"

#include "app/window_modules.hpp"
#include "messages/service_command.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/deck_command.hpp"

#include <QCoreApplication>
#include <QTest>

#include <fmt/format.h>

#include <functional>
#include <utility>

namespace qm::windows::window_tests {
namespace {

// QML warnings of our own windows mean a broken binding; they are collected and checked.
std::vector<std::string>& qml_warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

void collect_qml_warnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg &&
        message.contains(QStringLiteral("qrc:/qm/qml/Quillmarsh/"))) {
        qml_warnings().push_back(message.toStdString());
    }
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

} // namespace

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The deck command datagram the Control window's backend sends for (command, value) to `source_deck`.
std::string deck_command_udp(const char* host, const char* command, int value, std::uint8_t source_deck)
{
    auto datagram = brv::deck_command_datagram(command, value, source_deck);
    EXPECT_TRUE(datagram);
    return fmt::format("udp {}:{} {}", host, brv::kDeckCommandPort, datagram ? hex(*datagram) : "");
}

void WindowsTest::SetUpTestSuite()
{
    qInstallMessageHandler(collect_qml_warnings);
    UiEngineSuite::SetUpTestSuite();
}

void WindowsTest::TearDownTestSuite()
{
    UiEngineSuite::TearDownTestSuite();
    qInstallMessageHandler(nullptr);
}

WindowsTest::WindowsTest()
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
        log_.push_back(fmt::format("retarget cue editor({},{},{},{},{})", linked, deck, title, artist, key));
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
    project->setlist = std::make_shared<project::SharedSetlist>();

    program_.live = live_;
    program_.net = &net_;
    program_.mediator = &mediator_;
    program_.decks = decks;
    program_.project = project;
    program_.setlist = project->setlist;
    program_.project_files = std::make_shared<project::FileTaskRunner>(
        [](std::function<void()>) -> Result<void> { return make_error("no file work here"); });
    program_.provide<midi::MidiDevices>(std::make_shared<LearnRecorder>(log_));
    program_.provide<SharedAppState>(app_state_);
    program_.settings.with_settings = [this](const std::function<void(Settings&)>& f) {
        std::lock_guard lock(*settings_mutex_);
        f(*settings_record_);
    };
    program_.settings.settings_path = settings_path();
    program_.settings.restart = [this](const Settings&) { log_.push_back("settings restart"); };
    program_.settings.devices = std::make_shared<OneAudioDevice>();
}

void WindowsTest::SetUp()
{
    qml_warnings().clear();
}

void WindowsTest::TearDown()
{
    destroy();
    EXPECT_TRUE(qml_warnings().empty()) << qml_warnings().front();
}

WindowsDeps WindowsTest::deps()
{
    WindowsDeps d;
    d.modules = app::program_window_modules(program_);
    d.handlers = handlers_;
    d.live_deck = [this] { return live_deck_; };
    d.now = [this] { return now_; };
    return d;
}

void WindowsTest::create(WindowsDeps d)
{
    auto created = create_windows(engine(), std::move(d));
    ASSERT_TRUE(created) << created.error();
    windows_ = std::move(created.value());
    // As start-up does once the windows exist: the handlers reach them through the directory.
    directory_.attach(std::make_unique<controller::WindowSetDirectory>(set()));
    (void)effects();
}

void WindowsTest::destroy()
{
    directory_.detach();
    windows_.reset();
}

std::vector<std::string> WindowsTest::effects()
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

MainWindowBackend& WindowsTest::main_backend()
{
    auto* backend = qvariant_cast<MainWindowBackend*>(set().main->host().root_property("backend"));
    EXPECT_NE(backend, nullptr);
    return *backend;
}

ui::DeckPanelActions& WindowsTest::deck_actions(DeckWindow& deck)
{
    auto* actions = qvariant_cast<ui::DeckPanelActions*>(
        deck.host().context()->contextProperty(QStringLiteral("deck_actions")));
    EXPECT_NE(actions, nullptr);
    return *actions;
}

DeckWindowBackend& WindowsTest::deck_backend(DeckWindow& deck)
{
    auto* backend = qvariant_cast<DeckWindowBackend*>(deck.root_property("backend"));
    EXPECT_NE(backend, nullptr);
    return *backend;
}

SettingsWindow& WindowsTest::settings_window(WindowSet& s)
{
    auto* window = dynamic_cast<SettingsWindow*>(s.find("settings"));
    EXPECT_NE(window, nullptr);
    return *window;
}

SettingsWindowBackend& WindowsTest::settings_backend(WindowSet& s)
{
    auto* backend = qvariant_cast<SettingsWindowBackend*>(
        settings_window(s).host().context()->contextProperty(QStringLiteral("settings_backend")));
    EXPECT_NE(backend, nullptr);
    return *backend;
}

ControlWindowBackend& WindowsTest::control_backend(WindowSet& s)
{
    ProgramWindow* control = s.find("control");
    EXPECT_NE(control, nullptr);
    auto* backend = qvariant_cast<ControlWindowBackend*>(control->root_property("backend"));
    EXPECT_NE(backend, nullptr);
    return *backend;
}

std::string WindowsTest::tool_output(const std::vector<std::string>& argv)
{
    const auto ran = qm::test::run_to_end(argv, std::chrono::seconds(10));
    return ran && ran->exit_code == 0 ? ran->output : std::string();
}

std::optional<qm::test::ChildProcess> WindowsTest::start_openbox()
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

void WindowsTest::act(const std::vector<std::string>& argv)
{
    auto child = qm::test::ChildProcess::start(argv, scratch_.path() / "xdotool.log");
    ASSERT_TRUE(child);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return child->wait_exit(std::chrono::milliseconds(0)).has_value(); }, 10000));
}

bool WindowsTest::has_wm_state(const std::string& window_id, const char* state)
{
    return tool_output({"xprop", "-id", window_id, "_NET_WM_STATE"}).find(state) != std::string::npos;
}
} // namespace qm::windows::window_tests
