// Four MCP clients adding 250 cues each at the same time to the running program: a thousand distinct
// ids, all in project.ods after SIGTERM, and the main window answering the window manager's pings all
// along (p99 under 50 ms). Only the run on its own X server counts (the plain run skips).
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_socket_server.hpp"
#include "project/cue_sheet.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/gui_ping.hpp"
#include "support/quillmarsh_process.hpp"
#include "support/sanitizers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qm::mcp::test::McpClient;

// Settings are written before the launch, so the child process comes up with the MCP server on and
// audio output off. Client threads then send their requests through the server's socket while a
// pinger samples the window, and both have finished before the process is told to quit. The sheet
// is read back only after waiting for the exit, so it holds what the shutdown saved.
constexpr int kClients = 4;
constexpr int kCuesEach = 250;

TEST(McpLoad, FourClientsAddAThousandCuesWhileTheWindowKeepsAnswering)
{
    if (!qm::test::on_own_x_server()) {
        GTEST_SKIP() << "runs on its own X server (the xvfb run)";
    }
    if (qm::test::kAddressSanitizer) {
        GTEST_SKIP() << "its limits are the plain build's";
    }
    qm::test::TempDir dir("qm-mcp-load");
    const auto root = dir.path();
    const auto config = root / "QuillmarshViewerPro";
    std::filesystem::create_directories(config);
    qm::Settings settings = qm::default_settings();
    settings.ip = "127.0.0.1";
    settings.mcp_mode = 1;
    settings.audio_output_enabled = false;
    ASSERT_TRUE(qm::save_settings(settings, config / "settings.json"));

    auto program =
        qm::test::start_quillmarsh(qm::test::quillmarsh_program(), root, qm::test::own_x_server_env());
    ASSERT_TRUE(program);
    const auto output = [&] { return qm::test::program_output(root, config / "logs"); };
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 60s)) << output();
    // Waited for before the client threads connect, so a server still starting up does not count
    // as failed requests.
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "MCP server listening", 10s)) << output();
    auto pinger = qm::test::GuiPinger::attach(program->pid(), 30s);
    ASSERT_TRUE(pinger) << output();
    std::this_thread::sleep_for(2s); // start-up's last frames are not what this measures

    pinger->start(20ms);
    // One slot for each client, sized before the threads start: a thread writes its own element
    // only, so no lock is needed. The joins below keep the vector alive for as long as the threads
    // use it.
    std::vector<int> failures(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([c, &failures] {
            McpClient client(qm::mcp::kSocketName);
            for (int i = 0; i < kCuesEach; ++i) {
                // Doubled braces are fmt's escape for literal ones. Clients 0 and 2 both write to
                // Track 0, clients 1 and 3 to Track 1, so each time from 0 to 249 is added twice
                // per track: at i = 7, client 2 sends the same track and time as client 0, and
                // both cues must be kept under their own ids.
                const auto reply = client.request(fmt::format(
                    R"({{"id":{},"method":"tools/call","params":{{"name":"add_cue","arguments":{{"track":"Track {}","time":{}}}}}}})",
                    i, c % 2, i));
                // No reply at all counts as a failure, just like a reply without isError false.
                failures[c] += reply && reply->find(R"("isError":false)") != std::string::npos ? 0 : 1;
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    std::this_thread::sleep_for(1s); // the refreshes the edits posted
    pinger->stop();
    const auto pings = pinger->take_samples();
    pinger.reset();
    EXPECT_EQ(failures, std::vector<int>(kClients, 0));

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_exit(60s), 0) << output();
    const auto saved = qm::project::load_cuelist_sheet(config / "project.ods");
    const auto ids = saved.cue_ids();
    EXPECT_EQ(ids.size(), std::size_t(kClients * kCuesEach));
    // The set drops repeated ids, so its size reaches 4 * 250 = 1000 only if no two cues share
    // one.
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), std::size_t(kClients * kCuesEach));

    const auto p99 = qm::test::percentile(pings, 0.99);
    std::cout << fmt::format("GUI ping over {} samples: p50 {} ms, p99 {} ms, longest {} ms\n", pings.size(),
                             qm::test::percentile(pings, 0.5).count(), p99.count(),
                             qm::test::percentile(pings, 1.0).count());
    EXPECT_FALSE(pings.empty());
    EXPECT_LT(p99, 50ms);
}

} // namespace
