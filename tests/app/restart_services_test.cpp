// The service restart: which commands go out, in which order, for a table of settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/features.hpp"
#include "app/restart_services.hpp"
#include "app_test_support.hpp"
#include "audio/audio_engine_stand_in.hpp"
#include "audio/audio_service.hpp"
#include "feed/processing/brv_processor.hpp"
#include "messages/testing/recording_sender.hpp"
#include "midi/midi_bytes.hpp"
#include "midi/midi_manager.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "ndi/ndi_feature.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/link/link_commands.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/sacn/sacn_commands.hpp"
#include "net/tcnet/tcnet_commands.hpp"
#include "sharing/sharing_commands.hpp"
#include "support/eventually.hpp"
#include "web/web_commands.hpp"

namespace qm::app {
namespace {

// A network service's own command as its restart step posts it.
NetCommand feed_listener(brv::FeedListenerCommand c)
{
    // The tests compare posted commands with ==, so each helper wraps a bare command with the
    // service key and admission function that the restart is expected to use. A command wrapped
    // for another service would not count as the same one.
    return to_service(brv::kFeedListenerService, std::move(c), &brv::feed_listener_admission);
}
NetCommand link_(link::LinkCommand c)
{
    return to_service(link::kService, std::move(c), &link::admission);
}
// OSC is split over three services: this listener, the plain output and the grandMA3 output below.
// Their commands need separate wrappers even though the types all live in the osc namespace.
NetCommand osc_listener(osc::OscListenerCommand c)
{
    return to_service(osc::kListenerService, std::move(c), &osc::listener_admission);
}
NetCommand osc_output(osc::OscOutputCommand c)
{
    return to_service(osc::kOutputService, std::move(c), &osc::output_admission);
}
NetCommand ma3(osc::Ma3Command c)
{
    return to_service(osc::kMa3OutputService, std::move(c), &osc::ma3_admission);
}
// Art-Net's control listener and its output are separate services too, so stopping the listener is
// a different command stream from changing the output's bind address.
NetCommand artnet_listener(artnet::ArtnetListenerCommand c)
{
    return to_service(artnet::kControlListenerService, std::move(c), &artnet::listener_admission);
}
NetCommand artnet_output(artnet::ArtnetOutputCommand c)
{
    return to_service(artnet::kOutputService, std::move(c), &artnet::output_admission);
}
NetCommand sacn_listener(sacn::SacnListenerCommand c)
{
    return to_service(sacn::kControlListenerService, std::move(c), &sacn::listener_admission);
}
NetCommand web_(web::WebServerCommand c)
{
    return to_service(web::kService, std::move(c), &web::web_server_admission);
}
NetCommand tcnet_(tcnet::TcnetCommand c)
{
    return to_service(tcnet::kService, std::move(c), &tcnet::admission);
}
NetCommand sharing_(sharing::SharingCommand c)
{
    return to_service(sharing::kService, std::move(c), &sharing::sharing_admission);
}

// One restart with its surroundings: a sender that records the posted network commands, recording
// services that write a journal, the network services whose running flags the restart reads, and
// the live configuration it fills. The tests build a new one per case, so that no flag, journal
// line or posted command carries over.
struct Rig
{
    // Sets what the restart sees as already running, without starting anything. Call it before
    // restart(), since the flags decide whether stop commands go out.
    void set_all_running(bool on)
    {
        for (const auto& service : network.services()) {
            // A service may have no running flag and return null here; it is skipped, and its
            // commands cannot depend on this setting.
            if (auto flag = service->running()) {
                flag->store(on);
            }
        }
    }
    // An NDI output slot holds `ndi` (empty: the main window has not started the output yet); the
    // program's own NDI feature, whose slot stays empty, posts nothing.
    void restart(const Settings& settings, std::shared_ptr<ndi::NdiOutput> ndi = nullptr)
    {
        // The record is a local copy, so the NDI feature is added for this restart only, and a
        // second restart on the same rig begins from the plain services again.
        Services record = services.services();
        auto slot = std::make_shared<ndi::SharedNdiOutput>();
        slot->output = std::move(ndi);
        record.extra.add(ndi::make_ndi_feature(slot));
        auto list = program_features(record).services();
        // Given no feed sender, the sink stores the configuration straight into `live`, which is
        // what lets the tests read it back right after the call.
        restart_services(RestartTargets{sender, network, feed::live_configuration_sink(live), list},
                         settings);
    }
    // The journal without the audio lines, whose values the tests check on their own, and the room code
    // the sharing feature loaded when its network service was built.
    std::vector<std::string> others() const
    {
        // Keeps the journal's order, since the callers compare the whole sequence or its last
        // entry. The test on position 0 makes rfind a prefix check: "audio mix" is dropped, while
        // a line with "audio" further in would stay.
        std::vector<std::string> out;
        for (auto& e : services.journal->entries()) {
            if (e.rfind("audio", 0) != 0 && e != "room code") {
                out.push_back(e);
            }
        }
        return out;
    }

    std::shared_ptr<testing::RecordingNetSender> sender = std::make_shared<testing::RecordingNetSender>();
    test::RecordingServices services;
    // Built from `services`, so it must stay declared after it: members are initialised in
    // declaration order. Building the network services is also what puts the "room code" line in
    // the journal before any restart.
    net::NetServiceList network = program_features(services.services()).net_services({});
    feed::LiveDeckState live;
};

// Settings with every service switched on. Values that travel together differ from each other,
// such as subnet 1, universe 2 and channel 3, or the 10.0.0.x addresses, so that a command filled
// from the wrong field fails the comparison.
Settings everything_on()
{
    Settings s = default_settings();
    s.ip = "10.0.0.2";
    s.port = 3700;
    // Mode 1 is what the feed listener receives as MulticastMode::Listen.
    s.multicast_mode = 1;
    s.osc_enabled = true;
    s.osc_receiver_ip = "0.0.0.0";
    s.osc_receiver_port = 8001;
    s.osc_sender_ip = "10.0.0.9";
    s.osc_sender_port = 9001;
    s.artnet_control_enabled = true;
    s.artnet_listen_address = "10.0.0.3";
    s.artnet_control_subnet = 1;
    s.artnet_control_universe = 2;
    s.artnet_control_channel = 3;
    s.sacn_control_enabled = true;
    s.sacn_listen_address = "10.0.0.4";
    s.sacn_universe = 5;
    s.sacn_channel = 6;
    s.ableton_link_enabled = true;
    s.artnet_bind_address = "10.0.0.5";
    s.artnet_enabled = true;
    s.midi_enabled = true;
    s.midi_settings.midi_output_device = "Out A";
    s.midi_settings.midi_input_devices = "In B";
    s.webserver_enabled = true;
    s.webserver_port = 8443;
    s.webviewer_mode = 2;
    s.sklane_enabled = true;
    s.sklane_mode = 1;
    s.sklane_role = 1;
    s.tcnet_enabled = true;
    s.tcnet_bind_address = "10.0.0.6";
    s.ma3_enabled = true;
    s.ma3_sender_address = "10.0.0.7";
    s.ma3_sender_port = 8000;
    s.ma3_cmd_string = "";
    s.ma3_base_address = "/gma3/x";
    s.midi_clock_enabled = true;
    s.midi_timecode_enabled = true;
    s.track_logging_enabled = true;
    s.fuzzy_matching = true;
    // 0.5 has an exact binary form, so the float reaches the journal as "0.5" with no rounding
    // digits.
    s.fuzzy_threshold = 0.5F;
    return s;
}

// Compares complete command lists for services on or off, combined with running or not, then
// checks just the feed listener's command for the multicast variants. The list comparison covers
// order as well as content, so moving a feature's place in the program changes the expected lists
// here.
TEST(RestartServices, CommandSequences)
{
    // With multicast_mode absent, the older `multicast` flag decides: false gives Broadcast and
    // true gives Listen, as the two file cases below expect.
    Settings old_file = default_settings();
    old_file.multicast_mode.reset();
    old_file.multicast = false;
    Settings listen = default_settings();
    listen.multicast_mode.reset();
    listen.multicast = true;
    // A mode outside the known range falls back to Broadcast, so 5 must not reach the listener as
    // a raw enum value.
    Settings mode_five = default_settings();
    mode_five.multicast_mode = 5;
    Settings mode_off = default_settings();
    mode_off.multicast_mode = 0;

    // In the features' order: the feed listener, Link, OSC and grandMA3, Art-Net, sACN, the web viewer,
    // TCNet, sharing.
    const std::vector<NetCommand> every_start{
        feed_listener(brv::StartBrvListener{brv::MulticastMode::Listen, 3700, "10.0.0.2"}),
        link_(link::StartLink{}),
        osc_listener(osc::StartOscListener{8001, "0.0.0.0"}),
        osc_output(osc::SetOscTarget{9001, "10.0.0.9"}),
        ma3(osc::SetMa3Enabled{true}),
        ma3(osc::SetMa3Target{8000, "10.0.0.7"}),
        ma3(osc::SetMa3Command{""}),
        ma3(osc::SetMa3Address{"/gma3/x"}),
        artnet_listener(artnet::StartArtnetListener{1, 2, 3, "10.0.0.3"}),
        artnet_output(artnet::SetArtnetBindAddress{"10.0.0.5"}),
        artnet_output(artnet::SetArtnetEnabled{true}),
        sacn_listener(sacn::StartSacnListener{5, 6, "10.0.0.4"}),
        web_(web::StartWebServer{8443}),
        web_(web::SetWebViewerMode{2}),
        tcnet_(tcnet::StartTcnet{"10.0.0.6"}),
        sharing_(sharing::SetSkerrowlaneMode{1}),
        sharing_(sharing::SetSkerrowlaneRole{1}),
        sharing_(sharing::StartSkerrowlane{false}),
    };
    // The same starts as above with a stop put in front of each service that was running: 18
    // commands become 25, with seven stops. Link gets no stop before its start. Entries are taken
    // from every_start by index, so a command inserted there shifts the numbers used here. Sharing
    // is stopped only after its mode and role are set, directly before its start.
    std::vector<NetCommand> every_restart{
        feed_listener(brv::StopBrvListener{}),
        every_start[0],
        every_start[1],
        osc_listener(osc::StopOscListener{}),
        every_start[2],
        every_start[3],
        every_start[4],
        every_start[5],
        every_start[6],
        every_start[7],
        artnet_listener(artnet::StopArtnetListener{}),
        every_start[8],
        every_start[9],
        every_start[10],
        sacn_listener(sacn::StopSacnListener{}),
        every_start[11],
        web_(web::StopWebServer{}),
        every_start[12],
        every_start[13],
        tcnet_(tcnet::StopTcnet{}),
        every_start[14],
        every_start[15],
        every_start[16],
        sharing_(sharing::StopSkerrowlane{}),
        every_start[17],
    };
    // With everything off, the feed listener still starts, on its default port and address, and
    // Link still gets its stop. Outputs receive their enabled flag, address or mode, but the
    // optional listeners, the web server, TCNet and sharing get no stop, because none of them was
    // running. The grandMA3 output gets only the disabled flag, without target, command or
    // address.
    const std::vector<NetCommand> all_off_fresh{
        feed_listener(brv::StartBrvListener{brv::MulticastMode::Broadcast, 3650, "127.0.0.1"}),
        link_(link::StopLink{}),
        osc_output(osc::SetOscTarget{9000, "127.0.0.1"}),
        ma3(osc::SetMa3Enabled{false}),
        artnet_output(artnet::SetArtnetBindAddress{"127.0.0.1"}),
        artnet_output(artnet::SetArtnetEnabled{false}),
        web_(web::SetWebViewerMode{0}),
        sharing_(sharing::SetSkerrowlaneMode{0}),
        sharing_(sharing::SetSkerrowlaneRole{0}),
    };
    // The nine commands above plus seven stops, one for each service whose running flag was set.
    // Each stop precedes that service's own settings, except for sharing, where mode and role go
    // out first.
    const std::vector<NetCommand> all_off_running{
        feed_listener(brv::StopBrvListener{}),
        feed_listener(brv::StartBrvListener{brv::MulticastMode::Broadcast, 3650, "127.0.0.1"}),
        link_(link::StopLink{}),
        osc_listener(osc::StopOscListener{}),
        osc_output(osc::SetOscTarget{9000, "127.0.0.1"}),
        ma3(osc::SetMa3Enabled{false}),
        artnet_listener(artnet::StopArtnetListener{}),
        artnet_output(artnet::SetArtnetBindAddress{"127.0.0.1"}),
        artnet_output(artnet::SetArtnetEnabled{false}),
        sacn_listener(sacn::StopSacnListener{}),
        web_(web::StopWebServer{}),
        web_(web::SetWebViewerMode{0}),
        tcnet_(tcnet::StopTcnet{}),
        sharing_(sharing::SetSkerrowlaneMode{0}),
        sharing_(sharing::SetSkerrowlaneRole{0}),
        sharing_(sharing::StopSkerrowlane{}),
    };
    // Builds the expected listener start from the case's own port and address, so these cases
    // depend only on how the multicast mode is chosen and not on the default values.
    auto first_only = [](const Settings& s, brv::MulticastMode mode) {
        return feed_listener(brv::StartBrvListener{mode, s.port, s.ip});
    };

    struct Case
    {
        const char* name;
        Settings settings;
        bool running;
        std::vector<NetCommand> expected; // empty: check only the first command
        NetCommand first;
    };
    const std::vector<Case> cases{
        {"every service on, nothing running yet", everything_on(), false, every_start, every_start[0]},
        {"every service on and running", everything_on(), true, every_restart, every_restart[0]},
        {"every service off, nothing running", default_settings(), false, all_off_fresh, all_off_fresh[0]},
        {"every service off, all running", default_settings(), true, all_off_running, all_off_running[0]},
        {"file without multicast_mode, multicast off",
         old_file,
         false,
         {},
         first_only(old_file, brv::MulticastMode::Broadcast)},
        {"file without multicast_mode, multicast on",
         listen,
         false,
         {},
         first_only(listen, brv::MulticastMode::Listen)},
        {"multicast_mode above 2",
         mode_five,
         false,
         {},
         first_only(mode_five, brv::MulticastMode::Broadcast)},
        {"multicast_mode 0", mode_off, false, {}, first_only(mode_off, brv::MulticastMode::Off)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Set even when false, so that each case states its starting condition itself.
        rig.set_all_running(c.running);
        rig.restart(c.settings);
        const auto posted = rig.sender->posted();
        if (!c.expected.empty()) {
            EXPECT_EQ(posted, c.expected);
        }
        // Stops the test here when nothing was posted, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.front(), c.first);
    }
}

// Covers what the restart does besides network commands. The first part compares the journal of
// the recording services; the second follows the live configuration along its two routes, stored
// directly or posted to the processing thread.
TEST(RestartServices, MidiTrackLogMatchingAndLiveConfiguration)
{
    struct Case
    {
        const char* name;
        Settings settings;
        std::vector<std::string> journal;
    };
    // MIDI on with no device chosen: the expected journal has neither the close of the "MIDI off"
    // case nor any output or input line, while clock and timecode are still set.
    Settings midi_on_no_devices = default_settings();
    midi_on_no_devices.midi_enabled = true;
    Settings on = everything_on();
    const std::vector<Case> cases{
        {"MIDI off",
         default_settings(),
         {"midi close", "midi clock false", "midi timecode false", "chat ciphers none", "track log discard",
          "track log false", "fuzzy false 0.8", "mcp 0"}},
        {"MIDI on without devices",
         midi_on_no_devices,
         {"midi clock false", "midi timecode false", "chat ciphers none", "track log discard",
          "track log false", "fuzzy false 0.8", "mcp 0"}},
        {"everything on",
         on,
         {"midi output Out A", "midi input In B", "midi clock true", "midi timecode true",
          "chat ciphers none", "track log true", "fuzzy true 0.5", "mcp 0"}},
    };
    // others() leaves out the audio lines, so a change in how audio is restarted does not disturb
    // these lists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.restart(c.settings);
        EXPECT_EQ(rig.others(), c.journal);
    }

    Rig rig;
    Settings s = default_settings();
    // The enum stands for the fractional rate: 29.97 is expected in the live configuration, not 29
    // or 30.
    s.fps = FrameRate::kFrameRate29;
    s.global_timecode_offset = 1.5F;
    s.fader_control_mode = 2;
    // Neither 4 nor 6, to show that the value is mapped rather than copied.
    s.deck_count = 5;
    s.webviewer_mode = 3;
    s.sklane_mode = 4;
    rig.restart(s);
    EXPECT_DOUBLE_EQ(rig.live.configuration().frame_rate, 29.97);
    EXPECT_DOUBLE_EQ(rig.live.configuration().global_offset, 1.5);
    EXPECT_EQ(rig.live.configuration().fader_control_mode, 2);
    EXPECT_EQ(rig.live.configuration().deck_count, 4); // anything but 6 is 4
    EXPECT_EQ(rig.live.configuration().webviewer_mode, 3);
    EXPECT_EQ(rig.live.configuration().sklane_mode, 4);
    // The second restart on the same rig must replace the stored configuration, and 6 is the one
    // count that passes through unchanged.
    s.deck_count = 6;
    rig.restart(s);
    EXPECT_EQ(rig.live.configuration().deck_count, 6);

    // Once the processing thread runs, the configuration goes to it whole and nothing is stored here.
    Rig running;
    // Stands for the processing thread's queue. Handing it to the sink switches the restart from
    // storing the configuration to posting it.
    auto feed = std::make_shared<testing::RecordingSender<feed::BrvEvent>>();
    const auto list = program_features(running.services.services()).services();
    restart_services(RestartTargets{running.sender, running.network,
                                    feed::live_configuration_sink(running.live, feed), list},
                     s);
    // Still the values of a fresh LiveDeckState, although `s` asks for 29.97, 1.5 and 3: the
    // restart has posted them and left the state alone.
    EXPECT_DOUBLE_EQ(running.live.configuration().frame_rate, 30.0);
    EXPECT_DOUBLE_EQ(running.live.configuration().global_offset, 0.0);
    EXPECT_EQ(running.live.configuration().webviewer_mode, 0);
    const auto posted = feed->posted();
    // One event carries the entire configuration, so the receiver cannot see half of an update.
    // The size must also be checked before posted[0] is read.
    ASSERT_EQ(posted.size(), 1U);
    // get_if gives null for any other event type, hence the ASSERT before the pointer is used.
    // Both this pointer and the next point into `posted`, which has to outlive them.
    const auto* command = std::get_if<feed::brv_event::Command>(&posted[0]);
    ASSERT_NE(command, nullptr);
    const auto* configuration =
        std::get_if<feed::brv_event::live_command::ApplyLiveConfiguration>(&command->command);
    ASSERT_NE(configuration, nullptr);
    EXPECT_DOUBLE_EQ(configuration->frame_rate, 29.97);
    EXPECT_DOUBLE_EQ(configuration->global_offset, 1.5);
    EXPECT_EQ(configuration->fader_control_mode, 2);
    // `s` still holds the 6 set above, so the deck count was already mapped before posting.
    EXPECT_EQ(configuration->deck_count, 6);
    EXPECT_EQ(configuration->webviewer_mode, 3);
    EXPECT_EQ(configuration->sklane_mode, 4);
    // The processing thread stores it as start-up does.
    feed::apply_live_configuration(running.live, *configuration);
    EXPECT_DOUBLE_EQ(running.live.configuration().frame_rate, 29.97);
    EXPECT_EQ(running.live.configuration().deck_count, 6);
    EXPECT_EQ(running.live.configuration().sklane_mode, 4);

    // A queue whose thread has ended refuses the post: logged, nothing stored.
    feed->close();
    // Starts capturing just before the refused restart, so that the count below covers that
    // restart alone.
    qm::test::LogCapture log;
    restart_services(RestartTargets{running.sender, running.network,
                                    feed::live_configuration_sink(running.live, feed), list},
                     default_settings());
    const auto lines = log.lines();
    // Exactly one warning is expected: none would hide the loss, and more would mean the post was
    // tried or reported repeatedly.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& line) {
                                return line.level == spdlog::level::warn &&
                                       line.text ==
                                           "Live configuration dropped: the feed processing has stopped";
                            }),
              1);
    // The configuration applied earlier survives; a refused post does not fall back to storing
    // directly.
    EXPECT_DOUBLE_EQ(running.live.configuration().frame_rate, 29.97);
}

// The real MIDI thread on a scripted port: on opens the configured output and starts the clock, off
// closes it and leaves the clock running with nothing to send to.
TEST(RestartServices, MidiOnAndOffWithTheRealThread)
{
    // Shared with the manager, so the test can read the sent messages and the journal from outside
    // while the MIDI thread uses the port.
    auto access = std::make_shared<midi::testing::FakeMidiPortAccess>();
    access->set_ports({midi::testing::duplex_port(20, 0, "Synth", "Port 1")});
    auto manager = std::make_shared<midi::MidiManager>(access);
    manager->start({std::make_shared<midi::MidiMapping>()});
    Rig rig;
    // Swaps the real manager in for the recording MIDI service. The service list is built again on
    // each call, but the manager stays the same, so the second restart acts on the connection
    // opened by the first.
    const auto restart = [&](const Settings& settings) {
        auto services = rig.services.services();
        services.midi = manager;
        const auto list = program_features(services).services();
        restart_services(
            RestartTargets{rig.sender, rig.network, feed::live_configuration_sink(rig.live), list}, settings);
    };
    // Counts messages that consist of the single timing clock byte; anything longer does not match
    // the one-element vector.
    const auto ticks = [&] {
        const auto sent = access->sent_messages();
        return std::count(sent.begin(), sent.end(), std::vector<std::uint8_t>{midi::kTimingClock});
    };

    Settings on = default_settings();
    on.midi_enabled = true;
    // The device is named by client and port name followed by the numeric address, matching the
    // port 20:0 set up above.
    on.midi_settings.midi_output_device = "Synth:Port 1 20:0";
    on.midi_clock_enabled = true;
    restart(on);
    // The thread opens the port and ticks in its own time, so the test polls. Two ticks are asked
    // for because one would not show that the clock keeps repeating.
    EXPECT_TRUE(qm::test::eventually([&] { return manager->output_connected() && ticks() >= 2; }));

    // MIDI is off in the default settings, so this is the restart that has to close the output.
    restart(default_settings());
    EXPECT_TRUE(qm::test::eventually([&] { return !manager->output_connected(); }));
    // The manager is stopped before the client count and the journal are compared, so that they
    // describe the finished run.
    manager->stop();
    EXPECT_EQ(access->open_clients(), 0);
    // The full journal shows that one client was opened, connected, disconnected and closed, in
    // that order, with no second open in between.
    EXPECT_EQ(
        access->journal(),
        (std::vector<std::string>{"open QuillmarshViewerPro MIDI Output", "connect Synth:Port 1 20:0",
                                  "disconnect Synth:Port 1 20:0", "close QuillmarshViewerPro MIDI Output"}));
}

// The engine needs its new configuration before it reopens, and the mix is expected last. The test
// checks that order first, then the values that arrived.
TEST(RestartServices, AudioIsReconfiguredThenReopenedThenMixed)
{
    Rig rig;
    Settings s = default_settings();
    s.fps = FrameRate::kFrameRate25;
    s.ltc_enabled = true;
    s.metronome_enabled = true;
    s.audio_settings.device_name = "hw:1";
    s.audio_settings.sample_rate = 48000;
    s.audio_settings.buffer_size = 256;
    // Deliberately out of range: the mix below expects gains limited to 0 to 1, so 1.5 arrives as
    // 1.0 and the metronome's -0.2 as 0.0.
    s.audio_settings.timecode_gain = 1.5F;
    s.audio_settings.metronome_gain = -0.2F;
    s.audio_settings.metronome_offset_ms = 10.0F;
    // Three different bits, 1, 2 and 4, so that exchanged masks show up in the mix.
    s.audio_settings.ltc_channel_mask = 1;
    s.audio_settings.ltc_b_channel_mask = 2;
    s.audio_settings.metro_channel_mask = 4;
    rig.restart(s);
    std::vector<std::string> audio;
    for (auto& e : rig.services.journal->entries()) {
        if (e.rfind("audio", 0) == 0) {
            audio.push_back(e);
        }
    }
    EXPECT_EQ(audio, (std::vector<std::string>{"audio reconfigure", "audio reload", "audio mix"}));
    EXPECT_EQ(rig.services.audio->output, (audio::AudioOutputConfig{48000, 25.0, 256, "hw:1"}));
    EXPECT_EQ(rig.services.audio->mix, (audio::AudioMix{true, 1.0F, true, 0.0F, 10.0F, 1, 2, 4}));
}

// The offset is milliseconds times rate over 1000, rounded to a whole sample: 10 ms at 48000 gives
// 480, and 1 ms at 44100 gives 44.1, so 44.
TEST(RestartServices, MetronomeOffsetInSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float ms;
        std::uint32_t rate;
        std::int32_t samples;
    };
    // The extreme rows guard the conversion to a 32-bit integer. 1e9 ms at 48000 would be 4.8e10
    // samples, far beyond the range, so the result stops at the largest or smallest value; NaN
    // becomes 0. Converting such floats directly would be undefined behaviour.
    const Case cases[] = {
        {10.0F, 48000, 480},       {0.0F, 44100, 0},
        {0.5F, 1000, 1}, // half away from zero
        {-0.5F, 1000, -1},         {nan, 48000, 0},
        {1e9F, 48000, 2147483647}, {-1e9F, 48000, std::numeric_limits<std::int32_t>::min()},
        {1.0F, 44100, 44},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audio::metronome_offset_samples(c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
    }
}

TEST(RestartServices, NdiSettingsOnlyWhenTheOutputExists)
{
    // The NDI recorder writes to this separate journal and not to the rig's, so the comparison
    // below sees nothing but NDI lines.
    test::RecordingServices services;
    auto ndi = std::make_shared<test::RecordingNdi>(services.journal);
    Rig rig;
    Settings s = default_settings();
    s.ndi_enabled = true;
    // With no rate stored, the output is still given one: the journal expects 30.
    s.ndi_frame_rate.reset();
    s.ndi_full_ui = false;
    s.ndi_window_seconds = 8.0;
    rig.restart(s, ndi);
    EXPECT_EQ(services.journal->entries(), (std::vector<std::string>{"ndi enabled true", "ndi fps 30",
                                                                     "ndi full ui false", "ndi window 8"}));

    Rig start_up;
    start_up.restart(s, nullptr);
    for (auto& e : start_up.services.journal->entries()) {
        EXPECT_EQ(e.find("ndi"), std::string::npos) << e;
    }
}

TEST(RestartServices, ACommandQueueThatHasClosedDropsCommandsAndTheRestStillRuns)
{
    Rig rig;
    // Closed before the restart, so every post is refused from the first command on.
    rig.sender->close();
    rig.restart(everything_on());
    EXPECT_TRUE(rig.sender->posted().empty());
    // The same 18 commands as every_start, since nothing is marked as running and no stops are
    // added. Each one is still attempted after the first refusal.
    EXPECT_EQ(rig.sender->refused_count(), 18u);
    // The last step of the journal is reached, so refused network commands do not cut the restart
    // short.
    EXPECT_EQ(rig.others().back(), "mcp 0");
}

TEST(RestartServices, LogsItsStartLines)
{
    // Created before the rig, so lines logged while the services are being built would be caught
    // and fail the exact comparison too.
    test::LogLines log;
    Rig rig;
    rig.restart(everything_on());
    // The order follows the restart's steps: grandMA3, audio, MIDI, web server, TCNet, sharing.
    // Both flags in the last line are false because the start command carries false and no service
    // is marked as running.
    const std::vector<std::string> expected{
        "INFO QuillmarshViewer3: MA3 integration enabled. Target: 10.0.0.7:8000, Command String: ",
        "INFO QuillmarshViewer3: Audio manager reloaded successfully",
        "INFO QuillmarshViewer3: Setting MIDI output device to Out A",
        "INFO QuillmarshViewer3: Setting MIDI input device to In B",
        "INFO QuillmarshViewer3: Started web server on port 8443",
        "INFO QuillmarshViewer3: Started TCNet on 10.0.0.6",
        "INFO QuillmarshViewer3: Starting Skerrowlane",
        "INFO QuillmarshViewer3: start_skerrowlane() called (regenerate=false, already_running=false)",
    };
    EXPECT_EQ(log.messages(), expected);
}

// The reload is reported only when an output really opened again: never for a build without audio output.
TEST(RestartServices, AudioReloadIsLoggedOnlyWhenTheOutputOpened)
{
    const std::string line = "INFO QuillmarshViewer3: Audio manager reloaded successfully";
    // `opens` is what the recording audio service reports for its reload. Each pass has its own
    // log capture, so a line from the first pass cannot count in the second.
    for (const bool opens : {true, false}) {
        test::LogLines log;
        Rig rig;
        rig.services.audio->reload_opens = opens;
        rig.restart(everything_on());
        const auto messages = log.messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), opens ? 1 : 0) << opens;
    }

    test::LogLines log;
    Rig rig;
    // This list holds the audio service alone, over the engine used without real output. The
    // settings still ask for everything, yet the reload must not be reported as a success.
    services::ServiceList list;
    list.add(std::make_shared<audio::AudioService>(std::make_shared<audio::AudioEngineStandIn>()));
    restart_services(RestartTargets{rig.sender, rig.network, feed::live_configuration_sink(rig.live), list},
                     everything_on());
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 0);
}

} // namespace
} // namespace qm::app
