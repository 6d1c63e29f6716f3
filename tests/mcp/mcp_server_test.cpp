// The MCP server on its abstract socket, in a network namespace of its own: the byte-exact driver,
// bad input that ends only its own connection, the connection cap, the peer's uid, and the mode changes
// of Apply on open connections.
#include "mcp/mcp_socket_server.hpp"

#include "mcp_client.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qm::mcp {
namespace {

using nlohmann::json;
using test::kPing;
using test::McpClient;
using namespace std::chrono_literals;

// Runs McpSocketServer with real clients connected to kSocketName. A test makes a server, which
// starts listening when set_mcp_mode gives it an enabled mode, then talks to it through McpClient
// and checks replies, log lines and the count of open sessions. The server works on its own
// threads, so state that changes after a client acts is polled with eventually. The cue list and
// controller recorder are shared with the server through handles, which lets a test see what a
// session changed.
class McpServerTest : public ::testing::Test
{
  protected:
    std::unique_ptr<McpSocketServer> make_server(McpServerOptions options = {})
    {
        return std::make_unique<McpSocketServer>(handles, nullptr, std::move(options));
    }

    qm::test::LogCapture log{qm::log::logger("mcp")};
    std::shared_ptr<project::SharedCueList> cues = std::make_shared<project::SharedCueList>();
    std::shared_ptr<testing::RecordingAppSender> controller = std::make_shared<testing::RecordingAppSender>();
    ToolHandles handles{cues, std::make_shared<project::SharedSetlist>(), nullptr, nullptr, controller};
};

// No reply counts as 0 tools, so a lost connection shows up as a mismatch with the expected 4 or
// 11 instead of an exception.
std::size_t tool_count(McpClient& client)
{
    const auto reply = client.request(R"({"id":1,"method":"tools/list"})");
    return reply ? json::parse(*reply)["result"]["tools"].size() : 0;
}

TEST_F(McpServerTest, ThePythonDriverGetsEveryReplyByteForByte)
{
    auto server = make_server();
    server->set_mcp_mode(kModeSimple);
    ASSERT_TRUE(server->listening());
    const auto driver = qm::test::source_dir() / "tests/mcp/mcp_driver.py";
    auto child = qm::test::ChildProcess::start({"/usr/bin/python3", driver.string()});
    ASSERT_TRUE(child);
    // Reads to the end before waiting for the exit, so the child cannot block on a full output
    // pipe. Its output is also the failure report, hence the check that it is empty.
    const std::string output = child->read_all(60s);
    EXPECT_EQ(child->wait_exit(10s), 0) << output;
    EXPECT_EQ(output, "");
    // Once no session is open, the lines logged when sessions end can be counted.
    EXPECT_TRUE(qm::test::eventually([&] { return server->open_sessions() == 0; }));
    EXPECT_EQ(log.count("debug MCP session ended: stream did not contain valid UTF-8"), 2U);
}

TEST_F(McpServerTest, MalformedLinesNeverEndTheSession)
{
    auto server = make_server();
    server->set_mcp_mode(kModeSimple);
    McpClient client(kSocketName);
    ASSERT_TRUE(client.connected());
    // Read the parse errors while writing, so neither side's buffer fills.
    std::atomic<int> parse_errors{0};
    // Ends at the ping reply, which belongs to the last line sent, or when the connection gives no
    // more lines.
    std::thread reader([&] {
        while (auto line = client.read_line()) {
            if (*line == kPing) {
                return;
            }
            parse_errors += line->find("-32700") != std::string::npos ? 1 : 0;
        }
    });
    // Each entry fails in its own way, among them a trailing comma, a leading zero, a number too
    // large for a double, a lone surrogate escape and a bare control character.
    const char* malformed[] = {"{",           "}",           "[1,",
                               "nul",         "{\"id\":1,}", "\"unterminated",
                               "{\"id\":01}", "1e99999",     "{\"a\":\"\\ud800\"}",
                               "\x01"};
    std::string batch;
    // The ten texts take turns, so each is sent 1,000 times.
    for (int i = 0; i < 10'000; ++i) {
        batch += malformed[i % std::size(malformed)];
        batch += '\n';
    }
    // The ping goes last on the same connection, so its reply arrives after the 10,000 errors and
    // shows that the session survived them.
    ASSERT_TRUE(client.send(batch + R"({"id":1,"method":"ping"})" + "\n"));
    reader.join();
    EXPECT_EQ(parse_errors.load(), 10'000);
}

TEST_F(McpServerTest, AnOverlongLineEndsOnlyItsOwnConnection)
{
    auto server = make_server();
    server->set_mcp_mode(kModeSimple);
    McpClient other(kSocketName);
    McpClient exact(kSocketName);
    McpClient overlong(kSocketName);
    ASSERT_TRUE(other.connected() && exact.connected() && overlong.connected());
    // 16 shifted left by 20 is 16,777,216 bytes, the number in the log line checked at the end.
    // The newline is not counted: limit - 1 spaces and an "x" are exactly at the limit.
    const std::size_t limit = std::size_t{16} << 20;
    // A 16 MiB line is read whole (and is not JSON); one byte more ends the connection unanswered.
    std::thread exact_sender([&] { exact.send(std::string(limit - 1, ' ') + "x\n"); });
    // No newline is sent, so the server has to give up on the length alone rather than wait for
    // the line to end.
    ASSERT_TRUE(overlong.send(std::string(limit + 1, ' ')));
    EXPECT_TRUE(overlong.closed_by_server());
    const auto parse_error = exact.read_line(10s);
    // Joined before the fatal check, because returning from the test with a joinable thread would
    // terminate the program.
    exact_sender.join();
    ASSERT_TRUE(parse_error);
    EXPECT_NE(parse_error->find("-32700"), std::string::npos);
    EXPECT_EQ(exact.request(R"({"id":1,"method":"ping"})"), kPing);
    EXPECT_EQ(other.request(R"({"id":1,"method":"ping"})"), kPing);
    EXPECT_EQ(log.count("debug MCP session ended: line longer than 16777216 bytes"), 1U);
}

TEST_F(McpServerTest, TheConnectionPastTheCapIsClosedAndTheOthersAnswer)
{
    auto server = make_server();
    server->set_mcp_mode(kModeSimple);
    std::vector<McpClient> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back(kSocketName);
        ASSERT_TRUE(clients.back().connected());
    }
    // A connect succeeds before the server has accepted it, so all 32 must be registered before
    // the extra client can be sure to be the one past the cap.
    ASSERT_TRUE(qm::test::eventually([&] { return server->open_sessions() == 32; }));
    McpClient extra(kSocketName);
    ASSERT_TRUE(extra.connected()); // the kernel accepts; the server closes it
    EXPECT_TRUE(extra.closed_by_server());
    // Every earlier client still gets its answer, so the refusal cost none of them their session.
    for (auto& client : clients) {
        EXPECT_EQ(client.request(R"({"id":1,"method":"ping"})"), kPing);
    }
    EXPECT_EQ(log.count("warning MCP: refused a connection: 32 connections are open"), 1U);
    // A place that frees up is taken again.
    clients.pop_back();
    // The server notices a closed client a little later. Connecting before the count drops to 31
    // could get the new client refused as well.
    ASSERT_TRUE(qm::test::eventually([&] { return server->open_sessions() == 31; }));
    McpClient next(kSocketName);
    EXPECT_EQ(next.request(R"({"id":1,"method":"ping"})"), kPing);
}

TEST_F(McpServerTest, AClientThatNeverReadsBlocksOnlyItsOwnSession)
{
    auto server = make_server();
    server->set_mcp_mode(kModeAdvanced);
    McpClient stuck(kSocketName);
    ASSERT_TRUE(stuck.connected());
    // Replies of about 5 KiB each, never read: the session blocks writing once the socket's buffers fill.
    std::string requests;
    for (int i = 0; i < 2000; ++i) {
        requests += R"({"id":1,"method":"tools/list"})"
                    "\n";
    }
    // Sending needs its own thread: once the session is stuck writing it stops reading, and this
    // send may then block too.
    std::thread sender([&] { stuck.send(requests); });
    McpClient other(kSocketName);
    // The pings go out while the other client's replies pile up, and must be answered by a session
    // of their own.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(other.request(R"({"id":1,"method":"ping"})"), kPing);
    }
    // The stop wakes the blocked write and ends within its bound.
    const auto before = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(server->open_sessions(), 0U);
    // Shutting down the client's own end makes a send that is still blocked return; otherwise the
    // join could hang.
    stuck.close_sending();
    ::shutdown(stuck.fd(), SHUT_RDWR);
    sender.join();
}

TEST_F(McpServerTest, APeerOfAnotherUidIsClosedUnanswered)
{
    McpServerOptions options;
    // Allowing only a uid one above the test's own makes this process the foreign user, so no
    // second account is needed.
    options.allowed_uid = ::getuid() + 1;
    auto server = make_server(options);
    server->set_mcp_mode(kModeSimple);
    McpClient client(kSocketName);
    ASSERT_TRUE(client.connected());
    // The result is ignored because the server may already have closed the connection by the time
    // this is sent.
    client.send(R"({"id":1,"method":"ping"})"
                "\n");
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(qm::test::eventually([&] {
        return log.count_starting("warning MCP: refused a connection from uid " +
                                  std::to_string(::getuid())) == 1;
    }));
    EXPECT_EQ(server->open_sessions(), 0U);
}

TEST_F(McpServerTest, ApplyChangesTheModeOfOpenSessionsAndDisablingClosesThem)
{
    auto server = make_server();
    server->set_mcp_mode(kModeSimple);
    McpClient client(kSocketName);
    EXPECT_EQ(tool_count(client), 4U);
    // Apply pressed again, then Advanced: still one listener, and the open session sees the new mode.
    server->set_mcp_mode(kModeSimple);
    server->set_mcp_mode(kModeAdvanced);
    // The same connection now lists 11 tools instead of 4, so a session follows the current mode
    // rather than the one it was opened under.
    EXPECT_EQ(tool_count(client), 11U);
    const auto init = client.request(R"({"id":1,"method":"initialize"})");
    ASSERT_TRUE(init);
    EXPECT_NE(init->find("(Advanced mode)"), std::string::npos);
    // Three calls with an enabled mode have led to a single start of the listener.
    EXPECT_EQ(log.count("info MCP server listening"), 1U);

    server->set_mcp_mode(kModeDisabled);
    // Checked without polling: the listener must be gone by the time set_mcp_mode returns.
    EXPECT_FALSE(server->listening());
    EXPECT_TRUE(client.closed_by_server());
    McpClient refused(kSocketName);
    EXPECT_FALSE(refused.connected());
    // Connecting to an abstract socket name that nobody listens on fails with this error.
    EXPECT_EQ(refused.connect_error, ECONNREFUSED);
    EXPECT_EQ(log.count("info MCP server stopped"), 1U);

    // Enabled again on the next Apply.
    server->set_mcp_mode(kModeSimple);
    McpClient again(kSocketName);
    EXPECT_EQ(tool_count(again), 4U);
    EXPECT_EQ(log.count("info MCP server listening"), 2U);
}

TEST_F(McpServerTest, ANameInUseIsLoggedAndTheNextApplyTriesAgain)
{
    auto first = make_server();
    auto second = make_server();
    first->set_mcp_mode(kModeSimple);
    // Both servers want the same name. The second fails to bind, but the call returns normally and
    // the failure shows only in the log and in listening().
    second->set_mcp_mode(kModeAdvanced);
    EXPECT_FALSE(second->listening());
    EXPECT_EQ(log.count("error MCP: could not start listener: Address already in use"), 1U);
    // An abstract name is free again once its socket is closed, with no file left to remove.
    first->set_mcp_mode(kModeDisabled);
    // The mode is the same as in the failed attempt, so an unchanged mode must not be skipped
    // while the server is not listening.
    second->set_mcp_mode(kModeAdvanced);
    EXPECT_TRUE(second->listening());
    McpClient client(kSocketName);
    EXPECT_EQ(tool_count(client), 11U);
}

TEST_F(McpServerTest, SessionsEditTheSharedListsAndPostRefreshes)
{
    auto server = make_server();
    server->set_mcp_mode(kModeSimple);
    McpClient client(kSocketName);
    const auto reply = client.request(
        R"({"id":2,"method":"tools/call","params":{"name":"add_cue","arguments":{"track":"T","time":1.5}}})");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find(R"("isError":false)"), std::string::npos);
    {
        // Sessions change the list on other threads, so it is read under the mutex. The enclosing
        // block releases the lock before the next request is sent.
        std::shared_lock lock(cues->mutex);
        ASSERT_NE(cues->manager.cues_for_track("T"), nullptr);
        EXPECT_EQ(cues->manager.cues_for_track("T")->front().time, 1.5);
    }
    // Not polled, so the refreshes must already be posted when the client has its reply.
    EXPECT_EQ(controller->posted().size(), 7U);
    // A controller attached later takes the refreshes from then on.
    auto later = std::make_shared<testing::RecordingAppSender>();
    server->set_controller(later);
    client.request(
        R"({"id":3,"method":"tools/call","params":{"name":"add_setlist_track","arguments":{"track":"T"}}})");
    // The session opened before the switch posts to the new queue, and adding a setlist track
    // leads to exactly one command.
    EXPECT_EQ(later->posted(), std::vector<AppCommand>{app_command::RefreshSetlistWindow{}});
}

} // namespace
} // namespace qm::mcp
