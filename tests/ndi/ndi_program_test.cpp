// The whole program sending NDI through the test build's libndi.so.6 (found through LD_LIBRARY_PATH), on
// its own X server with Mesa and in its own network namespace, fed by the feed simulator and put on air
// over OSC: frames at the set rate carrying the live timecode, SIGTERM ending the NDI thread within its
// bound, a hung runtime and a hung sound device that cannot hold the exit or the saves, and once the
// waveforms arrive a frame with each deck's waveform and title in its lane (picture to test-output/); then,
// in this process, a frame rate applied in the settings window changing the running output's rate. The fake
// writes what it saw into a folder of the test's (fake_ndi.hpp).
#include "fake_ndi.hpp"

#include "app/app_test_support.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

namespace qm::ndi::test {
namespace {

using namespace std::chrono_literals;
using qm::test::ChildProcess;

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
// A rate a loaded machine's Mesa keeps up with, full UI and all.
// Low enough that the software renderer of a busy test machine draws every frame in time.
constexpr double kRate = 5.0;
// How long releasing the NDI output waits for its thread (the program's join limit).
constexpr std::int64_t kJoinLimitNs = 3'000'000'000;

std::int64_t monotonic_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// One line of the fake's event file.
struct Event
{
    std::int64_t at_ns = 0;
    std::string what;
    std::string rest;
};

// A frame line's numbers.
struct SentFrame
{
    std::int64_t at_ns = 0;
    int xres = 0;
    int yres = 0;
    int rate_n = 0;
    int rate_d = 0;
    int stride = 0;
    std::int64_t timecode = 0;
};

std::vector<Event> read_events(const std::filesystem::path& file)
{
    std::vector<Event> events;
    std::istringstream in(qm::test::read_text(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Event event;
        if (words >> event.at_ns >> event.what) {
            std::getline(words >> std::ws, event.rest);
            events.push_back(std::move(event));
        }
    }
    return events;
}

std::vector<SentFrame> frames_of(const std::vector<Event>& events)
{
    std::vector<SentFrame> frames;
    for (const Event& event : events) {
        if (event.what != "frame") {
            continue;
        }
        SentFrame frame;
        frame.at_ns = event.at_ns;
        std::istringstream(event.rest) >> frame.xres >> frame.yres >> frame.rate_n >> frame.rate_d >>
            frame.stride >> frame.timecode;
        frames.push_back(frame);
    }
    return frames;
}

const Event* find_event(const std::vector<Event>& events, const std::string& what)
{
    const auto it =
        std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.what == what; });
    return it != events.end() ? &*it : nullptr;
}

class NdiProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::on_own_x_server()) {
            GTEST_SKIP() << "draws on its own X server (the xvfb run)";
        }
        const char* fake = std::getenv("QM_FAKE_NDI");
        ASSERT_NE(fake, nullptr) << "QM_FAKE_NDI names the test build's libndi.so.6";
        fake_folder = std::filesystem::path(fake).parent_path();
        if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
            GTEST_SKIP() << "liblo-tools cannot run here";
        }
        if (!qm::test::python_has_msgpack(dir.path())) {
            GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
        }
        config = dir.path() / "QuillmarshViewerPro";
        record = dir.path() / "ndi";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(record);
    }

    void TearDown() override
    {
        feed_sim.reset();
        if (program) {
            program->stop(10s);
        }
    }

    // settings.json with the NDI output enabled at kRate (`full_ui` as given), the feed on the loopback
    // without multicast and OSC control input; four viewer decks on the simulator's four.
    void write_config(bool full_ui)
    {
        qm::Settings s = qm::default_settings();
        s.fps = qm::FrameRate::kFrameRate25;
        s.ndi_enabled = true;
        s.ndi_frame_rate = kRate;
        s.ndi_full_ui = full_ui;
        s.ltc_enabled = false;
        s.audio_output_enabled = false;
        qm::test::write_sim_program_config(config, qm::test::sim_program_settings(s, kFeedPort, kOscInPort),
                                           kGateway);
    }

    // The program on the test's X server with the fake runtime, then the simulator playing four decks.
    void start()
    {
        std::vector<std::string> env = qm::test::own_x_server_env();
        env.push_back("LD_LIBRARY_PATH=" + fake_folder.string());
        env.push_back("QM_FAKE_NDI_RECORD=" + record.string());
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path(), env);
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "4", "--mode", "steady"},
                                       dir.path() / "feed-sim.out");
        ASSERT_TRUE(feed_sim) << "cannot start " << qm::test::kFeedSim;
        ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 60s)) << output();
    }

    void go_on_air()
    {
        ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/deck/select", "i", "1"}));
        ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/live", "i", "1"}));
    }

    std::vector<Event> events() const { return read_events(record / kFakeNdiEvents); }

    // Waits until `done` holds for the frames sent so far (at most `limit`).
    template <typename Done> bool wait_for_frames(Done done, std::chrono::milliseconds limit)
    {
        return qm::test::eventually([&] { return done(frames_of(events())); }, limit, 100ms);
    }

    std::string output() const { return qm::test::program_output(dir.path(), config / "logs"); }

    qm::test::TempDir dir{"qm-ndi-program"};
    std::filesystem::path fake_folder;
    std::filesystem::path config;
    std::filesystem::path record;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
};

TEST_F(NdiProgram, SendsFramesAtTheSetRateWithTheLiveTimecodeAndEndsOnSigterm)
{
    write_config(true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_frames([](const auto& frames) { return !frames.empty(); }, 30s))
        << "no NDI frame reached the runtime\n"
        << output();
    {
        const auto seen = events();
        const Event* created = find_event(seen, "send_create");
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->rest, "Quillmarsh");
    }
    ASSERT_NO_FATAL_FAILURE(go_on_air());
    // The live deck's time runs: frames carry it from the moment the deck is on air.
    std::int64_t live_from_ns = 0;
    ASSERT_TRUE(wait_for_frames(
        [&](const auto& frames) {
            const auto live =
                std::find_if(frames.begin(), frames.end(), [](const SentFrame& f) { return f.timecode > 0; });
            if (live != frames.end()) {
                live_from_ns = live->at_ns;
            }
            return live != frames.end();
        },
        20s))
        << "no frame carried a live timecode\n"
        << output();
    std::this_thread::sleep_for(4500ms);
    auto frames = frames_of(events());
    // The four seconds after the first half second on air.
    std::erase_if(frames, [&](const SentFrame& f) {
        return f.at_ns < live_from_ns + 500'000'000 || f.at_ns > live_from_ns + 4'500'000'000;
    });
    ASSERT_GE(frames.size(), 2u);
    for (const SentFrame& frame : frames) {
        ASSERT_EQ(frame.xres, 1280);
        ASSERT_EQ(frame.yres, 720);
        ASSERT_EQ(frame.rate_n, 5000);
        ASSERT_EQ(frame.rate_d, 1000);
        ASSERT_EQ(frame.stride, 5120);
    }

    // The rate: frames keep coming, paced by the set rate: never faster than it, and under load not
    // slower than a quarter of it; the median gap between 0.5 and 4 periods (a loaded machine delays
    // the odd frame and the schedule then moves). How close the pacing holds on a quiet machine is
    // bench_ndi's BM_FramePacingOnTheRealClock.
    const double span_s = double(frames.back().at_ns - frames.front().at_ns) / 1e9;
    EXPECT_GE(double(frames.size() - 1), 0.25 * kRate * span_s)
        << frames.size() << " frames in " << span_s << " s";
    EXPECT_LE(double(frames.size() - 1), 1.05 * kRate * span_s)
        << frames.size() << " frames in " << span_s << " s";
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        gaps.push_back(frames[i].at_ns - frames[i - 1].at_ns);
    }
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    const double median_ms = double(gaps[gaps.size() / 2]) / 1e6;
    EXPECT_GE(median_ms, 0.5 * 1000.0 / kRate);
    EXPECT_LE(median_ms, 4.0 * 1000.0 / kRate);

    // The timecode: the live deck's time, running with the clock (in 100 ns units) and never back.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ASSERT_GE(frames[i].timecode, frames[i - 1].timecode) << i;
    }
    // Each frame's send instant less its timecode is the delay of the live time it carries (the feed's
    // datagram on its way, the frame's drawing) plus a constant: a delay only ever adds to it, so the
    // least of each half of the frames is that constant. The timecode runs with the clock when the two
    // agree, however late a loaded machine made single frames.
    std::vector<double> lags_s;
    for (const SentFrame& frame : frames) {
        lags_s.push_back(double(frame.at_ns) / 1e9 - double(frame.timecode) / 1e7);
    }
    const auto half = lags_s.begin() + std::ptrdiff_t(lags_s.size() / 2);
    const double first_half_lag_s = *std::min_element(lags_s.begin(), half);
    const double second_half_lag_s = *std::min_element(half, lags_s.end());
    EXPECT_NEAR(second_half_lag_s, first_half_lag_s, 0.2)
        << "timecode span " << double(frames.back().timecode - frames.front().timecode) / 1e7 << " s over "
        << span_s << " s";
    EXPECT_GT(frames.front().timecode, 0);

    // SIGTERM: the thread destroys the sender and the runtime within its join limit, and the program
    // ends cleanly.
    const std::int64_t terminated_ns = monotonic_ns();
    program->signal(SIGTERM);
    const auto code = program->wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end within 30 s of SIGTERM\n" << output();
    EXPECT_EQ(*code, 0) << output();
    program.reset();
    const auto seen = events();
    const Event* sender_gone = find_event(seen, "send_destroy");
    const Event* runtime_gone = find_event(seen, "destroy");
    ASSERT_NE(sender_gone, nullptr) << output();
    ASSERT_NE(runtime_gone, nullptr) << output();
    EXPECT_LE(sender_gone->at_ns, runtime_gone->at_ns);
    EXPECT_LT(runtime_gone->at_ns - terminated_ns, kJoinLimitNs)
        << "the NDI thread ended " << (runtime_gone->at_ns - terminated_ns) / 1'000'000
        << " ms after SIGTERM";
    EXPECT_EQ(qm::test::log_text(config / "logs").find("The NDI output thread did not end"),
              std::string::npos);
    std::cout << frames.size() << " frames in " << span_s << " s, median gap " << median_ms
              << " ms; the NDI runtime destroyed " << (runtime_gone->at_ns - terminated_ns) / 1'000'000
              << " ms after SIGTERM\n";
    // No frame after the runtime was gone.
    const auto all = frames_of(seen);
    ASSERT_FALSE(all.empty());
    EXPECT_LE(all.back().at_ns, runtime_gone->at_ns);
}

// How one lane of a recorded full-UI frame at 1280 x 720 with four lanes looks.
struct LaneLook
{
    double coloured = 0.0; // share of the waveform area's pixels with a clear hue
    int title_pixels = 0;  // light pixels on the title's line
};

LaneLook look_at_lane(const std::vector<std::uint8_t>& rgba, int lane)
{
    const auto at = [&](int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * 1280 + x) * 4; };
    LaneLook look;
    const int top = 180 * lane + 9; // the lane's content, 162 high
    int coloured = 0;
    int counted = 0;
    for (int y = top; y < top + 162; y += 2) {
        for (int x = 8; x < 892; x += 2) {
            const std::uint8_t* p = at(x, y);
            coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60 ? 1 : 0;
            ++counted;
        }
    }
    look.coloured = double(coloured) / double(counted);
    // The title's line, below "Track:" (the box starts 44 below the content's top, lines 17.25 apart).
    for (int y = top + 44 + 18; y < top + 44 + 36; ++y) {
        for (int x = 914; x < 1259; ++x) {
            const std::uint8_t* p = at(x, y);
            look.title_pixels += p[0] > 180 && p[1] > 180 && p[2] > 180 ? 1 : 0;
        }
    }
    return look;
}

TEST_F(NdiProgram, AFrameShowsEachDecksWaveformAndTitleInItsLane)
{
    write_config(true);
    ASSERT_NO_FATAL_FAILURE(start());
    // The waveforms come by request from the simulator; the frame is sampled every tenth frame.
    const auto picture = record / kFakeNdiPicture;
    std::vector<std::uint8_t> frame;
    std::string looks;
    const bool shown = qm::test::eventually(
        [&] {
            auto bytes = qm::test::read_bytes(picture);
            if (!bytes || bytes->size() != std::size_t{1280} * 720 * 4) {
                return false;
            }
            frame = std::move(*bytes);
            looks.clear();
            bool all = true;
            for (int lane = 0; lane < 4; ++lane) {
                const LaneLook look = look_at_lane(frame, lane);
                looks += fmt::format("lane {}: coloured {:.3f}, title pixels {}\n", lane + 1, look.coloured,
                                     look.title_pixels);
                all = all && look.coloured > 0.05 && look.title_pixels > 30;
            }
            return all;
        },
        60s, 500ms);
    if (!frame.empty()) {
        const QImage image(frame.data(), 1280, 720, 1280 * 4, QImage::Format_RGBA8888);
        image.save(QString::fromStdString((qm::test::test_output_dir() / "ndi-program-frame.png").string()));
    }
    EXPECT_TRUE(shown) << looks << output();
    // The frames kept coming at 1280 x 720 while the decks loaded.
    const auto frames = frames_of(events());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().xres, 1280);
    EXPECT_EQ(frames.back().yres, 720);
}

// The rate as the frames of [from, to] show it: their count over their span and the median gap.
struct SeenRate
{
    std::size_t frames = 0;
    double span_s = 0.0;
    double median_ms = 0.0;
};

SeenRate rate_between(const std::vector<SentFrame>& all, std::int64_t from_ns, std::int64_t to_ns)
{
    std::vector<SentFrame> frames;
    std::copy_if(all.begin(), all.end(), std::back_inserter(frames),
                 [&](const SentFrame& f) { return f.at_ns >= from_ns && f.at_ns <= to_ns; });
    SeenRate seen;
    seen.frames = frames.size();
    if (frames.size() < 2) {
        return seen;
    }
    seen.span_s = double(frames.back().at_ns - frames.front().at_ns) / 1e9;
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        gaps.push_back(frames[i].at_ns - frames[i - 1].at_ns);
    }
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    seen.median_ms = double(gaps[gaps.size() / 2]) / 1e6;
    return seen;
}

// The name of each thread of process `pid` that `comm` names, with what it waits in (its wchan).
std::vector<std::string> waits_of(pid_t pid, const std::string& comm)
{
    std::vector<std::string> waits;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
        std::string name = qm::test::read_text(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        if (name == comm) {
            waits.push_back(qm::test::read_text(task.path() / "wchan"));
        }
    }
    return waits;
}

// A hung NDI driver (every send and destroy call blocks) and a sound device whose writes block (a file
// PCM on a FIFO nobody reads, the metronome playing): SIGTERM still ends the program within 3 s with
// status 0, every shutdown save done; the threads that never end are left behind with a log line.
TEST_F(NdiProgram, AHungRuntimeAndAHungSoundDeviceCannotHoldTheExitOrTheSaves)
{
    const auto fifo = dir.path() / "sound.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // Open for reading first, so the device's open for writing finds a reader; never read, and kept
    // open until the program has ended (a closed FIFO would end its writes with SIGPIPE instead).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    qm::test::write_text(dir.path() / "asound.conf",
                         "pcm.!default { type file slave.pcm { type null } file \"" + fifo.string() +
                             "\" format \"raw\" }\n");
    qm::Settings s = qm::default_settings();
    s.ndi_enabled = true;
    s.ndi_frame_rate = kRate;
    s.ltc_enabled = false;
    s.audio_output_enabled = true;
    s.metronome_enabled = true;
    qm::test::write_sim_program_config(config, qm::test::sim_program_settings(s, kFeedPort, kOscInPort),
                                       kGateway);

    std::vector<std::string> env = qm::test::own_x_server_env();
    env.push_back("LD_LIBRARY_PATH=" + fake_folder.string());
    env.push_back("QM_FAKE_NDI_RECORD=" + record.string());
    env.push_back("QM_FAKE_NDI_BLOCK=1");
    env.push_back("ALSA_CONFIG_PATH=" + (dir.path() / "asound.conf").string());
    program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path(), env);
    ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 60s)) << output();
    ASSERT_TRUE(qm::test::eventually([&] { return find_event(events(), "blocked") != nullptr; }, 30s, 100ms))
        << "the NDI thread never called the runtime\n"
        << output();
    ASSERT_TRUE(qm::test::eventually(
        [&] {
            const auto waits = waits_of(program->pid(), "audio-out");
            return !waits.empty() && waits.front().find("pipe") != std::string::npos;
        },
        30s, 100ms))
        << "the sound output never blocked on its FIFO\n"
        << output();
    // Each save writes its file afresh.
    for (const char* file : {"settings.json", "state.json", "midi_mapping.json"}) {
        std::filesystem::remove(config / file);
    }

    const std::int64_t terminated_ns = monotonic_ns();
    program->signal(SIGTERM);
    const auto code = program->wait_exit(30s);
    const double exit_s = double(monotonic_ns() - terminated_ns) / 1e9;
    ::close(reader);
    ASSERT_TRUE(code.has_value()) << "the program did not end within 30 s of SIGTERM\n" << output();
    EXPECT_EQ(*code, 0) << output();
    program.reset();
    std::cout << "exit " << exit_s << " s after SIGTERM with a hung NDI runtime and a hung sound device\n";
    // 3 s is the target (the release's one limit of 2.5 s after the saves); a loaded machine gets room,
    // not the 6 s of two limits one after the other.
    EXPECT_LT(exit_s, 4.5) << output();
    const std::string log = qm::test::log_text(config / "logs");
    EXPECT_NE(log.find("Received signal 15; shutting down"), std::string::npos) << log;
    EXPECT_NE(log.find("did not end within 2500 ms; exiting without it"), std::string::npos) << log;
    EXPECT_EQ(log.find("shutdown saves failed"), std::string::npos) << log;
    EXPECT_TRUE(qm::deserialize_settings(qm::test::read_text(config / "settings.json"))) << log;
    EXPECT_TRUE(std::filesystem::exists(config / "state.json"));
    EXPECT_EQ(qm::test::read_text(config / "midi_mapping.json"), "[]");
}

// In this process, so that its settings window can be used: the NDI page's frame rate typed and
// applied reaches the running output, whose frames then come at the new rate from the same sender.
// Last in this file: the program runs once per process.
TEST_F(NdiProgram, AFrameRateAppliedInTheSettingsWindowChangesTheRunningOutput)
{
    constexpr double kNewRate = 20.0;
    write_config(false);
    ASSERT_EQ(::setenv("QM_FAKE_NDI_RECORD", record.c_str(), 1), 0);
    app::use_opengl_window_rendering();
    auto qt_ui = std::make_unique<app::QtUi>();
    app::QtUi* ui = qt_ui.get();
    app::test::TestSeams rig(dir.path(), app::make_program_services(), std::move(qt_ui));

    app::test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    std::string& failure = steps.failure;
    const auto item = [&](const char* name) { return app::test::settings_item(*ui, name); };
    const auto has_rate = [](int rate_n) {
        return [rate_n](const SentFrame& f) { return f.rate_n == rate_n; };
    };
    std::int64_t applied_ns = 0;
    std::int64_t new_rate_from_ns = 0;

    step("the main window is up", [&] { return app::test::main_window_up(*ui); });
    step("frames come at 5 fps", [&] {
        const auto frames = frames_of(events());
        return frames.size() >= 5 && std::all_of(frames.begin(), frames.end(), has_rate(5000));
    });
    app::test::add_open_settings(steps, *ui);
    // The tab is clicked until its page shows: the first click may come before the window is laid out.
    step("the NDI tab shows the rate", [&] {
        QQuickItem* field = item("ndi_frame_rate_field");
        if (field != nullptr && field->isVisible()) {
            return field->property("text").toString() == "5";
        }
        QQuickWindow* window = app::test::settings_window(*ui);
        QQuickItem* tab = item("tab_4");
        if (window != nullptr && window->isExposed() && tab != nullptr && tab->width() > 0) {
            qm::test::click(tab);
        }
        return false;
    });
    step("20 typed into NDI Frame Rate", [&] {
        const QString shown = qm::test::type_over(item("ndi_frame_rate_field"), "20");
        if (shown != "20") {
            failure = "the field shows " + shown.toStdString();
        }
        return true;
    });
    step("Apply clicked", [&] {
        applied_ns = monotonic_ns();
        qm::test::click(item("apply_button"));
        return true;
    });
    step("a frame at 20 fps", [&] {
        const auto frames = frames_of(events());
        const auto first = std::find_if(frames.begin(), frames.end(), has_rate(20000));
        if (first != frames.end()) {
            new_rate_from_ns = first->at_ns;
        }
        return first != frames.end();
    });
    step("four seconds more", [&] { return monotonic_ns() >= new_rate_from_ns + 4'000'000'000; });

    bool timed_out = false;
    const int status = app::test::run_program_steps(rig.seams, 60s, steps, *ui, timed_out);
    rig.seams.ui.reset();
    ASSERT_TRUE(app::test::steps_ran(steps, status, timed_out, rig.err.str() + output()));

    const auto seen = events();
    const auto frames = frames_of(seen);
    // One sender throughout: the settings went to the output that was running.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Event& e) { return e.what == "send_create"; }),
              1);
    for (const SentFrame& frame : frames) {
        if (frame.at_ns < applied_ns) {
            ASSERT_EQ(frame.rate_n, 5000);
        } else if (frame.at_ns >= new_rate_from_ns) {
            ASSERT_EQ(frame.rate_n, 20000);
            ASSERT_EQ(frame.rate_d, 1000);
            ASSERT_EQ(frame.xres, 1280);
        }
    }
    // The three seconds after the first half second at the new rate: 60 frames, 50 ms apart.
    const SeenRate after =
        rate_between(frames, new_rate_from_ns + 500'000'000, new_rate_from_ns + 3'500'000'000);
    ASSERT_GE(after.frames, 2u);
    EXPECT_GE(double(after.frames - 1), 0.85 * kNewRate * after.span_s)
        << after.frames << " frames in " << after.span_s << " s";
    EXPECT_LE(double(after.frames - 1), 1.05 * kNewRate * after.span_s)
        << after.frames << " frames in " << after.span_s << " s";
    EXPECT_NEAR(after.median_ms, 1000.0 / kNewRate, 10.0);
    EXPECT_EQ(app::test::read_json(config / "settings.json").value("ndi_frame_rate", 0.0), kNewRate);
    std::cout << "after Apply: " << after.frames << " frames in " << after.span_s << " s, median gap "
              << after.median_ms << " ms; the first at the new rate "
              << (new_rate_from_ns - applied_ns) / 1'000'000 << " ms after the click\n";
}

} // namespace
} // namespace qm::ndi::test
