// What the tests of the program's windows share: the fixture that makes every window over recording
// stand-ins of what the window modules send to, with its effect log, and the helpers that raise a
// window's signals as its QML would.
#pragma once

#include "controller/controller.hpp"
#include "controller/program_handlers.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/scripted_file_dialogs.hpp"
#include "support/ui_engine_suite.hpp"
#include "windows/control/control_window.hpp"
#include "windows/deck/deck_windows.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

#include <QDateTime>
#include <QQmlContext>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::windows::window_tests {

// Sends what is posted and runs it, as one turn of the event loop does.
void settle();

// The deck command datagram the Control window's backend sends for (command, value) to `source_deck`.
std::string deck_command_udp(const char* host, const char* command, int value, std::uint8_t source_deck);

// Raises a root signal of the named window as its QML would.
template <class... Args> void emit_root(WindowSet& set, const char* window, const char* signal, Args... args)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(set.find(window)->window(), signal, args...))
        << window << " " << signal;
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

// Every window made as start-up makes them, from the program's window modules, over recording stand-ins.
class WindowsTest : public qm::test::UiEngineSuite
{
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // The program's context with recording stand-ins for everything the window modules send to.
    WindowsTest();

    void SetUp() override;
    void TearDown() override;

    WindowsDeps deps();
    void create(WindowsDeps d);
    void create() { create(deps()); }
    void destroy();

    WindowSet& set() { return windows_->set(); }

    std::filesystem::path settings_path() const { return scratch_.path() / "settings.json"; }

    // Every effect since the previous call, in a fixed order: the frames' handler calls, then what the
    // window modules' handlers sent to the controller, the display refresh, the mediator, the routing and
    // the network, then the waveforms', the cue editor's, MIDI's, the project's and settings.json's.
    std::vector<std::string> effects();

    // The main window's backend object, as its QML root holds it.
    MainWindowBackend& main_backend();
    // A deck window's panel actions, as its QML reaches them.
    static ui::DeckPanelActions& deck_actions(DeckWindow& deck);
    static DeckWindowBackend& deck_backend(DeckWindow& deck);
    static SettingsWindow& settings_window(WindowSet& s);
    static SettingsWindowBackend& settings_backend(WindowSet& s);
    static ControlWindowBackend& control_backend(WindowSet& s);

    // A tool's standard output when it ran to a zero exit within 10 s; empty otherwise.
    static std::string tool_output(const std::vector<std::string>& argv);
    // openbox on the test's own X server, once it has announced itself on the root window.
    std::optional<qm::test::ChildProcess> start_openbox();
    // Runs a pointer or key action (xdotool) while this thread goes on turning the event loop, as the
    // window must answer a press while the button is still down.
    void act(const std::vector<std::string>& argv);
    // Whether the window manager has put `state` (an atom such as _NET_WM_STATE_ABOVE) on the window.
    static bool has_wm_state(const std::string& window_id, const char* state);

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
    std::shared_ptr<SharedAppState> app_state_ = std::make_shared<SharedAppState>();
    controller::ProgramContext program_;
    std::unique_ptr<Windows> windows_;
    int live_deck_ = 0;
    // 2026-03-14 09:30:42 in Berlin (08:30:42 UTC).
    std::int64_t now_ = 1773477042;
};

} // namespace qm::windows::window_tests
