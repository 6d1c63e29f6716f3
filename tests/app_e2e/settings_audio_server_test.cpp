// The whole program playing LTC through ALSA's default device routed to a private PulseAudio server: the
// server is killed while LTC is on air and started again. While the output is dead the log says so and
// has no "sending" line; after Apply in the settings window LTC plays again, decoded from the new
// server's null sink monitor.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "audio/ltc_decoder.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/app_state.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"
#include "support/sanitizers.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::test::ChildProcess;

constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
constexpr const char* kListenIp = "127.0.0.1";
constexpr std::uint32_t kSimSource = 0x7f000003; // 127.0.0.3, the simulator's own address
constexpr int kDecks = 4;
constexpr int kLimitMs = 90000;
constexpr double kRate = 48000.0;
constexpr double kFps = 25.0;
constexpr std::size_t kFrameBytes = 2 * sizeof(float); // parec's stereo float frames

// An environment variable set for the test's lifetime, then put back.
class ScopedEnv
{
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* was = std::getenv(name)) {
            previous_ = was;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

// A private PulseAudio server with one null sink "qm", anonymous clients on its socket under `dir`.
class SoundServer
{
  public:
    explicit SoundServer(fs::path dir) : dir_(std::move(dir)) {}

    fs::path socket() const { return dir_ / "pulse" / "native"; }

    bool start(const std::string& name)
    {
        std::error_code ec;
        fs::remove(socket(), ec); // what a killed server left behind
        fs::remove(dir_ / "pulse" / "pid", ec);
        ChildProcess::Options options;
        options.environment = environment();
        options.output = dir_ / (name + ".out");
        server_ = ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                       "--disable-shm=yes", "-L", "module-null-sink sink_name=qm rate=48000",
                                       "-L", "module-native-protocol-unix auth-anonymous=1"},
                                      options);
        if (!server_) {
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(socket())) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void kill()
    {
        if (server_) {
            server_->signal(SIGKILL);
            (void)server_->wait_exit(10s);
            server_.reset();
        }
    }
    // parec on the sink's monitor, raw stereo float frames into `file`.
    std::optional<ChildProcess> record(const fs::path& file) const
    {
        ChildProcess::Options options;
        options.environment = environment();
        options.output = file;
        options.errors = file.string() + ".err";
        return ChildProcess::start({"parec", "--raw", "-d", "qm.monitor", "--format=float32le",
                                    "--rate=48000", "--channels=2", "--latency-msec=20"},
                                   options);
    }

  private:
    std::vector<std::string> environment() const
    {
        return {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + dir_.string(), "PATH=/usr/bin:/bin"};
    }

    fs::path dir_;
    std::optional<ChildProcess> server_;
};

// The log's text after the first line that holds `marker` (empty when there is none).
std::string log_after(const std::string& log, const std::string& marker)
{
    const auto at = log.find(marker);
    return at == std::string::npos ? std::string() : log.substr(at + marker.size());
}

TEST(SettingsAudioServer, ADeadSoundServerIsNotReportedAsSendingAndApplyPlaysAgain)
{
    qm::test::TempDir scratch("qm-app-e2e-audio-server");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms) ||
        !qm::test::run_to_end({"pulseaudio", "--version"}, 3000ms) ||
        !qm::test::run_to_end({"parec", "--version"}, 3000ms)) {
        GTEST_SKIP() << "liblo-tools, pulseaudio or parec cannot run here";
    }
    SoundServer server(scratch.path());
    ASSERT_TRUE(server.start("first")) << qm::test::read_text(scratch.path() / "first.out");
    qm::test::write_text(scratch.path() / "asound.conf",
                         "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    const ScopedEnv alsa("ALSA_CONFIG_PATH", (scratch.path() / "asound.conf").string());
    const ScopedEnv pulse("PULSE_SERVER", "unix:" + server.socket().string());

    // The default device, LTC at 25 fps on Ch 1, no metronome; OSC control in.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path logs = folder / "logs";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort,
                                                            std::vector<std::uint32_t>(kDecks, kSimSource)));
    Settings settings;
    ASSERT_NO_FATAL_FAILURE(qm::test::enable_osc_input(folder, kListenIp, kOscPort, settings));
    settings.fps = FrameRate::kFrameRate25;
    settings.ltc_enabled = true;
    settings.metronome_enabled = false;
    settings.audio_output_enabled = true;
    settings.audio_settings.device_name.reset();
    settings.audio_settings.sample_rate = 48000;
    // 85 ms of device buffer: a loaded test machine must not underrun.
    settings.audio_settings.buffer_size = 2048;
    settings.audio_settings.ltc_channel_mask = 1;
    settings.audio_settings.ltc_b_channel_mask = 0;
    settings.audio_settings.metro_channel_mask = 0;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));
    AppStateFile state = load_app_state(folder / "state.json");
    state.mixer_source = kSimSource;
    ASSERT_TRUE(save_app_state(state, folder / "state.json"));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 90,
                                                     scratch.path() / "feed-sim.log", {"--transfers", "off"});
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));
    const auto log = [&] { return qm::test::log_text(logs); };
    const std::regex progress(R"(LTC A: sending \d)");
    const auto since = [](std::chrono::steady_clock::time_point at) {
        return std::chrono::steady_clock::now() - at;
    };

    const fs::path capture = scratch.path() / "monitor.raw";
    std::optional<ChildProcess> recorder;
    std::chrono::steady_clock::time_point at;
    std::uintmax_t applied_bytes = 0;
    test::ProgramSteps steps;
    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    steps.add("deck 1 put on air over OSC", [&] {
        if (!qm::test::oscsend(kOscPort, {"/deck/select", "i", "1"}) ||
            !qm::test::oscsend(kOscPort, {"/live", "i", "1"})) {
            steps.failure = "oscsend failed";
        }
        return true;
    });
    steps.add("LTC A sends a progress line", [&] { return std::regex_search(log(), progress); });
    steps.add("the sound server killed", [&] {
        server.kill();
        at = std::chrono::steady_clock::now();
        return true;
    });
    steps.add("the failed device logged and LTC A off", [&] {
        const std::string after = log_after(log(), "The audio output device failed (");
        return after.find("LTC A: sending -> off") != std::string::npos;
    });
    // Longer than the progress interval of 2 s: a dead output would have logged a progress line by now.
    steps.add("three seconds without the server", [&] { return since(at) > 3s; });
    steps.add("the sound server started again, recorded", [&] {
        if (!server.start("second")) {
            steps.failure =
                "the second server did not start: " + qm::test::read_text(scratch.path() / "second.out");
            return true;
        }
        recorder = server.record(capture);
        if (!recorder) {
            steps.failure = "cannot start parec";
        }
        at = std::chrono::steady_clock::now();
        return true;
    });
    steps.add("the recording runs", [&] {
        std::error_code ec;
        return fs::file_size(capture, ec) > 0 && !ec && since(at) > 1s;
    });
    test::add_open_settings(steps, *ui);
    steps.add("Apply clicked", [&] {
        QQuickItem* apply = test::settings_item(*ui, "apply_button");
        QQuickWindow* window = test::settings_window(*ui);
        if (apply == nullptr || window == nullptr || !window->isVisible()) {
            return false;
        }
        std::error_code ec;
        applied_bytes = fs::file_size(capture, ec);
        qm::test::click(apply);
        at = std::chrono::steady_clock::now();
        return true;
    });
    steps.add("LTC plays for four seconds after the Apply", [&] { return since(at) > 4s; });

    bool timed_out = false;
    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    if (recorder) {
        recorder->stop();
    }
    server.kill();
    const std::string text = log();
    ASSERT_TRUE(test::steps_ran(steps, status, timed_out,
                                qm::test::read_text(scratch.path() / "feed-sim.log") + rig.err.str() + text));

    // Between the failure and the Apply: the output said it was off, and never that it was sending.
    const std::string dead = log_after(text, "The audio output device failed (");
    const std::string until_apply = dead.substr(0, dead.find("Audio manager reloaded successfully"));
    EXPECT_FALSE(std::regex_search(until_apply, progress)) << until_apply;
    EXPECT_NE(until_apply.find("LTC A: sending -> off"), std::string::npos) << until_apply;

    // LTC decodes from the new server within two seconds of the Apply (the recording's bytes at the
    // click mark the moment).
    const auto bytes = qm::test::read_bytes(capture);
    ASSERT_TRUE(bytes);
    const auto ltc = audio::test::channel_of(*bytes, 0, 2);
    audio::test::LtcDecoderPeer decoder(kRate, kFps, 25);
    decoder.write(ltc);
    ASSERT_FALSE(decoder.frames.empty()) << "no LTC after the Apply\n" << text;
    const auto apply_frame = static_cast<ltc_off_t>(applied_bytes / kFrameBytes);
    const double after_apply_s = static_cast<double>(decoder.frames.front().start - apply_frame) / kRate;
    std::printf("LTC decoded again %.3f s after the Apply\n", after_apply_s);
    // A sanitizer build on a loaded machine opens the stream and fills its first buffers more slowly.
    EXPECT_LE(after_apply_s, qm::test::kAddressSanitizer ? 4.0 : 2.0);
    const audio::test::FrameRun run = audio::test::consecutive_run(decoder.frames);
    EXPECT_GE(run.longest, 2 * 25U) << "decoded " << decoder.frames.size() << " frames; " << run.steps;
}

} // namespace
} // namespace qm::app
