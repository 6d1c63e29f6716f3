// The show-control services behind a running network thread, inside a private network namespace:
// OSC out to oscdump, OSC in from oscsend, Art-Net timecode and DMX on loopback, listener slots.
#include "logging/log.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/artnet/artnet_feature.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/manager/network_thread.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/osc/osc_feature.hpp"
#include "net/sacn/sacn_commands.hpp"
#include "net/sacn/sacn_feature.hpp"
#include "net/sacn/sacn_services.hpp"
#include "support/eventually.hpp"
#include "support/liblo_tools.hpp"
#include "support/lo_capture.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace osc = qm::osc;
namespace artnet = qm::artnet;
using asio::ip::udp;
using qm::MediatorMessage;
using qm::OscMessage;
using qm::OscPacket;
using Numeric = qm::mediator_message::Numeric;
using qm::test::eventually;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;
constexpr std::uint16_t kDumpPort = 9000;

bool peer_available(const char* program)
{
    return qm::test::run_to_end({program, "-h"}, 3000ms).has_value();
}

// Whether a UDP socket can take 127.0.0.1:port now, i.e. no listener holds it any more.
bool port_free(std::uint16_t port)
{
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    boost::system::error_code error;
    socket.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
    return !error;
}

// The sACN sender's commands, recorded.
class RecordingSacn final : public qm::sacn::Sacn
{
  public:
    struct Log
    {
        std::mutex mutex;
        std::vector<qm::sacn::SacnCommand> commands;
    };

    explicit RecordingSacn(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    asio::awaitable<void> sender(qm::net::QueueReceiver<qm::sacn::SacnCommand> commands) override
    {
        auto log = log_;
        while (auto command = co_await commands.receive()) {
            std::lock_guard lock(log->mutex);
            log->commands.push_back(std::move(*command));
        }
    }
    asio::awaitable<void> control_listener(qm::sacn::StartSacnListener, qm::net::ListenerArgs args) override
    {
        co_await args.stop.wait();
    }

  private:
    std::shared_ptr<Log> log_;
};

class ShowControlManager : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qm::net::NetworkThreadConfig config;
        config.mediator = mediator;
        // The real show-control services, with the sACN sender's commands recorded.
        config.make_services = [log = sacn](const qm::net::NetWorld& world) {
            qm::services::FeatureList features;
            features.add(osc::make_osc_feature());
            features.add(artnet::make_artnet_feature());
            features.add(qm::sacn::make_sacn_feature());
            auto list = features.net_services(world);
            list.replace(std::make_shared<qm::sacn::SacnSenderService>(std::make_shared<RecordingSacn>(log)));
            return list;
        };
        auto handle = qm::net::start_network_thread(std::move(config));
        ASSERT_TRUE(handle.has_value()) << handle.error();
        net.emplace(std::move(*handle));
    }

    void TearDown() override
    {
        if (net) {
            net->stop();
        }
    }

    // Each service's own commands, through the posters its senders use.
    void post(osc::OscListenerCommand command)
    {
        EXPECT_FALSE(osc::make_listener_poster(net->commands())->post(std::move(command)));
    }
    void post(osc::OscOutputCommand command)
    {
        EXPECT_FALSE(osc::make_output_poster(net->commands())->post(std::move(command)));
    }
    void post(artnet::ArtnetListenerCommand command)
    {
        EXPECT_FALSE(artnet::make_listener_poster(net->commands())->post(std::move(command)));
    }
    void post(artnet::ArtnetOutputCommand command)
    {
        EXPECT_FALSE(artnet::make_output_poster(net->commands())->post(std::move(command)));
    }
    void post(qm::sacn::SacnListenerCommand command)
    {
        EXPECT_FALSE(qm::sacn::make_listener_poster(net->commands())->post(std::move(command)));
    }

    bool osc_running() const { return net->services().is_running(osc::kListenerService); }

    // Sends with oscsend until the listener on `port` has posted something (it binds after the
    // start command), then gives what it posted.
    std::vector<MediatorMessage> oscsend_until_posted(std::uint16_t port,
                                                      const std::vector<std::string>& args)
    {
        for (int attempt = 0; attempt < 30; ++attempt) {
            EXPECT_TRUE(qm::test::oscsend(port, args));
            if (eventually([&] { return !mediator->posted().empty(); }, 100ms)) {
                return mediator->take();
            }
        }
        return {};
    }

    // The network log of the test, shown when a case fails.
    std::string log_text() const
    {
        std::string text;
        for (const auto& line : log.lines()) {
            text += line + "\n";
        }
        return text;
    }

    qm::test::LogCapture log;
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    std::shared_ptr<RecordingSacn::Log> sacn = std::make_shared<RecordingSacn::Log>();
    std::optional<qm::net::NetworkHandle> net;
};

// SendOsc reaches oscdump while the OSC input runs, and stops once it is stopped.
TEST_F(ShowControlManager, SendOscReachesOscdump)
{
    if (!peer_available("oscsend")) {
        GTEST_SKIP() << "liblo-tools cannot run here";
    }
    auto dump = qm::test::Oscdump::start(kDumpPort);
    ASSERT_TRUE(dump);
    post(osc::StartOscListener{8000, "127.0.0.1"});
    post(osc::SetOscTarget{kDumpPort, "127.0.0.1"});
    ASSERT_TRUE(dump->await_ready([&] {
        post(osc::SendOsc{OscPacket{OscMessage{"/probe", {}}}});
    })) << "oscdump never received the probe";
    const auto next = [&] { return dump->next().value_or("<nothing>"); };
    post(osc::SendOsc{OscPacket{OscMessage{"/quillmarsh/beat", {3.0F, 124.0F}}}});
    EXPECT_EQ(next(), "/quillmarsh/beat ff 3.000000 124.000000");
    post(osc::SendOscTo{kDumpPort, OscPacket{OscMessage{"/to", {std::int32_t{7}}}}, "127.0.0.1"});
    EXPECT_EQ(next(), "/to i 7");

    post(osc::StopOscListener{});
    ASSERT_TRUE(eventually([&] { return !osc_running(); }));
    post(osc::SendOsc{OscPacket{OscMessage{"/quillmarsh/beat", {4.0F, 124.0F}}}});
    post(osc::SendOscTo{kDumpPort, OscPacket{OscMessage{"/after", {}}}, "127.0.0.1"});
    EXPECT_EQ(next(), "/after");
}

// A start that replaces a running listener: the replaced run ends by itself afterwards and must
// leave the new run's flag up. A failed start and a stop take it down.
TEST_F(ShowControlManager, OscListenerSlotKeepsTheCurrentRunsFlag)
{
    if (!peer_available("oscsend")) {
        GTEST_SKIP() << "liblo-tools cannot run here";
    }
    post(osc::StartOscListener{8000, "127.0.0.1"});
    EXPECT_EQ(oscsend_until_posted(8000, {"/deck/select", "i", "2"}),
              (std::vector<MediatorMessage>{Numeric{0, 0, 2.0}}));
    EXPECT_TRUE(osc_running());

    // Replaced on the same port: the new run binds once the old one has let the port go. No peer
    // is spawned until then: a child would inherit the old socket and hold the port.
    post(osc::StartOscListener{8000, "127.0.0.1"});
    ASSERT_TRUE(eventually([&] { return log.count("info OSC listener bound to 127.0.0.1:8000") == 2; }))
        << log_text();
    EXPECT_EQ(oscsend_until_posted(8000, {"/deck/select", "i", "3"}),
              (std::vector<MediatorMessage>{Numeric{0, 0, 3.0}}))
        << log_text();
    EXPECT_TRUE(osc_running());

    post(osc::StartOscListener{8001, "127.0.0.1"});
    ASSERT_TRUE(eventually([] { return port_free(8000); })) << "the replaced listener never ended";
    // A round trip through the new listener orders this check after the old run's end.
    EXPECT_EQ(oscsend_until_posted(8001, {"/live", "i", "1"}),
              (std::vector<MediatorMessage>{Numeric{1, 0, 1.0}}));
    EXPECT_TRUE(osc_running());

    {
        asio::io_context io;
        udp::socket holder(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 8002));
        post(osc::StartOscListener{8002, "127.0.0.1"});
        EXPECT_TRUE(eventually([&] { return !osc_running(); })) << "a failed start left the flag up";
    }

    post(osc::StartOscListener{8003, "127.0.0.1"});
    EXPECT_EQ(oscsend_until_posted(8003, {"/deck/select", "i", "4"}),
              (std::vector<MediatorMessage>{Numeric{0, 0, 4.0}}));
    EXPECT_TRUE(osc_running());
    post(osc::StopOscListener{});
    EXPECT_TRUE(eventually([&] { return !osc_running(); }));
}

// The control listeners' start lines say what happened: logged once the listener has bound, never
// for a start that failed, nor by a stand-in that binds nothing.
TEST_F(ShowControlManager, ControlListenersLogTheirStartOnceBound)
{
    qm::test::LogCapture program_log({qm::log::logger()});
    post(osc::StartOscListener{8010, "not an address"});
    ASSERT_TRUE(eventually([&] { return !osc_running(); })) << log_text();
    post(osc::StartOscListener{8011, "127.0.0.1"});
    post(artnet::StartArtnetListener{1, 2, 3, "127.0.0.1"});
    post(qm::sacn::StartSacnListener{5, 6, "127.0.0.1"});
    const std::vector<std::string> started{
        "info Started OSC listener on 127.0.0.1:8011",
        "info Started Artnet control listener (subnet 1, universe 2, channel 3)"};
    ASSERT_TRUE(eventually([&] { return program_log.lines().size() >= started.size(); })) << log_text();
    std::this_thread::sleep_for(50ms); // nothing more comes
    EXPECT_EQ(program_log.lines(), started);
}

// ArtTimeCode goes to loopback only once Art-Net is enabled; the bind address also moves the
// sACN output interface.
TEST_F(ShowControlManager, ArtTimecodeToLoopbackWhenEnabled)
{
    qm::test::LoCapture capture;
    post(artnet::SetArtnetBindAddress{"127.0.0.1"});
    post(artnet::SendArtTimecode{0, 0, 0, 9, 25.0}); // Art-Net still disabled: not sent
    post(artnet::SetArtnetEnabled{true});
    post(artnet::SendArtTimecode{1, 2, 3, 4, 25.0});

    const auto seen = capture.next_to(kLoopback, qm::artnet::kArtnetPort, 2s);
    ASSERT_TRUE(seen);
    const auto expected = qm::artnet::build_arttimecode_packet(1, 2, 3, 4, 25.0);
    EXPECT_EQ(seen->payload, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    const std::uint8_t header[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x97};
    ASSERT_GE(seen->payload.size(), sizeof header);
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), seen->payload.begin()));
    EXPECT_EQ(seen->source, kLoopback);

    post(artnet::SetArtnetBindAddress{"not an address"});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(sacn->mutex);
        return sacn->commands.size() >= 2;
    }));
    std::lock_guard lock(sacn->mutex);
    EXPECT_EQ(sacn->commands[0], qm::sacn::SacnCommand{qm::sacn::sacn_command::SetInterface{kLoopback}});
    EXPECT_EQ(sacn->commands[1], qm::sacn::SacnCommand{qm::sacn::sacn_command::SetInterface{std::nullopt}});
}

// Our ArtDmx output drives our own Art-Net control input: a change posts the live deck once.
TEST_F(ShowControlManager, ArtDmxLoopsIntoTheControlListener)
{
    post(artnet::SetArtnetBindAddress{"127.0.0.1"});
    post(artnet::StartArtnetListener{1, 2, 5, "127.0.0.1"});
    ASSERT_TRUE(eventually([&] { return net->services().is_running(artnet::kControlListenerService); }));
    // The listener binds after its start: send until the first value is seen.
    ASSERT_TRUE(eventually(
        [&] {
            post(artnet::SendArtDmx{3, 0x12, 5});
            return !mediator->posted().empty();
        },
        3000ms));
    std::this_thread::sleep_for(50ms);    // repeats of the same value must post nothing more
    post(artnet::SendArtDmx{9, 0x13, 5}); // another universe
    post(artnet::SendArtDmx{4, 0x12, 5});
    ASSERT_TRUE(eventually([&] { return mediator->posted().size() >= 2; }));
    EXPECT_EQ(mediator->take(), (std::vector<MediatorMessage>{Numeric{0, 0, 3.0}, Numeric{0, 0, 4.0}}));

    // A start while it runs: the new run takes port 6454 once the old one has closed it.
    post(artnet::StartArtnetListener{1, 2, 5, "127.0.0.1"});
    ASSERT_TRUE(eventually(
        [&] {
            post(artnet::SendArtDmx{6, 0x12, 5});
            return !mediator->posted().empty();
        },
        3000ms));
    EXPECT_EQ(mediator->take().front(), (MediatorMessage{Numeric{0, 0, 6.0}}));
    EXPECT_TRUE(net->services().is_running(artnet::kControlListenerService));
    post(artnet::StopArtnetListener{});
    EXPECT_TRUE(eventually([&] { return !net->services().is_running(artnet::kControlListenerService); }));
}

} // namespace
