// The whole program with its settings window on a machine with two sound devices (file PCMs of 2 and 8
// channels in the test's own ALSA configuration): with the simulator's deck 1 live, the user opens
// Settings, picks the 8-channel device on the Audio page, routes LTC A to Ch 3 only and clicks Apply; the
// captured file then carries consecutive timecodes on its third channel and silence on every other.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTest>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "audio/alsa_test_config.hpp"
#include "audio/ltc_decoder.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/app_state.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The feed configuration and the simulator both take this port, and kOscPort is likewise shared by
// the OSC input settings and the oscsend calls, so each pair stays in step through one constant.
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
constexpr const char* kListenIp = "127.0.0.1";
// Serves both as the source of all four decks in the feed configuration and as the mixer source in
// state.json.
constexpr std::uint32_t kSimSource = 0x7f000003; // 127.0.0.3, the simulator's own address
constexpr int kDecks = 4;
constexpr int kLimitMs = 60000;
constexpr double kRate = 48000.0;
constexpr double kFps = 25.0;
// The names as the device selector offers them and settings.json stores them. They differ from the
// PCM names in asound.conf: the log line checked after Apply says "qmeight", not this text.
constexpr const char* kTwo = "QM Two (Alsa)";
constexpr const char* kEight = "QM Eight (Alsa)";
// Counted from zero: it indexes the LTC A cells and the interleaved samples alike. The routing
// mask for this channel is 1 << 2 = 4, the value the later steps compare with.
constexpr std::size_t kLtcChannel = 2; // "Ch 3"

using qm::test::click;
using qm::test::find_item;
using test::read_json;

// Every item under `item` named `name`, left to right.
std::vector<QQuickItem*> find_all(QQuickItem* item, const QString& name)
{
    std::vector<QQuickItem*> found;
    // The lambda receives itself as `self` because a lambda has no name to recurse by. A match
    // does not stop the descent, so items nested inside a match are found too, and `item` itself
    // may be one of the results.
    const auto walk = [&](const auto& self, QQuickItem* at) -> void {
        if (at->objectName() == name) {
            found.push_back(at);
        }
        for (QQuickItem* child : at->childItems()) {
            self(self, child);
        }
    };
    // A null root gives an empty list, so a step that polls before the page exists sees "not there
    // yet" instead of dereferencing null.
    if (item != nullptr) {
        walk(walk, item);
    }
    // x() is relative to an item's parent, so the result is in left-to-right order for items that
    // share a parent. The callers rely on it: index 0 is taken as Ch 1 and index 2 as Ch 3.
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
    return found;
}

// The program's debug lines while it lives (they go on to the handler before it): the text and whether
// it came under the default category, which prints it on stderr without a prefix.
class DebugLines
{
  public:
    // Installing the handler returns the one before it, which is kept for forwarding and for the
    // destructor. There is one `current_`, so only one instance can be alive at a time.
    DebugLines() : previous_(qInstallMessageHandler(&DebugLines::handle)) { current_ = this; }
    ~DebugLines()
    {
        // The former handler goes back first, so that by the time `current_` is cleared new
        // messages no longer come through `handle`.
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    std::vector<std::pair<std::string, bool>> lines;

  private:
    // Qt takes a plain function pointer, so this is static and reaches the object through
    // `current_`.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (current_ != nullptr && type == QtDebugMsg) {
            // A missing category counts as the default one. A line logged under a named category
            // is still recorded, but with false, and so does not equal the pair the stderr step
            // counts.
            const bool plain = context.category == nullptr || std::string_view(context.category) == "default";
            current_->lines.emplace_back(text.toStdString(), plain);
        }
        // Forwards messages of every type, not just the recorded debug lines, so warnings still
        // reach the earlier handler.
        if (current_ != nullptr && current_->previous_ != nullptr) {
            current_->previous_(type, context, text);
        }
    }

    static inline DebugLines* current_ = nullptr;
    QtMessageHandler previous_;
};

// alsa-lib reads the configuration that ALSA_CONFIG_PATH names anew whenever the name changes; the
// variable is put back when the test ends.
class AlsaConfigPath
{
  public:
    explicit AlsaConfigPath(const fs::path& file)
    {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may not outlive a change to the variable.
        if (const char* was = std::getenv("ALSA_CONFIG_PATH")) {
            previous_ = was;
        }
        ::setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
    }
    ~AlsaConfigPath()
    {
        // A variable that was set to an empty string is restored as empty; only one that was
        // absent is unset.
        if (previous_) {
            ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
        } else {
            ::unsetenv("ALSA_CONFIG_PATH");
        }
    }
    AlsaConfigPath(const AlsaConfigPath&) = delete;
    AlsaConfigPath& operator=(const AlsaConfigPath&) = delete;

  private:
    // Empty when the variable did not exist before the test.
    std::optional<std::string> previous_;
};

// All configuration is written before the program is built, because the program is to start from
// it. The steps then drive the running program one after another, and the captured samples are
// judged only once the UI has been destroyed.
TEST(SettingsAudio, EightChannelDeviceChosenAndLtcRoutedToChannel3PlaysThere)
{
    qm::test::TempDir scratch("qm-app-e2e-audio");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
        GTEST_SKIP() << "liblo-tools cannot run here";
    }
    const fs::path capture_two = scratch.path() / "two.raw";
    const fs::path capture_eight = scratch.path() / "eight.raw";
    // The "!" replaces any earlier definition of the default PCM. With type null, sound sent to
    // the default device is discarded, so only the two named devices leave a capture.
    qm::test::write_text(scratch.path() / "asound.conf",
                         "pcm.!default { type null }\n" +
                             audio::test::fixed_channels_file_pcm("qmtwo", capture_two, "QM Two", 2) +
                             audio::test::fixed_channels_file_pcm("qmeight", capture_eight, "QM Eight", 8));
    // Set before the program is created, and declared after `scratch`, so the variable is restored
    // before `scratch` is destroyed.
    const AlsaConfigPath alsa(scratch.path() / "asound.conf");

    // Configured: the 2-channel device, LTC at 25 fps on Ch 1, no metronome; OSC control in.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    const fs::path logs = folder / "logs";
    // A fatal failure inside a helper only returns from that helper; this wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort,
                                                            std::vector<std::uint32_t>(kDecks, kSimSource)));
    Settings settings;
    // The helper is handed `settings`, so the test's own values are assigned after it and the
    // finished object is saved last.
    ASSERT_NO_FATAL_FAILURE(qm::test::enable_osc_input(folder, kListenIp, kOscPort, settings));
    settings.fps = FrameRate::kFrameRate25;
    settings.ltc_enabled = true;
    settings.metronome_enabled = false;
    settings.audio_output_enabled = true;
    settings.audio_settings.device_name = kTwo;
    settings.audio_settings.sample_rate = 48000;
    // 85 ms of device buffer: a loaded test machine must not underrun.
    settings.audio_settings.buffer_size = 2048;
    // One bit per channel, the lowest for Ch 1. Starting at 1 means the later value 4 can only
    // come from clearing one cell and setting another.
    settings.audio_settings.ltc_channel_mask = 1;
    settings.audio_settings.ltc_b_channel_mask = 0;
    settings.audio_settings.metro_channel_mask = 0;
    ASSERT_TRUE(save_settings(settings, settings_file));
    // Loaded before it is changed, so that saving replaces only the mixer source in what was
    // loaded.
    AppStateFile state = load_app_state(folder / "state.json");
    state.mixer_source = kSimSource;
    ASSERT_TRUE(save_app_state(state, folder / "state.json"));

    // Qt requires the graphics API to be chosen before the first QQuickWindow is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator = qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 90,
                                                     scratch.path() / "feed-sim.log", {"--transfers", "off"});
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    // The raw pointer is taken before ownership moves into `rig`. It stays usable for the step
    // lambdas until `rig.seams.ui.reset()` below.
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    const auto settings_window = [&] {
        return test::program_window<windows::SettingsWindow>(*ui, "settings");
    };
    const auto settings_item = [&](const char* name) { return test::settings_item(*ui, name); };
    // The lookup is repeated on each call, because the matrix changes its columns when another
    // device is picked.
    const auto channel_labels = [&] {
        std::vector<std::string> texts;
        for (QQuickItem* label : find_all(settings_item("routing_matrix"), QStringLiteral("channel_label"))) {
            texts.push_back(label->property("text").toString().toStdString());
        }
        return texts;
    };
    const auto ltc_a_cells = [&] {
        return find_all(find_item(settings_item("routing_matrix"), QStringLiteral("ltc_a_row")),
                        QStringLiteral("AudioPagePartB"));
    };
    // Counts log lines from the whole run, so a caller must compare the result with an earlier
    // count rather than with zero.
    const auto reloads = [&] {
        return qm::test::count_of(qm::test::log_text(logs), "Audio manager reloaded successfully");
    };

    DebugLines debug;
    test::ProgramSteps steps;
    std::size_t reloads_before_apply = 0;
    std::chrono::steady_clock::time_point applied;
    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    // A step returning false is polled again, while returning true moves on. One that sets
    // `failure` therefore returns true as well, so that it is not retried. The deck is selected
    // first because /live carries no deck number; if the selection fails, /live is not sent.
    steps.add("deck 1 put on air over OSC (an Apply restarts the OSC input)", [&] {
        if (!qm::test::oscsend(kOscPort, {"/deck/select", "i", "1"}) ||
            !qm::test::oscsend(kOscPort, {"/live", "i", "1"})) {
            steps.failure = "oscsend failed";
        }
        return true;
    });
    test::add_open_settings(steps, *ui, "the Audio tab clicked", "tab_1");
    // Waits while the selector does not exist, but fails at once when it exists without both
    // names. The last condition polls until the configured device and its two labels are shown.
    steps.add("both devices offered, the configured one with Ch 1 and Ch 2", [&] {
        QQuickItem* selector = settings_item("device_selector");
        if (selector == nullptr) {
            return false;
        }
        const QStringList offered = selector->property("options").toStringList();
        if (!offered.contains(QString::fromLatin1(kTwo)) || !offered.contains(QString::fromLatin1(kEight))) {
            steps.failure = "offered: " + offered.join(QStringLiteral(", ")).toStdString();
            return true;
        }
        return selector->property("current_text").toString() == QString::fromLatin1(kTwo) &&
               channel_labels() == std::vector<std::string>{"Ch 1", "Ch 2"};
    });
    steps.add("the 8-channel device picked", [&] {
        QQuickItem* selector = settings_item("device_selector");
        // The row is looked up by name, so the test does not depend on the order in which devices
        // are listed.
        const int row = selector->property("options").toStringList().indexOf(QString::fromLatin1(kEight));
        QMetaObject::invokeMethod(selector, "pick", Q_ARG(QVariant, QVariant(row)));
        return true;
    });
    steps.add("the pick written to stderr", [&] {
        const std::pair<std::string, bool> line{std::string("Audio device changed to ") + kEight, true};
        // The count must be exactly one, with both text and flag equal. This step does not wait:
        // the line has to be there by the first poll after the pick.
        if (std::count(debug.lines.begin(), debug.lines.end(), line) != 1) {
            steps.failure = "the debug line was not written once, unprefixed";
        }
        return true;
    });
    steps.add("the matrix shows Ch 1 to Ch 8", [&] {
        return channel_labels() ==
               std::vector<std::string>{"Ch 1", "Ch 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6", "Ch 7", "Ch 8"};
    });
    // The cells are placed once the matrix has its eight columns and the page has scrolled; a click
    // lands only on a cell where it is drawn, so the places must have settled first.
    std::vector<QRectF> placed;
    steps.add("the LTC A cells laid out in view", [&] {
        QQuickItem* view = settings_item("scroll_view");
        // Scrolls to the end of the page, where max keeps a page shorter than the view at 0. For
        // example, content of 900 in a view of 600 gives 300, while content of 500 would give -100
        // and is held at 0.
        view->setProperty("contentY",
                          std::max(0.0, view->property("contentHeight").toDouble() - view->height()));
        std::vector<QRectF> now;
        for (QQuickItem* cell : ltc_a_cells()) {
            // Scene coordinates include the scroll position, so a page still moving gives
            // different rectangles on the next poll.
            now.push_back(cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())));
        }
        const bool laid_out = now.size() == 8 && std::all_of(now.begin(), now.end(), [](const QRectF& r) {
                                  return r.width() > 0 && r.height() > 0;
                              });
        // Needs two polls in a row with the same eight rectangles. The first one cannot pass,
        // since `placed` is still empty then.
        const bool settled = laid_out && now == placed;
        placed = std::move(now);
        return settled;
    });
    steps.add("LTC A moved from Ch 1 to Ch 3", [&] {
        const auto cells = ltc_a_cells();
        // The first click clears Ch 1 and the second sets Ch 3, taking the mask from 1 to 0 to 4.
        // If the first missed its cell the form would hold 5, and if the second did it would hold
        // 0.
        click(cells.at(0));
        click(cells.at(kLtcChannel));
        const SettingsForm form = settings_window()->form();
        if (form.ltc_channel_mask != 4 || form.device_name != kEight) {
            steps.failure = fmt::format("the form holds mask {} and device \"{}\"", form.ltc_channel_mask,
                                        form.device_name);
        }
        return true;
    });
    steps.add("Apply clicked", [&] {
        // Counted before the click, so that the reload the click causes is above this number even
        // if it is logged at once.
        reloads_before_apply = reloads();
        click(settings_item("apply_button"));
        applied = std::chrono::steady_clock::now();
        return true;
    });
    // Polled, because the file and the log follow the click at their own pace. Unreadable JSON
    // counts as not ready, and a missing key falls back to "" or 0, neither of which matches.
    steps.add("settings.json holds the device and the mask; the output reloaded", [&] {
        const auto json = read_json(settings_file);
        if (json.is_discarded() || !json.contains("audio_settings")) {
            return false;
        }
        const auto& audio = json["audio_settings"];
        return audio.value("device_name", "") == kEight && audio.value("ltc_channel_mask", 0U) == 4U &&
               reloads() > reloads_before_apply &&
               qm::test::log_text(logs).find("Selected audio output device: Ok(\"qmeight\")") !=
                   std::string::npos;
    });
    // Six seconds run from the click, not from the reload, so slightly less is recorded. At 25 fps
    // that is at most about 150 timecodes, twice the 75 demanded below.
    steps.add("LTC plays for six seconds on the new device", [&] {
        return qm::test::log_text(logs).find("LTC A") != std::string::npos &&
               std::chrono::steady_clock::now() - applied > 6s;
    });

    bool timed_out = false;
    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // Destroys the UI before the capture is read; `ui` must not be used after this.
    rig.seams.ui.reset();
    ASSERT_TRUE(test::steps_ran(steps, status, timed_out,
                                qm::test::read_text(scratch.path() / "feed-sim.log") + rig.err.str() +
                                    qm::test::log_text(logs)));

    // Channel 3 of the 8-channel capture decodes to consecutive timecodes; every other channel is silent.
    const auto bytes = qm::test::read_bytes(capture_eight);
    ASSERT_TRUE(bytes);
    // At least one second of sound: 8 channels x 4 bytes x 48000 frames = 1,536,000 bytes.
    ASSERT_GT(bytes->size(), 8 * sizeof(float) * static_cast<std::size_t>(kRate));
    audio::test::LtcDecoderPeer decoder(kRate, kFps, 25);
    decoder.write(audio::test::channel_of(*bytes, kLtcChannel, 8));
    const audio::test::FrameRun run = audio::test::consecutive_run(decoder.frames);
    // A worker held up by a loaded machine skips ahead to the deck's time; a second without a break and
    // three seconds in all show the routing.
    EXPECT_GE(run.longest, 25U) << "decoded " << decoder.frames.size() << " frames; " << run.steps;
    EXPECT_GE(decoder.frames.size(), 3 * 25U) << run.steps;
    // Breaks in the sequence do not fail the test by themselves, so they are printed to keep them
    // visible in a passing run.
    if (run.breaks != 0) {
        std::fprintf(stderr, "LTC steps on Ch 3: %s\n", run.steps.c_str());
    }
    // Includes Ch 1, so LTC that was still sent to the old routing on the new device would be
    // caught here.
    for (std::size_t channel = 0; channel < 8; ++channel) {
        if (channel == kLtcChannel) {
            continue;
        }
        const auto samples = audio::test::channel_of(*bytes, channel, 8);
        // Compared with exact zero: an unrouted channel must hold no signal at all, not merely a
        // quiet one.
        const auto loud = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0F; });
        EXPECT_EQ(loud, samples.end())
            << "channel " << channel + 1 << " carries sound at frame " << (loud - samples.begin());
    }
}

} // namespace
} // namespace qm::app
