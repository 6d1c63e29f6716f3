// The chat's sends through the real network thread, inside a private network namespace: a group message
// reaches a socket on port 3650 by the group and as a broadcast, a direct one reaches port 7000, and a
// python3-cryptography peer opens both; a new key acts at the next send.
#include "feed/codec/brv_decode.hpp"
#include "net/brv/feed_group_service.hpp"
#include "net/manager/network_manager.hpp"
#include "support/asio_run.hpp"
#include "web/chat_oracle.hpp"
#include "web/chat_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::web {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using namespace chat_oracle;
using namespace std::chrono_literals;

class ChatOverTheNetwork : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!oracle_available()) {
            GTEST_SKIP() << kPython << " lacks msgpack or cryptography";
        }
        auto [p, receiver] = net::make_net_command_queue(io.get_executor());
        poster = p;
        net::NetworkManagerInputs inputs(std::move(receiver));
        inputs.services.add(brv::make_feed_group_service({}));
        asio::co_spawn(io, net::run_network_manager(std::move(inputs)), asio::detached);
        test::settle(io);
    }

    // A socket on `port` of every address; on 3650 it also joins the group.
    udp::socket listen_on(std::uint16_t port)
    {
        udp::socket socket(io, udp::v4());
        socket.set_option(asio::socket_base::reuse_address(true));
        socket.bind(udp::endpoint(asio::ip::address_v4::any(), port));
        if (port == 3650) {
            socket.set_option(asio::ip::multicast::join_group(make_address_v4("239.0.0.1")));
        }
        return socket;
    }

    // The chat blobs of the next `count` datagrams the socket receives (at most 3 s).
    std::vector<Bytes> blobs_from(udp::socket& socket, std::size_t count)
    {
        std::vector<Bytes> blobs;
        std::vector<std::uint8_t> buffer(65536);
        std::function<void()> next = [&] {
            socket.async_receive(asio::buffer(buffer), [&](boost::system::error_code error, std::size_t n) {
                if (error) {
                    return;
                }
                EXPECT_EQ(buffer[0], 0x05);
                auto packet = feed::decode_brv_data_packet(std::span(buffer).first(n).subspan(1));
                EXPECT_TRUE(packet);
                if (packet) {
                    EXPECT_EQ(packet->type, "chat");
                    blobs.push_back(packet->data);
                }
                if (blobs.size() < count) {
                    next();
                }
            });
        };
        next();
        EXPECT_TRUE(test::run_until(
            io, [&] { return blobs.size() >= count; }, 3s));
        socket.cancel();
        test::settle(io);
        return blobs;
    }

    asio::io_context io;
    std::shared_ptr<net::NetCommandPoster> poster;
};

TEST_F(ChatOverTheNetwork, GroupAndDirectMessagesReachTheirPortsAndOpenAtThePeer)
{
    SharedChatState chat;
    auto group = listen_on(3650);
    const std::string key = "0123456789abcdef";
    chat.build_chat_ciphers(key);

    const auto blob = chat.send(*poster, "Booth", "to everyone");
    ASSERT_TRUE(blob);
    const auto heard = blobs_from(group, 2); // by the group and as a broadcast
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard[0], *blob);
    EXPECT_EQ(heard[1], *blob);
    const auto opened = oracle_open("open-group", key, {heard[0]});
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(opened[0])["record"]["message"], "to everyone");

    auto direct = listen_on(kDirectChatPort);
    ASSERT_TRUE(chat.send_direct(*poster, "127.0.0.1", "Booth: just you"));
    const auto one = blobs_from(direct, 1);
    ASSERT_EQ(one.size(), 1U);
    const auto text = oracle_open("open-server", key, one);
    ASSERT_EQ(text.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(text[0])["text"], "Booth: just you");

    // Apply with a new key: the next send is under it, and the old key no longer opens it.
    chat.build_chat_ciphers(std::string("a new show key"));
    ASSERT_TRUE(chat.send(*poster, "Booth", "after apply"));
    const auto after = blobs_from(group, 1);
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(oracle_open("open-group", key, after), std::vector<std::string>{"ERR"});
    const auto reopened = oracle_open("open-group", "a new show key", after);
    ASSERT_EQ(reopened.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(reopened[0])["record"]["message"], "after apply");
}

} // namespace
} // namespace qm::web
