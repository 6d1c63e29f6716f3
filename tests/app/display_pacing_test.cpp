// The executable's GUI thread at rest and while decks play: with no feed it renders nothing and wakes
// only a few times a second; with four playing decks it renders no more frames than the display
// refresh's 30 ms tick allows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "feed_e2e/feed_sim_support.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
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

// Voluntary plus involuntary context switches of the process's main (GUI) thread so far.
std::uint64_t gui_thread_switches(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::uint64_t total = 0;
    std::string key;
    std::uint64_t value = 0;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            status >> value;
            total += value;
        }
    }
    return total;
}

struct Window
{
    std::size_t frames = 0;
    double wakeups_per_second = 0.0;
};

// Frames rendered and GUI-thread wake-ups over `span`.
Window measure(const qm::test::ChildProcess& program, std::chrono::milliseconds span)
{
    const std::size_t frames_before = count_of(program.stderr_text(), kFrameLine);
    const std::uint64_t switches_before = gui_thread_switches(program.pid());
    std::this_thread::sleep_for(span);
    Window w;
    w.frames = count_of(program.stderr_text(), kFrameLine) - frames_before;
    w.wakeups_per_second = static_cast<double>(gui_thread_switches(program.pid()) - switches_before) /
                           std::chrono::duration<double>(span).count();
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

} // namespace
} // namespace qm::app
