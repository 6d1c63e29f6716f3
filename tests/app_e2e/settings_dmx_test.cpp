// The whole program in netns-run's veth namespaces with olad on the peer's end: on the settings
// window's DMX page the user turns Art-Net control on with subnet 0, universe 1, channel 5. An ArtDmx
// carrying 2 at that channel changes nothing before Apply and makes deck 2 live after it. Then sACN
// control on, listening on our veth end picked in its selector, universe 2, channel 9, Apply: olad
// setting 3 at channel 9 makes deck 3 live.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "support/files.hpp"
#include "support/ola_peer.hpp"
#include "windows/settings/settings_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The standard Art-Net UDP port, to which send_artdmx addresses its packets.
constexpr std::uint16_t kArtnetPort = 6454;
// Art-Net joins the two as subnet x 16 + universe, so subnet 0 and universe 1 give 1, and the same
// number serves for the packet and for the universe field.
constexpr std::uint16_t kArtnetUniverse = 1; // subnet 0, universe 1
constexpr std::uint16_t kArtnetChannel = 5;
constexpr std::uint16_t kSacnUniverse = 2;
// The value sent through olad has nine others in front of it, so this is its index counted from
// zero.
constexpr int kSacnChannel = 9;
constexpr int kLimitMs = 90000;

using qm::test::click;

// Sends one ArtDmx of the watched universe with `value` at the watched channel to the program.
bool send_artdmx(std::uint8_t value)
{
    // Each call has its own context and socket. The send is synchronous, so the context never
    // needs to run.
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io);
    boost::system::error_code error;
    socket.open(boost::asio::ip::udp::v4(), error);
    if (error) {
        return false;
    }
    const auto packet = artnet::build_artdmx_packet(kArtnetUniverse, kArtnetChannel, value);
    const boost::asio::ip::udp::endpoint to(boost::asio::ip::make_address_v4("127.0.0.1"), kArtnetPort);
    // The overload with an error code reports failure without throwing. Success means only that
    // the system accepted the datagram: UDP does not tell whether anything was listening, which is
    // why the steps send repeatedly.
    socket.send_to(boost::asio::buffer(packet.data(), packet.size()), to, 0, error);
    return !error;
}

// The two inputs are tested in sequence on one running program. Art-Net brings deck 2 live first,
// so the later change to deck 3 can be told apart from it and must come from the sACN value.
TEST(SettingsDmx, ArtnetAndSacnControlSetOnTheDmxPagePickTheLiveDeck)
{
    const auto ns = qm::test::veth_namespace();
    if (!ns) {
        GTEST_SKIP() << "not inside netns-run's veth namespaces (QM_NETNS_VETH=1)";
    }
    if (!qm::test::ola_installed()) {
        GTEST_SKIP() << "olad (package ola) is not installed";
    }
    qm::test::TempDir scratch("qm-app-e2e-settings-dmx");
    qm::test::TempDir ola_dir("qm-app-e2e-ola");
    std::string error;
    auto olad = qm::test::OlaPeer::start(*ns, ola_dir.path(), error);
    ASSERT_TRUE(olad) << error;
    // Ties port 0 of olad's E1.31 device to the universe, so that what the streaming client writes
    // there leaves as sACN. The result holds an error text on failure and is empty on success,
    // hence ASSERT_FALSE.
    const auto patch = olad->run({"ola_patch", "-d", std::to_string(olad->e131_device()), "-p", "0", "-u",
                                  std::to_string(kSacnUniverse)});
    ASSERT_FALSE(patch) << *patch << "\n--- olad ---\n" << olad->output();
    auto stream = qm::test::OlaStreamingClient::start(*olad, kSacnUniverse, error);
    ASSERT_TRUE(stream) << error;

    // Both control inputs off; Art-Net control would listen on loopback.
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    const fs::path settings_file = folder / "settings.json";
    fs::create_directories(folder);
    // Starts from the defaults and turns LTC and audio output off, so the test needs no sound
    // device.
    Settings settings = default_settings();
    settings.ip = "127.0.0.1";
    settings.ltc_enabled = false;
    settings.audio_output_enabled = false;
    settings.artnet_control_enabled = false;
    settings.artnet_listen_address = "127.0.0.1";
    settings.sacn_control_enabled = false;
    // Loopback to begin with, so finding our veth address in settings.json later shows that the
    // pick in the selector took effect.
    settings.sacn_listen_address = "127.0.0.1";
    ASSERT_TRUE(save_settings(settings, settings_file));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    bool timed_out = false;
    Clock::time_point until{};
    // Starts at the clock's epoch, which is already past, so the first sending step transmits on
    // its first poll. Both protocols' steps share this time.
    Clock::time_point next_send{};

    const auto item = [&](const char* name) { return test::settings_item(*ui, name); };
    // Reads 0 while no deck is live, which is the value the step before Apply insists on.
    const auto live_deck = [&] { return ui->windows()->set().main->app_bridge().live_deck(); };
    // Types `text` over the field's whole text, key by key, as the user does.
    const auto type_into = [&](const char* name, const std::string& text) {
        const QString shown = qm::test::type_over(item(name), text);
        if (shown != QString::fromStdString(text)) {
            steps.failure = fmt::format("{} shows {}", name, shown.toStdString());
        }
    };
    // The toggle is reached through a property of its row. Null means that the row is not there
    // yet, which the layout step waits out; later steps use the result without checking.
    const auto toggle_of = [&](const char* row) {
        QQuickItem* found = item(row);
        return found != nullptr ? found->property("toggle").value<QQuickItem*>() : nullptr;
    };
    const auto saved = [&] { return test::read_json(settings_file); };

    steps.add("the main window is up", [&] { return test::main_window_up(*ui); });
    test::add_open_settings(steps, *ui, "the DMX tab chosen", "tab_6");
    // A width above zero and a column moved away from x = 0 show that the layout has run, so
    // clicks will land on the items. The label confirms that the page starts from the saved "off"
    // state.
    steps.add("the DMX page laid out", [&] {
        QQuickItem* toggle = toggle_of("artnet_control_enabled_row");
        QQuickItem* channel = item("artnet_channel_column");
        return toggle != nullptr && channel != nullptr && toggle->width() > 0 && channel->x() > 0 &&
               toggle->property("label").toString() == QStringLiteral("Disabled");
    });
    steps.add("Art-Net control on with subnet 0, universe 1, channel 5", [&] {
        click(toggle_of("artnet_control_enabled_row"));
        type_into("artnet_subnet_edit", "0");
        type_into("artnet_universe_edit", std::to_string(kArtnetUniverse));
        type_into("artnet_channel_edit", std::to_string(kArtnetChannel));
        if (toggle_of("artnet_control_enabled_row")->property("label").toString() !=
            QStringLiteral("Enabled")) {
            steps.failure = "the Art-Net control toggle did not turn on";
        }
        // The watch starts only after the typing is finished, so the full 1.5 s is spent with the
        // edited but unapplied values.
        until = Clock::now() + 1500ms;
        return true;
    });
    // Sends about every 300 ms for 1.5 s, around five packets, and checks the live deck on every
    // poll. Repeating them makes it unlikely that one lost datagram is what kept the deck
    // unchanged.
    steps.add("before Apply an ArtDmx with 2 at channel 5 changes nothing", [&] {
        if (Clock::now() >= next_send) {
            if (!send_artdmx(2)) {
                steps.failure = "cannot send the ArtDmx";
            }
            next_send = Clock::now() + 300ms;
        }
        if (live_deck() != 0) {
            steps.failure = fmt::format("deck {} went live before Apply", live_deck());
        }
        return Clock::now() >= until;
    });
    steps.add("Apply clicked", [&] {
        click(item("apply_button"));
        return true;
    });
    // The deck is checked before sending, so nothing more is sent once it is live. Packets that
    // arrive before the input has started listening are lost, hence the resending.
    steps.add("after Apply the ArtDmx makes deck 2 live", [&] {
        if (live_deck() == 2) {
            return true;
        }
        // The send result is ignored here: a failed send is simply followed by another 300 ms
        // later, until the run's time limit.
        if (Clock::now() >= next_send) {
            (void)send_artdmx(2);
            next_send = Clock::now() + 300ms;
        }
        return false;
    });
    // The fallback of -1 matters for the subnet: the expected value is 0, so a missing key must
    // not read as 0.
    steps.add("settings.json holds the Art-Net control", [&] {
        const auto json = saved();
        return !json.is_discarded() && json.value("artnet_control_enabled", false) &&
               json.value("artnet_control_subnet", -1) == 0 &&
               json.value("artnet_control_universe", -1) == kArtnetUniverse &&
               json.value("artnet_control_channel", -1) == kArtnetChannel;
    });
    steps.add("sACN control on, our veth end picked, universe 2, channel 9", [&] {
        click(toggle_of("sacn_control_enabled_row"));
        const QStringList addresses =
            test::settings_window(*ui)->property("interface_addresses").toStringList();
        // The position in the window's address list is used as the row to pick, so the selector
        // must show the addresses in the same order.
        const auto row = addresses.indexOf(QString::fromStdString(ns->our_ip));
        // indexOf gives -1 when the address is absent; the step then fails with the list that was
        // offered.
        if (row < 0) {
            steps.failure = "the selector does not offer " + ns->our_ip + ": " +
                            addresses.join(QStringLiteral(", ")).toStdString();
            return true;
        }
        QMetaObject::invokeMethod(item("sacn_listen_address_selector"), "pick",
                                  Q_ARG(QVariant, QVariant(static_cast<int>(row))));
        type_into("sacn_universe_edit", std::to_string(kSacnUniverse));
        type_into("sacn_channel_edit", std::to_string(kSacnChannel));
        return true;
    });
    steps.add("Apply clicked again", [&] {
        click(item("apply_button"));
        return true;
    });
    // Waits for the saved file before any sACN value is sent, so a wrong field shows up here and
    // not as a deck that never goes live.
    steps.add("settings.json holds the sACN control", [&] {
        const auto json = saved();
        return !json.is_discarded() && json.value("sacn_control_enabled", false) &&
               json.value("sacn_listen_address", std::string()) == ns->our_ip &&
               json.value("sacn_universe", -1) == kSacnUniverse &&
               json.value("sacn_channel", -1) == kSacnChannel;
    });
    steps.add("olad setting 3 at channel 9 makes deck 3 live", [&] {
        if (live_deck() == 3) {
            return true;
        }
        if (Clock::now() >= next_send) {
            std::string values;
            // Builds "0,0,0,0,0,0,0,0,0,3": nine zeros, then the deck number at index 9.
            for (int i = 0; i < kSacnChannel; ++i) {
                values += "0,";
            }
            if (!stream->send(values + "3")) {
                steps.failure = "cannot write to ola_streaming_client";
            }
            next_send = Clock::now() + 500ms;
        }
        return false;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // Ends the program's UI while olad and its client are still running, and before olad's output
    // is collected for the message below.
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, rig.err.str() + "--- olad ---\n" + olad->output()));
}

} // namespace
} // namespace qm::app
