// The sender over the real room path to a scripted test node on 127.0.0.5:443, in the test's own network
// namespace: the node sees the room host as server name, the hello with the role and the stored sender
// id, the mode, the onair with the fader levels, then the feed's timecode, deck and track, and "bye" on
// the stop. A code that names no host reaches no node: only the setup warning, at the back-off's pace.
#include "sharing/sharing_sender.hpp"

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"
#include "support/asio_run.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
namespace fm = web::feed_message;
using asio::ip::udp;
using nlohmann::json;
using namespace std::chrono_literals;
using test::NodeProcess;
using test::TestPki;

// The host the client must build from the code 12345678: the code, a dot and the sharing domain.
// The resolver accepts only this name, and the node must see the same one in the handshake.
const std::string kRoomHost = "12345678." + std::string(kSharingDomain);

// Copies the span into a vector first, because that is what test::to_hex is given here. The result
// is compared with the hex text the node reports for its datagrams.
std::string hex_of(std::span<const std::uint8_t> bytes)
{
    return test::to_hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(SharingClientNetns, TheNodeGetsHelloModeOnAirAndTheFeedThenBye)
{
    // The test certificates are made for the sharing domain. Their ca.pem reaches the client
    // through SSL_CERT_FILE in the map environment below, so the test does not touch the process's
    // own environment.
    auto pki = TestPki::make(std::string(kSharingDomain));
    ASSERT_TRUE(pki) << "make-test-pki failed";
    auto node =
        NodeProcess::start({{"listen", "127.0.0.5:443"}, {"clock_reply", {{"offset_us", 0}}}}, *pki, "node");
    ASSERT_TRUE(node) << "the test node did not start";

    // The stored sender id, upper case as a hand-edited file might have it.
    test::TempDir config;
    test::write_text(config.path() / "sklane_sender_id", "00112233445566778899AABBCCDDEEFF");
    // Held by shared_ptr because the lambda that loads the sender id captures a copy, which keeps
    // the identity alive for as long as the client may ask for it.
    auto identity = std::make_shared<SharingIdentity>(config.path());

    asio::io_context io;
    io::SteadyClock clock;
    ClientClock client_clock(clock);
    MapEnvironment env{{"SSL_CERT_FILE", pki->file("ca.pem")}};
    const QuicCallContext context{clock, env};
    // The resolver and the connector are the two parts of the path given here. The resolver stands
    // in for DNS, while quic_path_connector makes a real connection to the node.
    const PathSeams paths{
        PathClocks{clock, client_clock},
        [](std::string host, std::uint16_t port) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
            // Any other host or port is an error, so a wrongly built room host never gets an
            // address and the wait for the "connected" line below runs into its deadline.
            if (host != kRoomHost || port != kServicePort) {
                co_return make_error("unknown host");
            }
            co_return std::vector<udp::endpoint>{udp::endpoint(asio::ip::make_address_v4("127.0.0.5"), 443)};
        },
        quic_path_connector(context)};

    // Mode 1 must come back in the mode message. Role 2 is chosen because the hello carries 1 for
    // every non-zero role, so the check on the hello also covers that mapping.
    auto mode = std::make_shared<std::atomic<std::uint8_t>>(1);
    auto role = std::make_shared<std::atomic<std::uint8_t>>(2);
    // The levels are there before the client starts, so the greeting's onair has something to
    // carry. 0, 128 and 255 cover both the one-byte and the two-byte number forms.
    net::LatestValue<std::optional<std::vector<std::uint8_t>>> levels(std::vector<std::uint8_t>{0, 128, 255});
    net::LatestValue<web::DeckTitleList> titles{web::DeckTitleList{}};
    // The test keeps the sending ends of both queues and the client gets the receivers. Both
    // queues use io's executor, so their work is done only while run_until drives io.
    auto [feed, feed_receiver] = io::make_queue<web::FeedMessage>(io.get_executor(), 256);
    auto [stop, stop_receiver] = io::make_queue<net::Unit>(io.get_executor());
    SharingClientArgs args{"12345678",
                           mode,
                           role,
                           levels.reader(),
                           titles.reader(),
                           std::move(feed_receiver),
                           std::make_shared<io::QueueReceiver<net::Unit>>(std::move(stop_receiver))};
    // Set by the completion handler whether the coroutine returns or throws. It is the sign that
    // the stop has run its full course.
    bool ended = false;
    test::LogCapture log;
    asio::co_spawn(
        io,
        run_skerrowlane_sender(std::move(args), std::string(kSharingDomain),
                               SenderSeams{clock, client_clock, system_wall_clock_ms, strong_random_bytes(),
                                           [identity] { return identity->load_or_create_sender_id(); },
                                           real_room_path_task(paths), real_alternate_task(paths)}),
        [&](std::exception_ptr) { ended = true; });

    // Waits for the connection before anything is put in the feed, so the three messages have a
    // path to go out on. The 15 s are only a deadline; the wait ends as soon as the line is
    // logged.
    ASSERT_TRUE(test::run_until(
        io, [&] { return log.count_containing("(room) connected to 127.0.0.5:443") == 1; }, 15s))
        << ::testing::PrintToString(log.lines());
    (void)feed.try_send(fm::LiveTimecode{1, 2, 3, 4, 25.0F});
    (void)feed.try_send(web::DeckTimecode{2, 0, 1, 2, 3, 25.0F, 12.5, 100.0, "Deck title"});
    (void)feed.try_send(fm::LiveTrackTexts{"Song", "Band"});
    // Gives the client half a second to forward the feed before the stop is sent. The condition is
    // only the passing of time, so the result of run_until says nothing and is not checked.
    const auto until = std::chrono::steady_clock::now() + 500ms;
    test::run_until(
        io, [&] { return std::chrono::steady_clock::now() >= until; }, 2s);
    (void)stop.try_send(net::Unit{});
    // The client must have finished before the node's events are read, since nothing drives io
    // after this point and a pending close would not go out.
    ASSERT_TRUE(test::run_until(
        io, [&] { return ended; }, 5s));

    const auto handshake = node->next_event("handshake", 5s);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->at("sni"), kRoomHost);
    std::vector<std::string> datagrams;
    // Keeps the datagrams in the order the node reported them, because the greeting is checked by
    // index below.
    for (const auto& event : node->events_within(1s)) {
        if (event.value("event", "") == "datagram") {
            const std::string hex = event.at("hex");
            // rfind with position 0 matches at the start only. Clock probes begin with the byte 00
            // and come at times of their own; left in, they would shift the indexes of the
            // greeting.
            if (hex.rfind("00", 0) != 0) { // not a clock probe
                datagrams.push_back(hex);
            }
        }
    }
    // Three datagrams of greeting and three of feed make six. The check must stop the test when it
    // fails, because the lines below index the first three.
    ASSERT_GE(datagrams.size(), 6U) << ::testing::PrintToString(datagrams);
    // The greeting in order: hello (role 1, the stored id), mode, onair.
    EXPECT_EQ(datagrams[0].size(), 54U);
    // 54 hex digits are 27 bytes. The first three are 03 02 and the role byte, which is 01
    // although the stored role is 2.
    EXPECT_EQ(datagrams[0].substr(0, 6), "030201");
    // The id starts at hex digit 22: two leading bytes, one role byte and eight session bytes are
    // 11 bytes, or 22 digits. The 32 digits left are the 16 id bytes, now in lower case.
    EXPECT_EQ(datagrams[0].substr(22), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(datagrams[1], hex_of(encode_mode_envelope(1).value()));
    EXPECT_EQ(datagrams[2].substr(0, 4), "0202");
    // In msgpack 93 opens an array of three. 0 fits in one byte, while 128 and 255 are above 127
    // and take the prefix cc. Only this run is searched for, so the session and sequence values
    // before it may vary.
    EXPECT_NE(datagrams[2].find("93"
                                "00"
                                "cc80"
                                "ccff"),
              std::string::npos)
        << "the levels 0, 128, 255";
    // Looks only at datagrams whose first byte is 01, the kind of the feed messages, so a match in
    // the greeting does not count. The order of the feed messages is not checked.
    const auto has = [&](const std::string& part) {
        return std::any_of(datagrams.begin(), datagrams.end(), [&](const std::string& d) {
            return d.rfind("01", 0) == 0 && d.find(part) != std::string::npos;
        });
    };
    // The lengths are given by hand to leave out the literal's closing zero byte, which is not
    // part of the message: 8 for "timecode", 10 for "Deck title", 4 for "Band".
    EXPECT_TRUE(has(hex_of(std::span(reinterpret_cast<const std::uint8_t*>("timecode"), 8)))) << "timecode";
    EXPECT_TRUE(has(hex_of(std::span(reinterpret_cast<const std::uint8_t*>("Deck title"), 10)))) << "deck";
    EXPECT_TRUE(has(hex_of(std::span(reinterpret_cast<const std::uint8_t*>("Band"), 4)))) << "track";
    // Searches node->seen because the loop above kept only datagrams and passed over the close
    // event.
    const auto close = std::find_if(node->seen.begin(), node->seen.end(),
                                    [](const json& e) { return e.value("event", "") == "close"; });
    ASSERT_NE(close, node->seen.end());
    // The node reports the reason as hex: 62, 79 and 65 are the letters b, y and e.
    EXPECT_EQ(close->at("reason"), "627965") << "bye";
    // The stored id was read, not rewritten.
    EXPECT_EQ(test::read_text(config.path() / "sklane_sender_id"), "00112233445566778899AABBCCDDEEFF");
}

// "my room" and a 300-digit code make room hosts that are no DNS name. A resolver that answers every name
// (as a wildcard or search domain might) still leaves nothing to send: each attempt logs the setup
// warning and the path's back-off, 1 s then 2 s, and the node never sees a packet.
TEST(SharingClientNetns, ACodeThatNamesNoHostOnlyWarnsAtTheBackOffPace)
{
    auto pki = TestPki::make(std::string(kSharingDomain));
    ASSERT_TRUE(pki) << "make-test-pki failed";
    // With log_packets on, the node reports packets as events. The checks at the end need this,
    // because a packet that never grew into a handshake would otherwise leave no trace to look
    // for.
    auto node = NodeProcess::start({{"listen", "127.0.0.5:443"}, {"log_packets", true}}, *pki, "node");
    ASSERT_TRUE(node) << "the test node did not start";
    test::TempDir config;
    auto identity = std::make_shared<SharingIdentity>(config.path());

    // The first code has a space in it, and the second makes a label far above DNS's limit of 63
    // characters. Each round has its own io context, clocks and queues, so its back-off starts
    // afresh; the node serves both rounds.
    for (const std::string& code : {std::string("my room"), std::string(300, '7')}) {
        SCOPED_TRACE(code.substr(0, 10));
        asio::io_context io;
        io::SteadyClock clock;
        ClientClock client_clock(clock);
        MapEnvironment env{{"SSL_CERT_FILE", pki->file("ca.pem")}};
        const QuicCallContext context{clock, env};
        std::vector<std::string> resolved;
        const PathSeams paths{PathClocks{clock, client_clock},
                              [&resolved](std::string host, std::uint16_t)
                                  -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
                                  // Answers for every name and notes what was asked. The address
                                  // it gives also appears in the expected warning, which shows
                                  // that the refusal comes after resolving and not from it.
                                  resolved.push_back(host);
                                  co_return std::vector<udp::endpoint>{
                                      udp::endpoint(asio::ip::make_address_v4("127.0.0.5"), 443)};
                              },
                              quic_path_connector(context)};
        net::LatestValue<std::optional<std::vector<std::uint8_t>>> levels(std::vector<std::uint8_t>{255});
        net::LatestValue<web::DeckTitleList> titles{web::DeckTitleList{}};
        auto [feed, feed_receiver] = io::make_queue<web::FeedMessage>(io.get_executor(), 256);
        auto [stop, stop_receiver] = io::make_queue<net::Unit>(io.get_executor());
        SharingClientArgs args{code,
                               std::make_shared<std::atomic<std::uint8_t>>(1),
                               std::make_shared<std::atomic<std::uint8_t>>(0),
                               levels.reader(),
                               titles.reader(),
                               std::move(feed_receiver),
                               std::make_shared<io::QueueReceiver<net::Unit>>(std::move(stop_receiver))};
        bool ended = false;
        test::LogCapture log;
        const std::string warning =
            "warning skerrowlane connect() setup failed (127.0.0.5:443): invalid server name";
        // When each warning was first noticed. The times come from the polling condition below,
        // not from the log itself.
        std::vector<std::chrono::steady_clock::time_point> warned;
        asio::co_spawn(io,
                       run_skerrowlane_sender(
                           std::move(args), std::string(kSharingDomain),
                           SenderSeams{clock, client_clock, system_wall_clock_ms, strong_random_bytes(),
                                       [identity] { return identity->load_or_create_sender_id(); },
                                       real_room_path_task(paths), real_alternate_task(paths)}),
                       [&](std::exception_ptr) { ended = true; });
        // The feed goes on meanwhile; it has no path to go to.
        (void)feed.try_send(fm::LiveTimecode{1, 2, 3, 4, 25.0F});
        const auto start = std::chrono::steady_clock::now();
        // The condition does two jobs: it notes the time of a new warning and ends the wait after
        // 2.5 s.
        test::run_until(
            io,
            [&] {
                // Adds at most one time for each poll. If two warnings came between polls, the
                // second would be noted on the next one, and the gap checked below would then be
                // too short.
                if (log.count(warning) > warned.size()) {
                    warned.push_back(std::chrono::steady_clock::now());
                }
                // 2.5 s lies between the second attempt at 1 s and the third at 3 s, with room on
                // both sides for a slow machine.
                return std::chrono::steady_clock::now() - start >= 2500ms;
            },
            5s);
        (void)stop.try_send(net::Unit{});
        // The stop comes while the client is waiting out its 2 s back-off, so this also shows that
        // a client without any connection can be ended.
        ASSERT_TRUE(test::run_until(
            io, [&] { return ended; }, 5s));

        // Attempts at 0 and 1 s; the third waits until 3 s.
        EXPECT_EQ(log.count(warning), 2U) << ::testing::PrintToString(log.lines());
        // Must stop the test when it fails, as both entries are indexed next.
        ASSERT_EQ(warned.size(), 2U);
        // The back-off is 1 s, but both times are those of the poll that noticed the warning. The
        // 100 ms of slack keep a late first poll from failing the test.
        EXPECT_GE(warned[1] - warned[0], 900ms);
        // The first failure announces a wait of 1 s and the second one of 2 s, each once. A
        // back-off that did not grow would log the first line twice.
        EXPECT_EQ(log.count_containing("reconnecting in 1s"), 1U) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(log.count_containing("reconnecting in 2s"), 1U) << ::testing::PrintToString(log.lines());
        // A code that names no host is a matter for warnings; no line may hold the word "error",
        // in its level or in its text.
        EXPECT_EQ(log.count_containing("error"), 0U) << ::testing::PrintToString(log.lines());
        ASSERT_FALSE(resolved.empty());
        // The code goes into the host name as it stands, with its space or all its 300 digits; it
        // is neither trimmed nor shortened on the way.
        EXPECT_EQ(resolved.front(), code + "." + std::string(kSharingDomain));
    }
    // Waits a little longer so that a packet still on its way would be caught as well.
    for (const auto& event : node->events_within(300ms)) {
        EXPECT_NE(event.value("event", ""), "packet") << event.dump();
    }
    // Looks through all the events seen, over both codes, and not only those of the last 300 ms.
    EXPECT_TRUE(std::none_of(node->seen.begin(), node->seen.end(), [](const json& e) {
        return e.value("event", "") == "packet" || e.value("event", "") == "handshake";
    }));
}

} // namespace
} // namespace qm::sharing
