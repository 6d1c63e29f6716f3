// The sender over the real room path to a scripted test node on 127.0.0.5:443, in the test's own network
// namespace: the node sees the room host as server name, the hello with the role and the stored sender
// id, the mode, the onair with the fader levels, then the feed's timecode, deck and track, and "bye" on
// the stop.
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

const std::string kRoomHost = "12345678." + std::string(kSharingDomain);

std::string hex_of(std::span<const std::uint8_t> bytes)
{
    return test::to_hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(SharingClientNetns, TheNodeGetsHelloModeOnAirAndTheFeedThenBye)
{
    auto pki = TestPki::make(std::string(kSharingDomain));
    ASSERT_TRUE(pki) << "make-test-pki failed";
    auto node =
        NodeProcess::start({{"listen", "127.0.0.5:443"}, {"clock_reply", {{"offset_us", 0}}}}, *pki, "node");
    ASSERT_TRUE(node) << "the test node did not start";

    // The stored sender id, upper case as a hand-edited file might have it.
    test::TempDir config;
    test::write_text(config.path() / "sklane_sender_id", "00112233445566778899AABBCCDDEEFF");
    auto identity = std::make_shared<SharingIdentity>(config.path());

    asio::io_context io;
    io::SteadyClock clock;
    ClientClock client_clock(clock);
    MapEnvironment env{{"SSL_CERT_FILE", pki->file("ca.pem")}};
    const QuicCallContext context{clock, env};
    const PathSeams paths{
        PathClocks{clock, client_clock},
        [](std::string host, std::uint16_t port) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
            if (host != kRoomHost || port != kServicePort) {
                co_return make_error("unknown host");
            }
            co_return std::vector<udp::endpoint>{udp::endpoint(asio::ip::make_address_v4("127.0.0.5"), 443)};
        },
        quic_path_connector(context)};

    auto mode = std::make_shared<std::atomic<std::uint8_t>>(1);
    auto role = std::make_shared<std::atomic<std::uint8_t>>(2);
    net::LatestValue<std::optional<std::vector<std::uint8_t>>> levels(std::vector<std::uint8_t>{0, 128, 255});
    net::LatestValue<web::DeckTitleList> titles{web::DeckTitleList{}};
    auto [feed, feed_receiver] = io::make_queue<web::FeedMessage>(io.get_executor(), 256);
    auto [stop, stop_receiver] = io::make_queue<net::Unit>(io.get_executor());
    SharingClientArgs args{"12345678",
                           mode,
                           role,
                           levels.reader(),
                           titles.reader(),
                           std::move(feed_receiver),
                           std::make_shared<io::QueueReceiver<net::Unit>>(std::move(stop_receiver))};
    bool ended = false;
    test::LogCapture log;
    asio::co_spawn(
        io,
        run_skerrowlane_sender(std::move(args), std::string(kSharingDomain),
                               SenderSeams{clock, client_clock, system_wall_clock_ms, strong_random_bytes(),
                                           [identity] { return identity->load_or_create_sender_id(); },
                                           real_room_path_task(paths), real_alternate_task(paths)}),
        [&](std::exception_ptr) { ended = true; });

    ASSERT_TRUE(test::run_until(
        io, [&] { return log.count_containing("(room) connected to 127.0.0.5:443") == 1; }, 15s))
        << ::testing::PrintToString(log.lines());
    (void)feed.try_send(fm::LiveTimecode{1, 2, 3, 4, 25.0F});
    (void)feed.try_send(web::DeckTimecode{2, 0, 1, 2, 3, 25.0F, 12.5, 100.0, "Deck title"});
    (void)feed.try_send(fm::LiveTrackTexts{"Song", "Band"});
    const auto until = std::chrono::steady_clock::now() + 500ms;
    test::run_until(
        io, [&] { return std::chrono::steady_clock::now() >= until; }, 2s);
    (void)stop.try_send(net::Unit{});
    ASSERT_TRUE(test::run_until(
        io, [&] { return ended; }, 5s));

    const auto handshake = node->next_event("handshake", 5s);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->at("sni"), kRoomHost);
    std::vector<std::string> datagrams;
    for (const auto& event : node->events_within(1s)) {
        if (event.value("event", "") == "datagram") {
            const std::string hex = event.at("hex");
            if (hex.rfind("00", 0) != 0) { // not a clock probe
                datagrams.push_back(hex);
            }
        }
    }
    ASSERT_GE(datagrams.size(), 6U) << ::testing::PrintToString(datagrams);
    // The greeting in order: hello (role 1, the stored id), mode, onair.
    EXPECT_EQ(datagrams[0].size(), 54U);
    EXPECT_EQ(datagrams[0].substr(0, 6), "030201");
    EXPECT_EQ(datagrams[0].substr(22), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(datagrams[1], hex_of(encode_mode_envelope(1).value()));
    EXPECT_EQ(datagrams[2].substr(0, 4), "0202");
    EXPECT_NE(datagrams[2].find("93"
                                "00"
                                "cc80"
                                "ccff"),
              std::string::npos)
        << "the levels 0, 128, 255";
    const auto has = [&](const std::string& part) {
        return std::any_of(datagrams.begin(), datagrams.end(), [&](const std::string& d) {
            return d.rfind("01", 0) == 0 && d.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has(hex_of(std::span(reinterpret_cast<const std::uint8_t*>("timecode"), 8)))) << "timecode";
    EXPECT_TRUE(has(hex_of(std::span(reinterpret_cast<const std::uint8_t*>("Deck title"), 10)))) << "deck";
    EXPECT_TRUE(has(hex_of(std::span(reinterpret_cast<const std::uint8_t*>("Band"), 4)))) << "track";
    const auto close = std::find_if(node->seen.begin(), node->seen.end(),
                                    [](const json& e) { return e.value("event", "") == "close"; });
    ASSERT_NE(close, node->seen.end());
    EXPECT_EQ(close->at("reason"), "627965") << "bye";
    // The stored id was read, not rewritten.
    EXPECT_EQ(test::read_text(config.path() / "sklane_sender_id"), "00112233445566778899AABBCCDDEEFF");
}

} // namespace
} // namespace qm::sharing
