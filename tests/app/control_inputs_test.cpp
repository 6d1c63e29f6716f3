// The control inputs in the whole program started without windows: OSC messages on the wire reach their
// handlers and change the live state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include "app/program.hpp"
#include "app_test_support.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/osc_packet.hpp"
#include "net/osc/osc_codec.hpp"
#include "support/eventually.hpp"

namespace qm::app {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using qm::test::ScratchDir;

// How long one control may take to show its effect: the OSC listener binds on the network thread some
// time after start-up, so the message is sent again until it is seen or this has passed.
constexpr auto kEffectLimit = std::chrono::seconds(5);

// A UDP port on 127.0.0.1 that nothing holds at the moment it is asked for.
std::uint16_t free_udp_port()
{
    asio::io_context io;
    udp::socket socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    return socket.local_endpoint().port();
}

struct Control
{
    OscMessage message;
    std::function<bool(const feed::LiveDeckState&)> done; // its effect is visible
    bool seen = false;
};

// A UI that creates no windows. It takes the live deck state the program hands the windows; its event
// loop sends each control to the program's OSC input, again and again until the effect shows (bounded),
// and then returns.
class SendingUi final : public Ui
{
  public:
    SendingUi(std::uint16_t port, std::vector<Control>& controls) : port_(port), controls_(controls) {}
    Result<void> create_backend() override { return {}; }
    Result<void> create_windows(ProgramParts& parts, const Environment& env) override
    {
        live = parts.live;
        return Ui::create_windows(parts, env); // none
    }
    void run_event_loop() override
    {
        ASSERT_NE(live, nullptr); // run_program hands the UI the parts before its loop
        asio::io_context io;
        udp::socket socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        const udp::endpoint program(asio::ip::address_v4::loopback(), port_);
        for (auto& control : controls_) {
            const auto datagram = osc::encode_osc_packet(OscPacket{control.message});
            ASSERT_TRUE(datagram) << datagram.error();
            const auto deadline = std::chrono::steady_clock::now() + kEffectLimit;
            while (!control.seen && std::chrono::steady_clock::now() < deadline) {
                boost::system::error_code ignored; // refused until the listener has bound
                socket.send_to(asio::buffer(*datagram), program, 0, ignored);
                control.seen =
                    qm::test::eventually([&] { return control.done(*live); }, std::chrono::milliseconds(100));
            }
        }
    }

    std::shared_ptr<feed::LiveDeckState> live;

  private:
    std::uint16_t port_;
    std::vector<Control>& controls_;
};

// OSC is the control input here; MIDI, Art-Net and sACN post to the same mediator keys.
TEST(ControlInputs, OscSelectsTheLiveDeckAndSetsTheLiveFlagInAProgramWithoutWindows)
{
    ScratchDir dir;
    const auto folder = dir / "QuillmarshViewerPro";
    std::filesystem::create_directories(folder);
    const std::uint16_t port = free_udp_port();
    Settings settings = default_settings();
    settings.osc_enabled = true;
    settings.osc_receiver_ip = "127.0.0.1";
    settings.osc_receiver_port = port;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));

    std::vector<Control> controls{
        {OscMessage{"/deck/select", {std::int32_t{3}}},
         [](const feed::LiveDeckState& live) { return live.live().live_deck == 3; }},
        {OscMessage{"/live", {1.0F}}, [](const feed::LiveDeckState& live) { return live.live().live_flag; }},
    };
    test::RecordingServices recording;
    auto ui = std::make_unique<SendingUi>(port, controls);
    SendingUi& sending = *ui;
    test::TestSeams seams(dir.path(), recording.services(), std::move(ui));

    ASSERT_EQ(run_program(seams.seams), 0) << seams.err.str();
    ASSERT_NE(sending.live, nullptr);
    EXPECT_EQ(int(sending.live->live().live_deck), 3) << "/deck/select 3 did not reach its handler";
    EXPECT_TRUE(sending.live->live().live_flag) << "/live 1 did not reach its handler";
}

} // namespace
} // namespace qm::app
