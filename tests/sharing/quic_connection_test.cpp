// The QUIC layer against our scripted node and against Debian's ngtcp2 examples: the handshake,
// datagrams each way, a stream out and back, a reset and a close as the node saw them; every refused
// call with its one log line; dropped calls; garbage and floods; idle timeouts and keep-alives; the
// client's Initial as tshark reads it.
#include "sharing/quic/quic_connection.hpp"

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/node/node_suite.hpp"
#include "sharing/sharing_domain.hpp"
#include "support/asio_run.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using nlohmann::json;
using namespace std::chrono_literals;
using test::NodeProcess;
using test::TestPki;

// The default server name for connect(), and the SNI the node is expected to report. The
// certificate a node presents must cover it unless a test wants the refusal.
const std::string kRoomHost = "12345678." + std::string(kSharingDomain);

// Counts up from `first` and wraps past 0xff through the cast: bytes_of(9, 0xa0) is a0 to a8.
// Neighbouring bytes differ, so a shifted, cut or reordered payload fails the comparison.
std::vector<std::uint8_t> bytes_of(std::size_t size, std::uint8_t first)
{
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

// Takes both arguments by value because the coroutine frame has to own them: it can still be
// running after run_co has returned. If `work` throws, `out` stays empty and the exception goes to
// the completion handler.
template <typename T>
asio::awaitable<void> store(asio::awaitable<T> work, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(work));
}

// Runs `work` on `io` until it completes or `limit` passes. The result is empty in both failing
// cases, a timeout and an exception, so callers check this optional before they look at what the
// work itself returned. Work that timed out is not cancelled: it stays in `io` and goes on when a
// later call runs it.
template <typename T>
std::optional<T> run_co(asio::io_context& io, asio::awaitable<T> work, std::chrono::milliseconds limit = 15s)
{
    // Shared with the work, which may outlive a call that gave up on it.
    auto out = std::make_shared<std::optional<T>>();
    // Completion is tracked apart from the value, since work that threw is done without having
    // stored anything. The handler holds its own reference, so it can set the flag after this call
    // has returned.
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io, store(std::move(work), out), [done](std::exception_ptr) { *done = true; });
    test::run_until(
        io, [&] { return *done; }, limit);
    return *done ? std::move(*out) : std::nullopt;
}

// tshark on lo for the length of a test (the test runs in its own network namespace). tshark reports its
// start before its capture sees packets: markers to port 9 go out until the file grows, and are left out
// of what the capture hands back.
class LoopbackCapture
{
  public:
    // The filter is bracketed so that "or udp port 9" is added to all of it, whatever operators it
    // contains. `marker_` binds to a port picked by the system and only sends.
    explicit LoopbackCapture(const std::string& filter)
        : dir_("qm-quic-capture"), marker_(io_, udp::endpoint(udp::v4(), 0))
    {
        tshark_ = test::ChildProcess::start(
            {"tshark", "-i", "lo", "-w", file().string(), "-f", "(" + filter + ") or udp port 9"},
            dir_.path() / "tshark.log");
        // True only once packets are known to reach the file: it has to grow past 1000 bytes, not
        // merely exist. It stays false when tshark did not start, and tests then skip instead of
        // failing.
        started_ = tshark_ && mark(1000);
    }
    bool started() const { return started_; }
    std::filesystem::path file() const { return dir_.path() / "capture.pcapng"; }
    std::string log() const { return test::read_text(dir_.path() / "tshark.log"); }
    // Ends the capture; the packets it holds, one summary line each.
    std::vector<std::string> stop()
    {
        // Skipped on a second call, which only reads the finished file again. The file remains
        // readable after stop() for as long as this object lives, because `dir_` owns the folder.
        if (tshark_) {
            // A marker written after everything before it was: the capture holds it all.
            mark(std::filesystem::file_size(file()));
            // On SIGINT tshark ends its capture and closes the file, so the exit is awaited before
            // the file is read.
            tshark_->signal(SIGINT);
            tshark_->wait_exit(5s);
            tshark_.reset();
        }
        // The display filter drops the markers that the capture filter had to let in, so an empty
        // result means no packet of the test's own was captured.
        const auto run = test::run_to_end({"tshark", "-r", file().string(), "-Y", "not udp.port == 9"}, 20s);
        std::vector<std::string> lines;
        // For "a\nb" the first pass takes "a" and moves to 2; the second finds no newline, takes
        // the rest and sets `start` to the size, which ends the loop. A newline at the very end
        // adds no empty line.
        for (std::size_t start = 0; run && start < run->output.size();) {
            const auto nl = run->output.find('\n', start);
            lines.push_back(run->output.substr(start, nl - start));
            start = nl == std::string::npos ? run->output.size() : nl + 1;
        }
        return lines;
    }

  private:
    // Sends markers until the capture file is larger than `size` (at most 5 s).
    bool mark(std::uintmax_t size)
    {
        const udp::endpoint discard(asio::ip::make_address_v4("127.0.0.1"), 9);
        const char byte = 'm';
        // 200 rounds of 25 ms make the 5 s. Sending is synchronous and the wait is a plain sleep,
        // so `io_` is never run here; it exists only because the socket needs one.
        for (int i = 0; i < 200; ++i) {
            boost::system::error_code ec;
            // A failed send is ignored, as the next round sends another marker and only the file's
            // growth counts.
            marker_.send_to(asio::buffer(&byte, 1), discard, 0, ec);
            std::this_thread::sleep_for(25ms);
            if (std::filesystem::exists(file(), ec) && std::filesystem::file_size(file(), ec) > size) {
                return true;
            }
        }
        return false;
    }

    // `dir_` and `io_` have to stay ahead of `marker_` and `tshark_`: the socket is constructed
    // from `io_`, and members are destroyed in reverse order, so the folder goes last.
    test::TempDir dir_;
    asio::io_context io_;
    udp::socket marker_;
    std::optional<test::ChildProcess> tshark_;
    bool started_ = false;
};

// Gives each test an event loop, a context that trusts the test CA and a log capture. Tests script
// a node with start_node(), reach it through connect(), and compare what the client returned with
// the events the node reported. A test that needs other trust or another deadline builds its own
// QuicCallContext.
class QuicConnectionTest : public test::NodeSuite
{
  protected:
    const TestPki& pki() const { return **pki_; }

    // Aborts when the node does not start, because there is no NodeProcess to return and gtest's
    // fatal assertions cannot be used in a function that returns a value. The failure is recorded
    // first so that the reason is printed.
    NodeProcess start_node(json script, const std::string& cert = "node")
    {
        auto node = NodeProcess::start(std::move(script), pki(), cert);
        if (!node) {
            ADD_FAILURE() << "the test node did not start";
            std::abort();
        }
        return std::move(*node);
    }

    udp::endpoint at(std::uint16_t port) const { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

    // Folds two outcomes into one empty optional: the call did not complete within 20 s, or it
    // completed and was refused. Tests that must tell these apart call run_co themselves.
    std::optional<QuicConnection> connect(udp::endpoint node, const std::string& name = kRoomHost)
    {
        auto result = run_co(io_, connect_skerrowlane_path(context_, node, name), 20s);
        return result ? std::move(*result) : std::nullopt;
    }

    // The lines the layer logged, as "<level> <message>".
    std::vector<std::string> logged() const { return log_.lines(); }

    // Driven only through run_co and test::run_until. Between those calls no handler on it runs,
    // so tests that need time to pass for the client have to run it explicitly.
    asio::io_context io_;
    io::SteadyClock clock_;
    // Reads `pki_` in a member initialiser, so the suite must have set it before the fixture
    // object is constructed.
    MapEnvironment env_{{"SSL_CERT_FILE", (**pki_).file("ca.pem")}};
    QuicCallContext context_{clock_, env_};
    test::LogCapture log_;
};

TEST_F(QuicConnectionTest, DatagramsStreamResetAndCloseReachTheNodeAsSent)
{
    const auto from_node = bytes_of(9, 0xa0);
    auto node = start_node({{"datagrams", {test::to_hex(from_node)}}, {"stream_reply", {{"hex", "2a"}}}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    // A successful connect logs nothing; the same check at the end of the test covers the streams,
    // the reset and the close.
    EXPECT_TRUE(logged().empty()) << ::testing::PrintToString(logged());

    const auto handshake = node.next_event("handshake", 5s);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->at("alpn"), "quillmarsh-quic/1.0");
    EXPECT_EQ(handshake->at("sni"), kRoomHost);
    EXPECT_EQ(conn->remote_address(), at(node.port));
    ASSERT_TRUE(conn->max_datagram_size());
    EXPECT_GE(*conn->max_datagram_size(), 1100u);

    // A datagram each way.
    auto received = run_co(io_, conn->next_datagram());
    ASSERT_TRUE(received);
    // Alternative 0 is a datagram and alternative 1 the reason the connection closed, so the index
    // is checked before std::get.
    ASSERT_EQ(received->index(), 0u);
    EXPECT_EQ(std::get<0>(*received), from_node);
    const auto to_node = bytes_of(9, 0x10);
    // The return value is an optional error: empty means the datagram was accepted for sending,
    // not that it arrived. Arrival is proved by the node's event below.
    EXPECT_EQ(conn->send_datagram(to_node), std::nullopt);
    const auto datagram = node.next_event("datagram", 5s);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->at("hex"), test::to_hex(to_node));

    // 57 bytes out on a stream, one byte back.
    const auto upload = bytes_of(57, 0x30);
    auto stream = run_co(io_, conn->open_bidi_stream());
    // The outer optional says whether the wait completed, the inner result whether a stream was
    // opened. The calls on the stream below are checked in the same two steps.
    ASSERT_TRUE(stream && *stream);
    auto& s = **stream;
    const auto written = run_co(io_, s.write_all(upload));
    ASSERT_TRUE(written && *written) << (written ? written->error() : "no completion");
    // Ends only our sending side; the reply is still read from the same stream afterwards.
    s.finish();
    const auto byte = run_co(io_, s.read_byte(clock_.now() + 5s));
    ASSERT_TRUE(byte && *byte) << (byte ? byte->error() : "no completion");
    EXPECT_EQ(**byte, 0x2a);
    // The node's one byte has been consumed, so this read meets the end of the stream. That is
    // reported as an error text, not as a special byte value.
    const auto after = run_co(io_, s.read_byte(clock_.now() + 5s));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->error(), "end of stream");
    const auto stream_seen = node.next_event("stream", 5s);
    ASSERT_TRUE(stream_seen);
    EXPECT_EQ(stream_seen->at("hex"), test::to_hex(upload));
    EXPECT_EQ(stream_seen->at("id"), s.id());

    // A reset with code 0 on a second stream.
    auto second = run_co(io_, conn->open_bidi_stream());
    ASSERT_TRUE(second && *second);
    const auto part = run_co(io_, (*second)->write_all(bytes_of(5, 1)));
    ASSERT_TRUE(part && *part);
    (*second)->reset(0);
    const auto reset = node.next_event("reset", 5s);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->at("id"), (*second)->id());
    EXPECT_EQ(reset->at("code"), 0);

    // Close 0 "bye": the node sees the application's code and reason; every waiter completes.
    conn->close(0, "bye");
    const auto closed = node.next_event("close", 5s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->at("type"), "application");
    EXPECT_EQ(closed->at("code"), 0);
    // The node reports the reason as hex: 62 79 65 is "bye".
    EXPECT_EQ(closed->at("reason"), "627965");
    // Waiting after the close still completes and gives the stored reason. The kind tells our own
    // close from one made by the node.
    const auto reason = run_co(io_, conn->wait_closed());
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, QuicCloseReason::Kind::closed_here);
    // A closed connection refuses a datagram with an error and no longer has a maximum size, so
    // neither call can be mistaken for success.
    EXPECT_TRUE(conn->send_datagram(to_node).has_value());
    EXPECT_FALSE(conn->max_datagram_size());
    EXPECT_TRUE(logged().empty()) << ::testing::PrintToString(logged());
}

// More streams than the node allows at once: each open waits until the node grants one more.
TEST_F(QuicConnectionTest, StreamsBeyondTheNodesLimitWaitForCredit)
{
    auto node = start_node({{"quiet", true}, {"stream_reply", {{"hex", "01"}}}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    // Each stream is written, finished and read before the next is opened, so the loop gets
    // through only if finished streams are counted back as new credit. An open that never gets
    // credit shows up as the 5 s limit in the first assertion.
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        auto stream = run_co(io_, conn->open_bidi_stream(), 5s);
        ASSERT_TRUE(stream && *stream);
        ASSERT_TRUE(*run_co(io_, (*stream)->write_all(bytes_of(20, 1))));
        (*stream)->finish();
        const auto byte = run_co(io_, (*stream)->read_byte(clock_.now() + 5s));
        ASSERT_TRUE(byte && *byte) << (byte ? byte->error() : "no completion");
        EXPECT_EQ(**byte, 1);
    }
    EXPECT_FALSE(conn->closed());
}

TEST_F(QuicConnectionTest, NodeClosesAndTheReasonReachesEveryWaiter)
{
    // The 200 ms leave time for next_datagram() to be already waiting, so the close has to wake a
    // pending waiter.
    auto node = start_node({{"close", {{"after_ms", 200}, {"code", 7}, {"reason", "room gone"}}}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    const auto next = run_co(io_, conn->next_datagram());
    ASSERT_TRUE(next);
    // No datagram was scripted, so the wait can end only with alternative 1, the close reason.
    ASSERT_EQ(next->index(), 1u);
    const auto& reason = std::get<1>(*next);
    EXPECT_EQ(reason.kind, QuicCloseReason::Kind::application);
    EXPECT_EQ(reason.code, 7u);
    EXPECT_EQ(reason.reason, "room gone");
    EXPECT_EQ(reason.text(), "closed by the node: code 7 \"room gone\"");
    // Opening a stream after the close completes with an error at once instead of hanging: run_co
    // returns a value, and the inner result is the one that is false.
    const auto stream = run_co(io_, conn->open_bidi_stream());
    ASSERT_TRUE(stream);
    EXPECT_FALSE(*stream);
}

TEST_F(QuicConnectionTest, StreamResetByTheNodeEndsItsWritesAndReads)
{
    auto node = start_node({{"stream_reply", {{"reset_code", 9}}}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    auto stream = run_co(io_, conn->open_bidi_stream());
    ASSERT_TRUE(stream && *stream);
    ASSERT_TRUE(*run_co(io_, (*stream)->write_all(bytes_of(3, 1))));
    (*stream)->finish();
    const auto byte = run_co(io_, (*stream)->read_byte(clock_.now() + 5s));
    ASSERT_TRUE(byte);
    EXPECT_EQ(byte->error(), "stream reset by the node with code 9");

    // No reply at all: the read ends at its deadline.
    auto quiet = start_node({});
    auto conn2 = connect(at(quiet.port));
    ASSERT_TRUE(conn2);
    auto s2 = run_co(io_, conn2->open_bidi_stream());
    ASSERT_TRUE(s2 && *s2);
    const auto started = clock_.now();
    // The deadline is a point in time on `clock_`, not a duration. It lies far below run_co's 15
    // s, so "timed out" comes from the read itself.
    const auto none = run_co(io_, (*s2)->read_byte(started + 300ms));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->error(), "timed out");
    EXPECT_GE(clock_.now() - started, 300ms);
}

// Every refused call logs exactly one line and hands back nothing.
TEST_F(QuicConnectionTest, RefusedCallsLogOneReason)
{
    struct Case
    {
        std::string name;
        json script;
        std::string cert;
        std::string expected; // {} is the node's address
    };
    // The first three cases fail in the client's check of the certificate, the last in the node's
    // choice of protocol. QUIC carries a TLS alert as 0x100 plus the alert number, so
    // no_application_protocol, 120 or 0x78, appears as 0x178.
    const std::vector<Case> cases = {
        {"another room's name", json::object(), "other-room",
         "warning skerrowlane connect to {} failed: certificate verification failed: The certificate is NOT "
         "trusted. The name in the certificate does not match the expected."},
        {"a foreign domain", json::object(), "foreign",
         "warning skerrowlane connect to {} failed: certificate verification failed: The certificate is NOT "
         "trusted. The name in the certificate does not match the expected."},
        {"an untrusted CA", json::object(), "untrusted",
         "warning skerrowlane connect to {} failed: certificate verification failed: The certificate is NOT "
         "trusted. The certificate issuer is unknown."},
        {"no common ALPN id", json{{"alpn", {"h3"}}}, "node",
         "warning skerrowlane connect to {} failed: closed by the node: TLS alert NO_APPLICATION_PROTOCOL "
         "(0x178)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of one line below is about this call alone.
        test::LogCapture log;
        auto node = start_node(c.script, c.cert);
        MapEnvironment env;
        env.set("SSL_CERT_FILE", pki().file("ca.pem"));
        QuicCallContext context{clock_, env};
        const auto result = run_co(io_, connect_skerrowlane_path(context, at(node.port), kRoomHost), 20s);
        // The call has to end by itself within the 20 s. Only then does an empty inner optional
        // mean that it was refused.
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        std::string expected = c.expected;
        // The node's port is known only at run time, so the two characters "{}" are replaced here
        // by the address and port of this case's node.
        if (const auto brace = expected.find("{}"); brace != std::string::npos) {
            expected.replace(brace, 2, "127.0.0.1:" + std::to_string(node.port));
        }
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_THAT(lines[0], ::testing::Eq(expected));
    }
}

// The trust store is read through the environment seam: SSL_CERT_DIR alone, or SSL_CERT_FILE alone.
TEST_F(QuicConnectionTest, TrustComesOnlyFromTheNamedFileOrFolder)
{
    auto node = start_node({});
    struct Case
    {
        std::string name;
        MapEnvironment env;
        bool connects;
    };
    // A file without certificates does not stop the folder from being used, as the second case
    // shows. The last two cases name no source that holds the node's CA, so the connection must
    // fail even though the node is the same.
    const std::vector<Case> cases = {
        {"folder with the CA", {{"SSL_CERT_DIR", pki().file("trust")}}, true},
        {"empty file, folder with the CA",
         {{"SSL_CERT_FILE", pki().file("empty.pem")}, {"SSL_CERT_DIR", pki().file("trust")}},
         true},
        {"the untrusted CA's file only", {{"SSL_CERT_FILE", pki().file("untrusted-ca.pem")}}, false},
        {"a folder without certificates", {{"SSL_CERT_DIR", pki().file("missing-folder")}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuicCallContext context{clock_, c.env};
        const auto result = run_co(io_, connect_skerrowlane_path(context, at(node.port), kRoomHost), 20s);
        ASSERT_TRUE(result);
        // Only the outcome is compared here; the wording of refusals is covered by
        // RefusedCallsLogOneReason.
        EXPECT_EQ(result->has_value(), c.connects);
    }
}

// A call that cannot start logs its one line and sends nothing at all.
TEST_F(QuicConnectionTest, CallsThatCannotStartSendNothing)
{
    struct Case
    {
        udp::endpoint address;
        std::string name;
        std::optional<std::string> cert_file; // SSL_CERT_FILE instead of the test CA
        std::string expected;
    };
    // With `log_packets` the node reports packets as events, so its silence at the end is evidence
    // that nothing arrived.
    auto node = start_node({{"log_packets", true}});
    const auto port = std::to_string(node.port);
    // The first four cases are turned down for their address or name, and their line quotes the
    // address. The last two fail while the certificates are loaded, and that line has no address
    // in it.
    const std::vector<Case> cases = {
        {{asio::ip::make_address("::1"), node.port},
         kRoomHost,
         {},
         "warning skerrowlane connect() setup failed ([::1]:" + port +
             "): IPv6 address, the endpoint is IPv4 only"},
        {at(0), kRoomHost, {}, "warning skerrowlane connect() setup failed (127.0.0.1:0): port 0"},
        {{asio::ip::address_v4::any(), node.port},
         kRoomHost,
         {},
         "warning skerrowlane connect() setup failed (0.0.0.0:" + port + "): unspecified address"},
        {at(node.port),
         "bad name..example",
         {},
         "warning skerrowlane connect() setup failed (127.0.0.1:" + port + "): invalid server name"},
        {at(node.port), kRoomHost, "/nonexistent/ca.pem", "error skerrowlane client config create failed"},
        {at(node.port), kRoomHost, pki().file("empty.pem"), "error skerrowlane client config create failed"},
    };
    // Captures all UDP on loopback and not just the node's port, because some cases aim at port 0
    // or at another address.
    LoopbackCapture capture("udp");
    if (!capture.started()) {
        GTEST_SKIP() << "tshark cannot capture here";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        test::LogCapture log;
        MapEnvironment env{{"SSL_CERT_FILE", c.cert_file.value_or(pki().file("ca.pem"))}};
        QuicCallContext context{clock_, env};
        const auto result = run_co(io_, connect_skerrowlane_path(context, c.address, c.name));
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_THAT(log.lines(), ::testing::ElementsAre(c.expected));
    }
    // One check after the loop covers all the cases together: stop() returns the packets of the
    // whole run, less the markers.
    EXPECT_THAT(capture.stop(), ::testing::IsEmpty());
    EXPECT_THAT(node.events_within(100ms), ::testing::IsEmpty());
}

TEST_F(QuicConnectionTest, SilentNodeTimesOutAtTheDeadline)
{
    auto node = start_node({{"drop_all", true}});
    MapEnvironment env{{"SSL_CERT_FILE", pki().file("ca.pem")}};
    // The third value shortens the call's own deadline to 1.5 s. run_co allows 10 s, so an ending
    // near 1.5 s is the call giving up and not the test.
    QuicCallContext context{clock_, env, 1500ms};
    const auto started = std::chrono::steady_clock::now();
    const auto result = run_co(io_, connect_skerrowlane_path(context, at(node.port), kRoomHost), 10s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    // Not before the deadline, and with 2.5 s to spare after it for a slow machine.
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 4s);
    EXPECT_THAT(logged(), ::testing::ElementsAre("warning skerrowlane connect to 127.0.0.1:" +
                                                 std::to_string(node.port) + " timed out"));
}

TEST_F(QuicConnectionTest, DroppedCallLogsNothing)
{
    auto node = start_node({{"drop_all", true}});
    // Has to stay alive while the call is bound to its slot, as do `done` and `error`, which the
    // handler writes through references. The test therefore waits for the handler after
    // cancelling.
    asio::cancellation_signal cancel;
    bool done = false;
    std::exception_ptr error;
    asio::co_spawn(
        io_, connect_skerrowlane_path(context_, at(node.port), kRoomHost),
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, std::optional<QuicConnection>) {
            error = e;
            done = true;
        }));
    // The predicate is never true, so this simply runs the loop for 200 ms. The call is then in
    // the middle of its handshake when it is cancelled.
    test::run_until(
        io_, [] { return false; }, 200ms);
    cancel.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(test::run_until(
        io_, [&] { return done; }, 5s));
    // A dropped call ends with an exception, unlike a refused one, which returns an empty optional
    // and logs a line.
    EXPECT_TRUE(error);
    // Runs on for another 200 ms so that a line logged late, by work left behind, would still be
    // caught.
    test::run_until(
        io_, [] { return false; }, 200ms);
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(QuicConnectionTest, TwoCallsMakeTwoFullHandshakesFromTwoPorts)
{
    auto node = start_node({});
    auto first = connect(at(node.port));
    auto second = connect(at(node.port));
    ASSERT_TRUE(first && second);
    // Both connections are open at the same time, so different ports show that each has a socket
    // of its own.
    EXPECT_NE(first->local_address().port(), second->local_address().port());
    const auto h1 = node.next_event("handshake", 5s);
    const auto h2 = node.next_event("handshake", 5s);
    ASSERT_TRUE(h1 && h2);
    EXPECT_NE(h1->at("peer"), h2->at("peer"));
    // Neither handshake resumes a session, so the second call performs the full certificate check
    // again.
    EXPECT_EQ(h1->at("resumed"), false);
    EXPECT_EQ(h2->at("resumed"), false);
}

// Garbage at the client's port, from the node's address and from another one: nothing logged, and the
// connection still carries datagrams.
TEST_F(QuicConnectionTest, GarbageLeavesTheConnectionAliveAndUnlogged)
{
    auto node = start_node({{"garbage", {{"count", 10000}, {"size", 120}}}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    // "sent" is the node's report that its own garbage is out; the second source starts only after
    // that.
    ASSERT_TRUE(node.next_event("sent", 10s));

    udp::socket other(io_, udp::endpoint(asio::ip::make_address_v4("127.0.0.2"), 0));
    std::vector<std::uint8_t> junk(120, 0x41);
    for (int i = 0; i < 10000; ++i) {
        // The first byte runs through all 256 values about 39 times. Its top bit tells long from
        // short QUIC headers, so the client meets junk of both forms.
        junk[0] = static_cast<std::uint8_t>(i);
        boost::system::error_code ec;
        // The loop does not run `io_`, so these packets queue in the client's socket buffer and
        // the kernel drops what does not fit. The 300 ms below let the client work through the
        // rest.
        other.send_to(asio::buffer(junk), conn->local_address(), 0, ec);
    }
    test::run_until(
        io_, [] { return false; }, 300ms);
    EXPECT_FALSE(conn->closed());
    EXPECT_EQ(conn->send_datagram(bytes_of(9, 1)), std::nullopt);
    const auto seen = node.next_event("datagram", 5s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->at("hex"), test::to_hex(bytes_of(9, 1)));
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(QuicConnectionTest, FloodOfFullSizeDatagramsIsTaken)
{
    auto node = start_node({{"flood", {{"count", 5000}}}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    // Datagrams are unreliable: what the socket's buffer could not hold is gone. Taken until the flood
    // has dried up for half a second.
    std::size_t taken = 0;
    std::size_t largest = 0;
    for (int i = 0; i < 5000; ++i) {
        // A wait that times out stays pending in `io_` and could take a later datagram. The loop
        // stops at the first miss, so at most one such wait is left behind.
        const auto next = run_co(io_, conn->next_datagram(), 500ms);
        if (!next || next->index() != 0) {
            break;
        }
        largest = std::max(largest, std::get<0>(*next).size());
        ++taken;
    }
    // 100 of 5000 is a low bar on purpose, since how many survive depends on the socket buffer.
    // The size check makes sure that large datagrams are among those that got through.
    EXPECT_GE(taken, 100u);
    EXPECT_GE(largest, 1100u);
    EXPECT_TRUE(node.next_event("sent", 5s));
    EXPECT_FALSE(conn->closed());
    EXPECT_EQ(conn->send_datagram(bytes_of(9, 2)), std::nullopt);
    EXPECT_TRUE(node.next_event("datagram", 5s));
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(QuicConnectionTest, KeepAlivesHoldAConnectionPastTheNodesIdleTimeout)
{
    // QUIC uses the smaller of the two sides' idle timeouts, so this connection would die after 12
    // s of silence. The 20 s below are well past that.
    auto node = start_node({{"idle_timeout_ms", 12000}, {"log_packets", true}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    ASSERT_TRUE(node.next_event("handshake", 5s));
    // Nothing of our own for 20 s: only keep-alives (and their acknowledgements) cross.
    std::vector<std::chrono::steady_clock::time_point> packets;
    const auto started = std::chrono::steady_clock::now();
    // Each round runs the client for 100 ms and then collects the node's events for 20 ms. The
    // times are when the test picked a packet up, so they can lag the arrival by about one round.
    while (std::chrono::steady_clock::now() - started < 20s) {
        test::run_until(
            io_, [] { return false; }, 100ms);
        for (const auto& e : node.events_within(20ms)) {
            if (e.at("event") == "packet") {
                packets.push_back(std::chrono::steady_clock::now());
            }
        }
    }
    EXPECT_FALSE(conn->closed());
    EXPECT_GE(packets.size(), 3u);
    // The upper bound shows that the client is mostly quiet: keep-alives, not a steady stream of
    // packets.
    EXPECT_LE(packets.size(), 12u);
    // Starting from `started` counts the silence before the first packet as a gap too, and the
    // check after the loop counts the one after the last. With every gap under 6.5 s, 20 s need at
    // least four gaps and so three packets, which agrees with the lower bound above.
    auto last = started;
    for (const auto at : packets) {
        EXPECT_LT(at - last, 6500ms);
        last = at;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - last, 6500ms);
    EXPECT_EQ(conn->send_datagram(bytes_of(9, 3)), std::nullopt);
    EXPECT_TRUE(node.next_event("datagram", 5s));
}

TEST_F(QuicConnectionTest, ShortIdleTimeoutOfASilentNodeEndsTheWait)
{
    // The node goes silent at once, so nothing more from it can restart the client's idle timer,
    // and the 3 s timeout it announced has to end the connection.
    auto node = start_node({{"idle_timeout_ms", 3000}, {"silent_after_ms", 0}});
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    const auto started = std::chrono::steady_clock::now();
    const auto reason = run_co(io_, conn->wait_closed(), 10s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, QuicCloseReason::Kind::idle);
    // The idle timer may have started slightly before `started` was read, so the lower bound is
    // 2.5 s and not 3 s.
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 4500ms);
}

// Debian's ngtcp2 examples as peers, so the node and the client are held to a stack we did not write.
TEST_F(QuicConnectionTest, ForeignClientIsTakenOnlyByANodeTakingItsAlpn)
{
    for (const bool takes_h3 : {true, false}) {
        SCOPED_TRACE(takes_h3 ? "node takes h3" : "node takes only ours");
        auto node = start_node(takes_h3 ? json{{"alpn", {"h3"}}} : json::object());
        const auto run = test::run_to_end({"gtlsclient", "--exit-on-all-streams-close", "--timeout=1s",
                                           "--quiet", "--no-quic-dump", "--no-http-dump", "127.0.0.1",
                                           std::to_string(node.port), "https://" + kRoomHost + "/"},
                                          15s);
        ASSERT_TRUE(run) << "gtlsclient did not run";
        // The refused client never produces a "handshake" event, so that round waits for "gone"
        // and reads the error from it.
        const auto handshake = node.next_event(takes_h3 ? "handshake" : "gone", 5s);
        ASSERT_TRUE(handshake);
        if (takes_h3) {
            EXPECT_EQ(handshake->at("alpn"), "h3");
        } else {
            EXPECT_EQ(handshake->at("error"), "ERR_CRYPTO");
            // `node.seen` keeps the events read so far, including those next_event() passed over,
            // so a handshake reported before "gone" would be found here.
            EXPECT_THAT(node.seen, ::testing::Not(::testing::Contains(::testing::Truly(
                                       [](const json& e) { return e.at("event") == "handshake"; }))));
        }
    }
}

TEST_F(QuicConnectionTest, ForeignServerOfferingOnlyH3IsRefused)
{
    // A fixed port: the test runs in its own network namespace.
    constexpr std::uint16_t port = 4433;
    auto server = test::ChildProcess::start({"gtlsserver", "--quiet", "127.0.0.1", std::to_string(port),
                                             pki().file("node.key"), pki().file("node.pem")});
    ASSERT_TRUE(server);
    // The server gives no signal the test could wait for, so it gets 300 ms to open its port.
    std::this_thread::sleep_for(300ms);
    const auto result = run_co(io_, connect_skerrowlane_path(context_, at(port), kRoomHost), 20s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    // Only the start is compared, which leaves the code in brackets after the alert's name open.
    EXPECT_THAT(lines[0],
                ::testing::StartsWith("warning skerrowlane connect to 127.0.0.1:4433 failed: closed by the "
                                      "node: TLS alert NO_APPLICATION_PROTOCOL"));
}

TEST_F(QuicConnectionTest, InitialCarriesTheNameAlpnSuitesGroupsAndTransportParameters)
{
    auto node = start_node({});
    // The capture has to be running before connect(), because the ClientHello under test is in the
    // client's first packets.
    LoopbackCapture capture("udp port " + std::to_string(node.port));
    if (!capture.started()) {
        GTEST_SKIP() << "tshark cannot capture here";
    }
    auto conn = connect(at(node.port));
    ASSERT_TRUE(conn);
    ASSERT_FALSE(capture.stop().empty())
        << capture.log() << " size " << std::filesystem::file_size(capture.file());
    // "-d" makes tshark read this port as QUIC, which it would not know from the number. Initial
    // packets are encrypted with keys derived from the connection id they carry, so tshark can
    // open them without a key log. Handshake type 1 is the ClientHello, and each "-e" adds one
    // column.
    const auto fields = test::run_to_end({"tshark",
                                          "-r",
                                          capture.file().string(),
                                          "-d",
                                          "udp.port==" + std::to_string(node.port) + ",quic",
                                          "-Y",
                                          "tls.handshake.type == 1",
                                          "-T",
                                          "fields",
                                          "-E",
                                          "separator=|",
                                          "-e",
                                          "tls.handshake.extensions_server_name",
                                          "-e",
                                          "tls.handshake.extensions_alpn_str",
                                          "-e",
                                          "tls.handshake.ciphersuite",
                                          "-e",
                                          "tls.handshake.extensions_supported_group",
                                          "-e",
                                          "tls.quic.parameter.max_idle_timeout",
                                          "-e",
                                          "tls.quic.parameter.max_datagram_frame_size",
                                          "-e",
                                          "tls.quic.parameter.max_udp_payload_size",
                                          "-e",
                                          "tls.quic.parameter.initial_max_streams_bidi"},
                                         20s);
    ASSERT_TRUE(fields);
    std::vector<std::string> columns;
    // Only the first matching packet is examined; a ClientHello that was sent again would add
    // further lines.
    std::string line = fields->output.substr(0, fields->output.find('\n'));
    // Keeps empty columns: "a||b" gives "a", "" and "b". A field missing from the packet therefore
    // leaves a gap and does not shift the ones after it, and the count stays at 8.
    for (std::size_t start = 0;;) {
        const auto bar = line.find('|', start);
        columns.push_back(line.substr(start, bar - start));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    ASSERT_EQ(columns.size(), 8u) << fields->output;
    EXPECT_EQ(columns[0], kRoomHost);
    EXPECT_EQ(columns[1], "quillmarsh-quic/1.0");
    // Repeated values are joined with commas in the order sent, which is the client's order of
    // preference: AES-256-GCM, AES-128-GCM, then ChaCha20-Poly1305. Further entries may follow.
    EXPECT_THAT(columns[2], ::testing::StartsWith("0x1302,0x1301,0x1303"));
    // The groups in order are X25519, secp256r1 and secp384r1.
    EXPECT_THAT(columns[3], ::testing::StartsWith("0x001d,0x0017,0x0018"));
    // In milliseconds, so the client itself offers 30 s. The idle tests work with 12 s and 3 s
    // because the node's smaller value wins.
    EXPECT_EQ(columns[4], "30000");
    EXPECT_EQ(columns[5], "65535");
    // 1472 bytes is what a 1500-byte packet holds after 20 bytes of IPv4 header and 8 of UDP
    // header.
    EXPECT_EQ(columns[6], "1472");
    EXPECT_EQ(columns[7], "100");
}

TEST(QuicNames, ValidDnsNames)
{
    // A label may be 63 characters long but not 64, and may have a hyphen inside but not at either
    // end. A dot at the start or end, or two in a row, makes an empty label and is refused, so a
    // fully qualified name with its final dot is not accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"12345678.skerrowlane.example", true},
        {"a", true},
        {"a-b.c", true},
        {"", false},
        {"a..b", false},
        {".a", false},
        {"a.", false},
        {"-a.b", false},
        {"a-.b", false},
        {"a_b.c", false},
        {"a b", false},
        {std::string(64, 'a') + ".b", false},
        {std::string(63, 'a') + ".b", true},
        {std::string(254, 'a'), false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(is_valid_dns_name(name), valid) << name;
    }
}

} // namespace
} // namespace qm::sharing
