// Art-Net on its fixed port inside a private network namespace (with 192.168.1.20/24 on lo): the
// control listener's posts and start failures, and the output's socket, target and sends.
#include "net/artnet/artnet_listener.hpp"
#include "net/artnet/artnet_output.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using Numeric = qm::mediator_message::Numeric;
using qm::test::LogCapture;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kPort = 6454;

Bytes artdmx(std::uint8_t subuni, std::uint8_t net, std::uint16_t channel, std::uint8_t value)
{
    Bytes out{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, subuni, net, 0x02, 0x00};
    out.resize(530, 0);
    out[18 + channel] = value;
    return out;
}

class ArtnetNet : public ::testing::Test
{
  protected:
    void pump() { (io.restart(), io.run_for(30ms)); }

    // An ending run finishes within a few turns of the loop; a loaded machine may need more than one.
    void pump_until_ended()
    {
        for (int i = 0; i < 100 && !ended; ++i) {
            pump();
        }
    }

    void start_listener(qm::artnet::ArtnetControlSettings settings)
    {
        ended = false;
        running->store(true);
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        stop.emplace(std::move(source));
        asio::co_spawn(
            io,
            qm::artnet::run_artnet_control_listener(std::move(settings), mediator, std::move(token), running),
            [this](std::exception_ptr, qm::Result<void> r) {
                result_text = r ? std::string("ok") : r.error();
                ended = true;
            });
        pump();
    }

    void send(const Bytes& datagram, const char* to = "127.0.0.1")
    {
        udp::socket sender(io, udp::endpoint(udp::v4(), 0));
        sender.send_to(asio::buffer(datagram), udp::endpoint(make_address_v4(to), kPort));
        pump();
    }

    asio::io_context io;
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::optional<qm::io::StopSource> stop;
    bool ended = false;
    std::string result_text;
};

// A receiver on the Art-Net port of every local address.
struct Receiver
{
    explicit Receiver(asio::io_context& io) : socket(io, udp::endpoint(udp::v4(), kPort))
    {
        socket.non_blocking(true);
    }

    std::vector<std::pair<udp::endpoint, Bytes>> take()
    {
        std::vector<std::pair<udp::endpoint, Bytes>> out;
        for (;;) {
            Bytes buffer(1024);
            udp::endpoint from;
            boost::system::error_code ec;
            const auto n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec) {
                return out;
            }
            buffer.resize(n);
            out.emplace_back(from, std::move(buffer));
        }
    }

    udp::socket socket;
};

} // namespace

TEST_F(ArtnetNet, ListenerPostsOnChangeForItsChannelOnly)
{
    LogCapture log;
    start_listener({"127.0.0.1", 0, 1, 4});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning Art-Net listener bound to loopback 127.0.0.1:6454; Art-Net from "
                               "other machines will not be received",
                               "info Art-Net listener bound to 127.0.0.1:6454"}));
    struct Step
    {
        Bytes datagram;
        std::vector<qm::MediatorMessage> posts;
    };
    Bytes next_channel_changed = artdmx(0x01, 0x00, 4, 2);
    next_channel_changed[18 + 5] = 3;
    const Step steps[] = {
        {artdmx(0x01, 0x00, 4, 2), {Numeric{0, 0, 2.0}}},
        {artdmx(0x01, 0x33, 4, 2), {}},                   // same value, whatever the Net byte
        {artdmx(0x02, 0x00, 4, 3), {}},                   // another universe
        {artdmx(0x11, 0x00, 4, 3), {}},                   // another subnet
        {next_channel_changed, {}},                       // only the channel next to ours changes
        {artdmx(0x01, 0x00, 4, 9), {}},                   // a change, but not a deck
        {artdmx(0x01, 0x00, 4, 2), {Numeric{0, 0, 2.0}}}, // back to 2 counts again
        {artdmx(0x01, 0x00, 4, 0), {Numeric{0, 0, 0.0}}},
        {Bytes{1, 2, 3}, {}},
    };
    int index = 0;
    for (const auto& step : steps) {
        send(step.datagram);
        EXPECT_EQ(mediator->take(), step.posts) << "step " << index;
        ++index;
    }
    EXPECT_FALSE(ended);
    stop->request_stop();
    pump_until_ended();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result_text, "ok");
    EXPECT_FALSE(running->load());
    EXPECT_EQ(log.count_starting("error"), 0U);

    // A new run starts without a last value: the first frame counts as a change.
    start_listener({"", 0, 1, 4});
    send(artdmx(0x01, 0x00, 4, 0));
    EXPECT_EQ(mediator->take(), (std::vector<qm::MediatorMessage>{Numeric{0, 0, 0.0}}));
    stop.reset(); // dropping the stop source ends the run too
    pump_until_ended();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result_text, "ok");
}

TEST_F(ArtnetNet, ListenerStartFailures)
{
    const std::string bind_error_tail = "; Art-Net input is off. If this machine's IP changed, re-pick the "
                                        "Art-Net listen address in settings";
    struct Case
    {
        std::string address;
        std::string error;
    };
    const Case cases[] = {
        {"artnet.local",
         "invalid Art-Net listen address artnet.local (invalid socket address syntax); Art-Net input "
         "is off"},
        {"192.0.2.1", "could not bind Art-Net listener to 192.0.2.1:6454 (Cannot assign requested address)" +
                          bind_error_tail},
    };
    for (const auto& c : cases) {
        LogCapture log;
        start_listener({c.address, 0, 1, 0});
        pump_until_ended();
        EXPECT_TRUE(ended);
        EXPECT_EQ(result_text, c.error);
        EXPECT_FALSE(running->load());
        EXPECT_EQ(log.lines(), std::vector<std::string>{"error Artnet Listener error: " + c.error});
    }

    // The port held by another socket: a plain bind, no reuse.
    LogCapture log;
    Receiver holder(io);
    start_listener({"", 0, 1, 0});
    pump_until_ended();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result_text,
              "could not bind Art-Net listener to 0.0.0.0:6454 (Address already in use)" + bind_error_tail);
}

TEST_F(ArtnetNet, OutputTargetsAndSends)
{
    const qm::io::SystemInterfaces interfaces;
    qm::artnet::ArtnetOutput output(interfaces);
    auto send_socket = std::make_shared<udp::socket>(io, udp::endpoint(udp::v4(), 0));
    send_socket->set_option(asio::socket_base::broadcast(true));
    Receiver receiver(io);
    const qm::artnet::SendArtTimecode timecode{1, 2, 3, 4, 29.97};
    const auto send_timecode = [&] {
        asio::co_spawn(io, output.send_timecode(timecode, send_socket), asio::detached);
        pump();
    };
    const Bytes timecode_bytes = [] {
        const auto p = qm::artnet::build_arttimecode_packet(1, 2, 3, 4, 29.97);
        return Bytes(p.begin(), p.end());
    }();

    // No target yet: nothing goes out, enabled or not.
    send_timecode();
    output.send_dmx({255, 1, 0}, send_socket);
    pump();
    EXPECT_TRUE(receiver.take().empty());

    {
        LogCapture log;
        output.set_bind_address("127.0.0.1", io.get_executor());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "info Art-Net send bound to interface 127.0.0.1 (broadcast=false)",
                                   "info Art-Net target 127.0.0.1 is loopback -> unicast (no broadcast)",
                               }));
        ASSERT_TRUE(output.target() && output.socket());
        EXPECT_EQ(qm::io::endpoint_text(*output.target()), "127.0.0.1:6454");
        asio::socket_base::broadcast broadcast;
        output.socket()->get_option(broadcast);
        EXPECT_FALSE(broadcast.value());
    }
    send_timecode(); // not enabled: timecode only is gated
    EXPECT_TRUE(receiver.take().empty());
    output.set_enabled(true);
    send_timecode();
    auto got = receiver.take();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].second, timecode_bytes);
    EXPECT_EQ(got[0].first.address().to_string(), "127.0.0.1");

    {
        LogCapture log;
        output.set_bind_address("192.168.1.20", io.get_executor());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "info Art-Net send bound to interface 192.168.1.20 (broadcast=true)",
                                   "info Art-Net target 192.168.1.20 -> broadcast 192.168.1.255",
                               }));
    }
    output.set_enabled(false);
    output.send_dmx({255, 1, 0}, send_socket); // DMX ignores the timecode switch
    pump();
    got = receiver.take();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].first.address().to_string(), "192.168.1.20"); // from the bound interface
    const auto dmx = qm::artnet::build_artdmx_packet(1, 0, 255);
    EXPECT_EQ(got[0].second, Bytes(dmx.begin(), dmx.end()));

    {
        // Not an address: logged, nothing changes.
        LogCapture log;
        const auto socket_before = output.socket();
        output.set_bind_address("artnet.local", io.get_executor());
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      "error Invalid Art-Net target address artnet.local: invalid socket address syntax"});
        EXPECT_EQ(output.socket(), socket_before);
        EXPECT_EQ(qm::io::endpoint_text(*output.target()), "192.168.1.255:6454");
    }
    {
        // An address this machine does not have: the bound socket goes, sends use the shared one.
        LogCapture log;
        output.set_bind_address("192.0.2.1", io.get_executor());
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "error Failed to bind Art-Net socket to 192.0.2.1: Cannot assign requested address "
                      "(falling back to default routing)",
                      "info Art-Net target 192.0.2.1 -> broadcast 192.0.2.255",
                  }));
        EXPECT_FALSE(output.socket());
        output.set_enabled(true);
        send_timecode(); // no route to 192.0.2.255 in the namespace
        EXPECT_EQ(log.count_starting("error Failed to send Art-Net timecode packet: "), 1U);
    }
    {
        // IPv6: only the target changes; the IPv4 shared socket cannot reach it.
        LogCapture log;
        output.set_bind_address("[::1]", io.get_executor());
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(qm::io::endpoint_text(*output.target()), "[::1]:6454");
        output.send_dmx({1, 1, 0}, send_socket);
        pump();
        EXPECT_EQ(log.count_starting("error Failed to send Art-Net DMX packet: "), 1U);
    }
    EXPECT_TRUE(receiver.take().empty());
}
