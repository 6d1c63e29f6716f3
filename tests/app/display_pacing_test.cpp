// The executable's GUI thread at rest and while decks play: with no feed it renders nothing and wakes
// only a few times a second; with four playing decks it renders no more frames than the display
// refresh's 30 ms tick allows, also on a real X server with the decks' waveforms drawn and every
// upfader moving, and nothing once the feed has stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "feed_e2e/feed_sim_support.hpp"
#include "state/app_state.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/process_stats.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 4;
// Qt's render loops log one line per frame in this category ("Frame rendered ..." or "... frame rendered
// ...").
constexpr const char* kFrameLine = "rame rendered";

using qm::test::count_of;

// The display refresh's period: no window may draw more often.
constexpr auto kRefreshPeriod = 30ms;

// Wake-ups (voluntary context switches) of the process's main (GUI) thread so far.
std::uint64_t gui_thread_switches(pid_t pid)
{
    const auto threads = qm::test::sample_threads(pid);
    const auto main = threads.find(pid);
    return main == threads.end() ? 0 : main->second.wakeups;
}

// The most frame lines of one window in `text`: the basic render loop names the window of each frame
// ("[window 0x...]"); lines that name none count as one window.
std::size_t most_frames_of_one_window(const std::string& text)
{
    std::map<std::string, std::size_t> frames;
    for (std::size_t at = text.find(kFrameLine); at != std::string::npos;
         at = text.find(kFrameLine, at + 1)) {
        const std::size_t newline = text.rfind('\n', at);
        const std::size_t line = newline == std::string::npos ? 0 : newline + 1;
        const std::size_t open = text.find("[window ", line);
        const std::size_t close = open < at ? text.find(']', open) : std::string::npos;
        ++frames[close == std::string::npos ? std::string() : text.substr(open, close - open)];
    }
    std::size_t most = 0;
    for (const auto& [window, count] : frames) {
        most = std::max(most, count);
    }
    return most;
}

// The program's line for each refresh tick (its "qm.refresh.tick" category at debug level).
constexpr const char* kTickLine = "qm.refresh.tick: refresh tick";

// The most frames one window drew between two refresh ticks in `text`: the frames and ticks are lines of
// the UI thread, which both draws (the basic render loop) and ticks, so their order is exact.
std::size_t most_frames_between_ticks(const std::string& text)
{
    std::size_t most = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tick = text.find(kTickLine, from);
        most = std::max(most, most_frames_of_one_window(text.substr(from, tick - from)));
        if (tick == std::string::npos) {
            return most;
        }
        from = tick + 1;
    }
}

struct Window
{
    std::size_t frames = 0;
    std::size_t most_in_one_window = 0;
    std::size_t ticks = 0;
    std::size_t most_between_ticks = 0; // of one window
    double wakeups_per_second = 0.0;
    double cpu_percent = 0.0; // of one core
    std::chrono::milliseconds elapsed{
        0}; // the span the frames were counted over, reading the figures included
};

// Frames rendered, GUI-thread wake-ups and the process's CPU over `span`.
Window measure(const qm::test::ChildProcess& program, std::chrono::milliseconds span)
{
    const auto started = std::chrono::steady_clock::now();
    const std::size_t text_before = program.stderr_text().size();
    const std::uint64_t switches_before = gui_thread_switches(program.pid());
    const double cpu_before = qm::test::process_cpu_seconds(program.pid());
    std::this_thread::sleep_for(span);
    const std::string text = program.stderr_text().substr(text_before);
    Window w;
    w.elapsed = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    w.frames = count_of(text, kFrameLine);
    w.most_in_one_window = most_frames_of_one_window(text);
    w.ticks = count_of(text, kTickLine);
    w.most_between_ticks = most_frames_between_ticks(text);
    const double seconds = std::chrono::duration<double>(span).count();
    w.wakeups_per_second =
        static_cast<double>(gui_thread_switches(program.pid()) - switches_before) / seconds;
    w.cpu_percent = 100.0 * (qm::test::process_cpu_seconds(program.pid()) - cpu_before) / seconds;
    return w;
}

TEST(QuillmarshDisplayPacing, IdleRendersNothingAndPlayingStaysWithinTheRefreshRate)
{
    qm::test::TempDir scratch("qm-app-pacing");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const std::uint32_t sim_source = (127U << 24) | 3U; // kSimSource
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort,
                                                            std::vector<std::uint32_t>(kDecks, sim_source)));
    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path(),
                                              {"QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true"});
    ASSERT_TRUE(program);
    const fs::path logs = folder / "logs";
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << program->stderr_text();

    // At rest: the start-up frames are done within a few seconds, then nothing is drawn.
    std::this_thread::sleep_for(3s);
    const Window idle = measure(*program, 3s);
    EXPECT_EQ(idle.frames, 0u) << qm::test::program_output(scratch.path(), logs);
    // The refresh idles at four ticks a second; a little more for the odd timer of another part.
    EXPECT_LE(idle.wakeups_per_second, 8.0);

    auto simulator = qm::test::ChildProcess::start(
        {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kFeedPort),
         "--source", kSimSource, "--decks", std::to_string(kDecks), "--mode", "steady", "--transfers", "off",
         "--duration", "20"},
        scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Deck 4 loaded", 15s)) << qm::test::log_text(logs);
    std::this_thread::sleep_for(1s);
    const Window playing = measure(*program, 4s);
    // Playing decks draw (the clocks move) but never more often than the 30 ms tick: at most 34 a second.
    EXPECT_GT(playing.frames, 0u) << qm::test::program_output(scratch.path(), logs);
    EXPECT_LE(playing.frames, 4u * 34u);

    // Feed gone: the display settles back to rest.
    simulator->stop();
    std::this_thread::sleep_for(2s);
    const Window after = measure(*program, 3s);
    EXPECT_EQ(after.frames, 0u);
    EXPECT_LE(after.wakeups_per_second, 8.0);
    std::printf("idle: %zu frames, %.1f GUI wake-ups/s; playing: %.1f frames/s, %.1f wake-ups/s; after: %zu "
                "frames, %.1f wake-ups/s\n",
                idle.frames, idle.wakeups_per_second, static_cast<double>(playing.frames) / 4.0,
                playing.wakeups_per_second, after.frames, after.wakeups_per_second);

    EXPECT_EQ(program->stop(10s), 0) << qm::test::program_output(scratch.path(), logs);
}

bool on_xcb()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb" && std::getenv("DISPLAY") != nullptr;
}

// Frames the refresh allows a window in `span`: one between two ticks, for every tick period the span
// reaches into (33.3 ticks a second: 35 in a second, 168 in five).
std::size_t frames_allowed(std::chrono::milliseconds span)
{
    return static_cast<std::size_t>((span + kRefreshPeriod - 1ms) / kRefreshPeriod) + 1;
}

// On Mesa without vsync nothing but the refresh tick holds a window's frames back: the waveforms ease on
// every frame, each frame hands the deck views new pictures, and each control packet moves a level meter.
// Only the main window is shown, so every frame line is one of its frames.
TEST(QuillmarshDisplayPacing, WaveformsAndMovingFadersDrawAtTheRefreshTickOnly)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    qm::test::TempDir scratch("qm-app-pacing-waveforms");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const std::uint32_t sim_source = (127U << 24) | 3U; // kSimSource
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort,
                                                            std::vector<std::uint32_t>(kDecks, sim_source)));
    // The simulator's mixer feeds the decks' level meters.
    AppStateFile state = load_app_state(folder / "state.json");
    state.mixer_source = sim_source;
    ASSERT_TRUE(save_app_state(state, folder / "state.json"));

    std::vector<std::string> env{
        "QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true;qm.refresh.tick.debug=true",
        "QT_QPA_PLATFORM=xcb", std::string("DISPLAY=") + std::getenv("DISPLAY")};
    if (const char* authority = std::getenv("XAUTHORITY")) {
        env.push_back(std::string("XAUTHORITY=") + authority);
    }
    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), scratch.path(), env);
    ASSERT_TRUE(program);
    const fs::path logs = folder / "logs";
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Quillmarsh Viewer running", 30s)) << program->stderr_text();

    auto simulator = qm::test::ChildProcess::start(
        {qm::test::kPython, qm::test::kFeedSim, "--host", kListenIp, "--port", std::to_string(kFeedPort),
         "--source", kSimSource, "--decks", std::to_string(kDecks), "--mode", "sweep", "--duration", "60"},
        scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;
    ASSERT_TRUE(qm::test::wait_for_log(logs, "Deck 4 loaded", 15s)) << qm::test::log_text(logs);
    for (const auto& track : tracks) {
        const fs::path cached = folder / "cache" / (track.key + ".rwf");
        ASSERT_TRUE(qm::test::eventually([&] { return fs::exists(cached); }, 15s, 50ms))
            << "no waveform " << cached << "\n"
            << qm::test::log_text(logs);
    }
    // The waveforms load and the decks draw them.
    std::this_thread::sleep_for(2s);

    // Second by second: no window draws twice between two refresh ticks, however busy its decks are. The
    // ticks are counted, not timed: under load a late tick and the next on time bring two frames close
    // together without either tick drawing twice.
    std::size_t played = 0;
    std::chrono::milliseconds played_over{0};
    std::size_t ticks = 0;
    double wakeups = 0.0;
    double cpu = 0.0;
    constexpr int kSeconds = 5;
    for (int second = 0; second < kSeconds; ++second) {
        const Window one = measure(*program, 1s);
        EXPECT_GT(one.frames, 0u) << "second " << second << ": the playing decks drew nothing";
        EXPECT_GT(one.ticks, 0u) << "second " << second << ": no refresh tick logged";
        EXPECT_LE(one.most_between_ticks, 1u) << "second " << second << ": " << one.most_in_one_window
                                              << " frames of one window in " << one.ticks << " ticks";
        played += one.frames;
        ticks += one.ticks;
        played_over += one.elapsed;
        wakeups += one.wakeups_per_second;
        cpu += one.cpu_percent;
    }
    // Only the main window is shown. The five counts span a little more than five seconds each time (the
    // figures are read inside each span), so the bound is the ticks of the spans counted over.
    EXPECT_LE(played, frames_allowed(played_over));

    // Feed gone: the pictures settle within a few frames, then nothing is drawn. On a loaded machine the
    // X server's software renderer draws those few frames slowly (a few a second), so the quiet is
    // measured from the first second without a frame (looked for up to 8 s).
    simulator->stop();
    std::this_thread::sleep_for(2s);
    int settling = 0;
    while (settling < 8 && measure(*program, 1s).frames > 0) {
        ++settling;
    }
    const Window after = measure(*program, 3s);
    EXPECT_EQ(after.frames, 0u);
    std::printf(
        "waveforms and moving faders: %.1f frames/s in %.1f ticks/s, %.1f GUI wake-ups/s, CPU %.0f %%; "
        "after: %zu frames, %.1f wake-ups/s, quiet from %d s after the stop\n",
        static_cast<double>(played) / kSeconds, static_cast<double>(ticks) / kSeconds, wakeups / kSeconds,
        cpu / kSeconds, after.frames, after.wakeups_per_second, 2 + settling);

    EXPECT_EQ(program->stop(10s), 0) << qm::test::program_output(scratch.path(), logs);
}

} // namespace
} // namespace qm::app
