// The room path and the alternate path against scripted test nodes on 127.0.0.5, .6 and .7, port 443, in
// the test's own network namespace: the node list, the alternate's zone, a certificate for another room,
// the room node's close and the reconnect, the stop's "bye", path numbers across a restart, and a node
// that floods the path with bad datagrams.
#include "sharing/path_tasks.hpp"

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "msgpack/writer.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/node/node_suite.hpp"
#include "sharing/sharing_domain.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using nlohmann::json;
using namespace std::chrono_literals;
using feed::SklaneNode;
using test::NodeProcess;
using test::TestPki;

const std::string kRoomHost = "12345678." + std::string(kSharingDomain);
constexpr std::int64_t kNodeClockOffsetUs = 12'345'678;

udp::endpoint at(std::string_view address)
{
    return udp::endpoint(asio::ip::make_address_v4(address), kServicePort);
}

std::string nodes_message_hex(const std::vector<SklaneNode>& nodes)
{
    namespace mp = qm::msgpack;
    std::vector<std::uint8_t> body;
    mp::write_map_header(body, 1);
    mp::write_str(body, "nodes");
    mp::write_array_header(body, static_cast<std::uint32_t>(nodes.size()));
    for (const auto& node : nodes) {
        mp::write_map_header(body, 4);
        for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"id", node.id},
                                         {"ipv4", node.ipv4},
                                         {"az", node.az}}) {
            mp::write_str(body, key);
            mp::write_str(body, value);
        }
        mp::write_str(body, "self");
        mp::write_bool(body, node.self);
    }
    std::vector<std::uint8_t> message{0x01};
    mp::write_map_header(message, 2);
    mp::write_str(message, "Type");
    mp::write_str(message, "nodes");
    mp::write_str(message, "Data");
    mp::write_bin(message, body);
    return test::to_hex(message);
}

const std::vector<SklaneNode> kListed{
    {"n5", "127.0.0.5", "A", true}, {"n7", "127.0.0.7", "A", false}, {"n6", "127.0.0.6", "B", false}};

// The estimate less the node's clock in microseconds: the estimate's error.
std::int64_t estimate_error_us(const PathClock& clock, const ClientClock& client)
{
    // The service's stamps are 23-bit ticks: the offset means the node's clock modulo 2^23 ticks.
    constexpr std::int64_t kWrapUs = std::int64_t{1} << 26;
    const auto node_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count() +
                         kNodeClockOffsetUs;
    const auto estimate = static_cast<std::int64_t>(client.client_clock_micros()) + clock.offset_us;
    auto error = (estimate - node_us) % kWrapUs;
    if (error < 0) {
        error += kWrapUs;
    }
    return error >= kWrapUs / 2 ? error - kWrapUs : error;
}

class SharingPathsNetns : public test::NodeSuite
{
  protected:
    NodeProcess start_node(const std::string& address, json script, const std::string& cert = "node")
    {
        script["listen"] = address + ":443";
        script["clock_reply"] = {{"offset_us", kNodeClockOffsetUs}};
        auto node = NodeProcess::start(std::move(script), **pki_, cert);
        if (!node) {
            ADD_FAILURE() << "the test node on " << address << " did not start";
            std::abort();
        }
        return std::move(*node);
    }

    // One client start: the room path and the alternate task on their own stop signal.
    struct Client
    {
        io::StopSource stop;
        int running = 2;
    };
    std::unique_ptr<Client> start_client()
    {
        auto [source, token] = io::make_stop_channel(io_.get_executor());
        auto client = std::make_unique<Client>(Client{std::move(source)});
        nodes_ = std::make_unique<NodeList>(std::nullopt);
        const auto done = [c = client.get()](std::exception_ptr) { --c->running; };
        asio::co_spawn(
            io_, run_skerrowlane_room_path(kRoomHost, paths_, channel_.first, *nodes_, token, seams()), done);
        asio::co_spawn(
            io_,
            run_skerrowlane_alternate(kRoomHost, paths_, channel_.first, nodes_->reader(), token, seams()),
            done);
        return client;
    }
    bool stop_client(Client& client)
    {
        client.stop.request_stop();
        return test::run_until(
            io_, [&] { return client.running == 0; }, 5s);
    }

    PathSeams seams()
    {
        return PathSeams{
            PathClocks{clock_, client_clock_},
            [](std::string host, std::uint16_t port) -> asio::awaitable<Result<std::vector<udp::endpoint>>> {
                if (host != kRoomHost || port != kServicePort) {
                    co_return make_error("unknown host");
                }
                co_return std::vector<udp::endpoint>{at("127.0.0.5")};
            },
            quic_path_connector(context_),
        };
    }

    bool run_for(std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        return test::run_until(
            io_, [&] { return std::chrono::steady_clock::now() >= until; }, span + 1s);
    }
    const PathEntry* entry_to(std::string_view address) const
    {
        for (const auto& entry : paths_) {
            if (entry.connection->remote_address() == at(address)) {
                return &entry;
            }
        }
        return nullptr;
    }
    bool both_up_with_estimates() const
    {
        const auto* room = entry_to("127.0.0.5");
        const auto* alternate = entry_to("127.0.0.6");
        return paths_.size() == 2 && room && alternate && room->clock->has_estimate &&
               alternate->clock->has_estimate;
    }

    asio::io_context io_;
    io::SteadyClock clock_;
    ClientClock client_clock_{clock_};
    MapEnvironment env_{{"SSL_CERT_FILE", (**pki_).file("ca.pem")}};
    QuicCallContext context_{clock_, env_};
    PathList paths_;
    std::pair<ConnectionSender, ConnectionReceiver> channel_ =
        io::make_queue<std::shared_ptr<PathLink>>(io_.get_executor());
    std::unique_ptr<NodeList> nodes_;
    test::LogCapture log_;
};

TEST_F(SharingPathsNetns, RoomAndAlternatePathsComeUpMeasureAndSayByeOnStop)
{
    auto room = start_node("127.0.0.5", {{"datagrams", {nodes_message_hex(kListed)}}});
    auto zone_b = start_node("127.0.0.6", json::object());
    auto zone_a = start_node("127.0.0.7", json::object());

    auto client = start_client();
    ASSERT_TRUE(test::run_until(
        io_, [&] { return both_up_with_estimates(); }, 15s))
        << ::testing::PrintToString(log_.lines());
    ASSERT_TRUE(nodes_->value());
    EXPECT_EQ(*nodes_->value(), kListed);
    const auto first = paths_[0].path_number;
    EXPECT_EQ(paths_[1].path_number, first + 1);
    EXPECT_EQ(
        log_.count("info skerrowlane path#" + std::to_string(first) + " (room) connected to 127.0.0.5:443"),
        1U);
    EXPECT_EQ(log_.count("info skerrowlane path#" + std::to_string(first + 1) +
                         " (alternate) connected to 127.0.0.6:443"),
              1U)
        << "the other zone";
    std::vector<std::shared_ptr<PathLink>> handed_on;
    while (auto link = channel_.second.try_receive()) {
        handed_on.push_back(*link);
    }
    EXPECT_EQ(handed_on.size(), 2U);
    for (const auto& link : handed_on) {
        ASSERT_NE(link->quic(), nullptr) << "the sender gets the QUIC connection for its streams";
    }
    const auto handshake = room.next_event("handshake", 5s);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->at("sni"), kRoomHost);
    const auto alternate_handshake = zone_b.next_event("handshake", 5s);
    ASSERT_TRUE(alternate_handshake);
    EXPECT_EQ(alternate_handshake->at("sni"), kRoomHost) << "the room host names every path";

    // The node's clock as the estimate gives it: a coarse check of the arithmetic (the benchmark
    // measures how close it is).
    run_for(500ms);
    for (const auto& entry : paths_) {
        EXPECT_LT(std::abs(estimate_error_us(*entry.clock, client_clock_)), 500'000) << entry.path_number;
    }

    ASSERT_TRUE(stop_client(*client));
    EXPECT_TRUE(paths_.empty());
    for (auto* node : {&room, &zone_b}) {
        const auto close = node->next_event("close", 5s);
        ASSERT_TRUE(close);
        EXPECT_EQ(close->at("type"), "application");
        EXPECT_EQ(close->at("code"), 0);
        EXPECT_EQ(close->at("reason"), "627965") << "bye";
    }
    EXPECT_EQ(log_.count_containing("closed: "), 0U);

    // A new start: numbering goes on.
    client = start_client();
    ASSERT_TRUE(test::run_until(
        io_, [&] { return both_up_with_estimates(); }, 15s));
    EXPECT_EQ(std::min(paths_[0].path_number, paths_[1].path_number), first + 2);
    ASSERT_TRUE(stop_client(*client));
}

TEST_F(SharingPathsNetns, AnAlternateWithAnotherRoomsCertificateIsSkipped)
{
    auto room = start_node("127.0.0.5", {{"datagrams", {nodes_message_hex(kListed)}}});
    auto wrong = start_node("127.0.0.6", json::object(), "other-room");
    auto zone_a = start_node("127.0.0.7", json::object());
    auto client = start_client();
    ASSERT_TRUE(test::run_until(
        io_, [&] { return paths_.size() == 2 && entry_to("127.0.0.7") != nullptr; }, 15s))
        << ::testing::PrintToString(log_.lines());
    EXPECT_EQ(log_.count("warning skerrowlane alternate n6 failed; skipping it for 30s"), 1U);
    EXPECT_EQ(entry_to("127.0.0.6"), nullptr);
    ASSERT_TRUE(stop_client(*client));
}

TEST_F(SharingPathsNetns, TheRoomNodeClosingIsLoggedAndTheRoomPathReconnects)
{
    auto room =
        start_node("127.0.0.5", {{"close", {{"after_ms", 1500}, {"code", 3}, {"reason", "restart"}}}});
    auto client = start_client();
    ASSERT_TRUE(test::run_until(
        io_, [&] { return log_.count_containing("(room) connected to 127.0.0.5:443") == 2; }, 15s))
        << ::testing::PrintToString(log_.lines());
    EXPECT_GE(log_.count_containing("(room) closed: "), 1U);
    EXPECT_EQ(log_.count("warning skerrowlane room path down (" + kRoomHost + "), reconnecting in 1s"), 1U);
    ASSERT_TRUE(stop_client(*client));
}

TEST_F(SharingPathsNetns, BadDatagramsNeverEndThePathNorSpoilItsClock)
{
    // 10,000 random datagrams and 1,000 malformed node lists a second, for 5 s.
    auto room =
        start_node("127.0.0.5", {{"quiet", true},
                                 {"repeat_ms", 100},
                                 {"bad_datagrams", {{"random", 1000}, {"nodes", 100}, {"until_ms", 5000}}}});
    auto client = start_client();
    ASSERT_TRUE(test::run_until(
        io_, [&] { return paths_.size() == 1 && paths_[0].clock->has_estimate; }, 15s))
        << ::testing::PrintToString(log_.lines());
    const auto number = paths_[0].path_number;
    run_for(5500ms);
    ASSERT_EQ(paths_.size(), 1U);
    EXPECT_EQ(paths_[0].path_number, number) << "the same path throughout";
    EXPECT_TRUE(paths_[0].clock->has_estimate);
    EXPECT_LT(std::abs(estimate_error_us(*paths_[0].clock, client_clock_)), 500'000);
    EXPECT_FALSE(nodes_->value()) << "no malformed list was taken";
    EXPECT_EQ(log_.count_containing("closed: "), 0U);
    EXPECT_GE(log_.count_containing("dropped a server message"), 1U);
    EXPECT_LE(log_.count_containing("dropped a server message"), 8U) << "summaries, not a line per message";
    EXPECT_LE(log_.lines().size(), 10U) << ::testing::PrintToString(log_.lines());
    ASSERT_TRUE(stop_client(*client));
}

} // namespace
} // namespace qm::sharing
