// The sACN control listener on port 5568 inside a private network namespace with only loopback up:
// its start failures with their exact texts, the posts of a joined listener, and a stop while
// packets arrive.
#include "net/sacn/sacn_listener.hpp"
#include "net/sacn/sacn_packet.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace qm::sacn;
using namespace std::chrono_literals;
using Numeric = qm::mediator_message::Numeric;
using qm::test::LogCapture;

namespace {

// Drives the sACN control listener on an io_context that the test thread itself runs in short
// steps, so nothing in the listener advances except inside a pump. A start spawns the listener and
// pumps once; packets are then sent synchronously to real sockets, and the next pump lets the
// listener read them and post to the recording sender. The completion handler runs inside those
// pumps too, which is why the ended flag and the result can be plain members. Sending alone only
// queues packets in the socket.
class SacnListenerTest : public ::testing::Test
{
  protected:
    void start(SacnControlSettings settings)
    {
        ended = false;
        running->store(true);
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        stop.emplace(std::move(source));
        asio::co_spawn(io,
                       run_sacn_control_listener(std::move(settings), mediator, std::move(token), running,
                                                 interfaces, clock),
                       [this](std::exception_ptr, qm::Result<void> r) {
                           result = r ? std::string("ok") : r.error();
                           ended = true;
                       });
        // Gives the listener its first turns, so that a start which works has joined its universe
        // before the test sends anything.
        pump();
    }

    // Once run_for has run out of work the context stays stopped and later calls return at once;
    // restart() clears that state and is harmless otherwise.
    void pump() { (io.restart(), io.run_for(30ms)); }

    // A failing start ends within a few turns of the loop; a loaded machine may need more than one.
    void pump_until_ended()
    {
        // At most 100 pumps of 30 ms, so a listener that never ends costs about 3 seconds and then
        // fails the caller's check on `ended`.
        for (int i = 0; i < 100 && !ended; ++i) {
            pump();
        }
    }

    void send(std::uint16_t universe, std::uint8_t value, std::uint8_t sequence, const char* to)
    {
        // Every slot starts at zero and only slot 0 carries the value, so a listener must watch
        // channel 0 to see it. The universe in the header and the destination address are
        // independent; the caller has to pair them.
        Slots slots{};
        slots[0] = value;
        SacnPacket packet;
        build_sacn_packet(SacnHeader{Cid{9}, "desk", kDefaultPriority, sequence, 0, universe}, slots, packet);
        udp::socket sender(io, udp::endpoint(udp::v4(), 0));
        sender.send_to(asio::buffer(packet), udp::endpoint(asio::ip::make_address_v4(to), kSacnPort));
    }

    std::vector<double> posted()
    {
        std::vector<double> out;
        for (const auto& m : mediator->take()) {
            out.push_back(std::get<Numeric>(m).value);
        }
        return out;
    }

    asio::io_context io;
    qm::io::SystemInterfaces interfaces;
    qm::io::ManualClock clock;
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::optional<qm::io::StopSource> stop;
    bool ended = false;
    std::string result;
};

} // namespace

TEST_F(SacnListenerTest, StartFailures)
{
    const std::string hint =
        "; sACN input is off. If this machine's IP changed, re-pick the sACN listen address in "
        "settings";
    struct Case
    {
        SacnControlSettings settings;
        std::string error;
    };
    const Case cases[] = {
        {{"", 0, 0}, "universe 0 is out of the valid range 1..=63999"},
        {{"", 64000, 0}, "universe 64000 is out of the valid range 1..=63999"},
        {{"10.0.0.256", 1, 0},
         "could not join sACN universe 1 on interface 10.0.0.256 (I/O error while resolving interfaces)" +
             hint},
        {{"desk.local", 2, 0},
         "could not join sACN universe 2 on interface desk.local (I/O error while resolving interfaces)" +
             hint},
        {{"1.2.3.4:5568", 3, 0},
         "could not join sACN universe 3 on interface 1.2.3.4:5568 (I/O error while resolving interfaces)" +
             hint},
        {{"10.9.8.7", 4, 0},
         "could not join sACN universe 4 on interface 10.9.8.7 (I/O error while joining multicast group)" +
             hint},
        {{"", 5, 0},
         "could not join sACN universe 5 on any interface (no suitable network interface was found); "
         "sACN input is off"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        start(c.settings);
        pump_until_ended();
        EXPECT_TRUE(ended) << c.error;
        EXPECT_EQ(result, c.error);
        EXPECT_FALSE(running->load()) << c.error;
        EXPECT_EQ(log.count("error sACN Listener error: " + c.error), 1U) << c.error;
    }
}

TEST_F(SacnListenerTest, PostsChangesAndStopsWhilePacketsArrive)
{
    LogCapture log;
    start({"0.0.0.0", 7, 0});
    ASSERT_FALSE(ended) << result;
    EXPECT_EQ(log.count("info sACN listening for universe 7 on interface 0.0.0.0"), 1U);
    // The expected posts are 2, 2 and 0. The 9 is not posted but is remembered, so the 2 after it
    // counts as a change; the repeated 2 does not. A post of 1 would mean that universe 8 had
    // leaked in.
    const std::uint8_t values[] = {2, 9, 2, 2, 0};
    std::uint8_t sequence = 0;
    for (const std::uint8_t v : values) {
        send(7, v, ++sequence, "239.255.0.7");
        send(8, 1, ++sequence, "239.255.0.8"); // another universe's group
        // Pumping after each pair lets the listener handle one value before the next is sent.
        pump();
    }
    EXPECT_EQ(posted(), (std::vector<double>{2.0, 2.0, 0.0}));

    // A stream of packets does not keep the stop from ending the task.
    for (int i = 0; i < 50; ++i) {
        // These go straight to the loopback address instead of the group, and no pump runs in
        // between, so they are still waiting to be read when the stop is requested. The sequence
        // goes from 10 to 60 and does not wrap.
        send(7, static_cast<std::uint8_t>(i % 7), ++sequence, "127.0.0.1");
    }
    stop->request_stop();
    pump_until_ended();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, "ok");
    EXPECT_FALSE(running->load());
}
