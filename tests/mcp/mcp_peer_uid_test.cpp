// A client of another user is closed unanswered: run by real root in netns-run's veth namespace
// (QM_NETNS_VETH=1), the client as uid 65534 through setpriv. Skips without real root.
#include "mcp/mcp_socket_server.hpp"

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace qm::mcp {
namespace {

using namespace std::chrono_literals;

TEST(McpPeerUid, AClientOfAnotherUidIsRefusedUnanswered)
{
    if (::getuid() != 0 || std::getenv("QM_NETNS_PEER_NS") == nullptr) {
        GTEST_SKIP() << "needs real root in netns-run's veth namespace (QM_NETNS_VETH=1)";
    }
    qm::test::LogCapture log{qm::log::logger("mcp")};
    McpSocketServer server(ToolHandles{std::make_shared<project::SharedCueList>(),
                                       std::make_shared<project::SharedSetlist>(), nullptr, nullptr,
                                       nullptr});
    server.set_mcp_mode(kModeSimple);
    ASSERT_TRUE(server.listening());
    // What the client reads after its ping: "closed" when the server ends the connection unanswered.
    const char* client = R"(
import socket
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect(b"\0QuillmarshViewerPro-mcp.sock")
try:
    s.sendall(b'{"id":1,"method":"ping"}\n')
    data = s.recv(100)
except (BrokenPipeError, ConnectionResetError):
    data = b""
print("closed" if data == b"" else "answered " + repr(data))
)";
    for (const auto& [uid, expected] : {std::pair{"65534", "closed"}, std::pair{"0", "answered"}}) {
        auto child = qm::test::ChildProcess::start({"setpriv", std::string("--reuid=") + uid,
                                                    std::string("--regid=") + uid, "--clear-groups",
                                                    "/usr/bin/python3", "-c", client});
        ASSERT_TRUE(child);
        const auto line = child->read_line(10s);
        EXPECT_EQ(child->wait_exit(10s), 0);
        ASSERT_TRUE(line) << uid;
        EXPECT_EQ(line->substr(0, std::string(expected).size()), expected) << *line;
    }
    EXPECT_TRUE(qm::test::eventually(
        [&] { return log.count_starting("warning MCP: refused a connection from uid 65534 ") == 1; }));
}

} // namespace
} // namespace qm::mcp
