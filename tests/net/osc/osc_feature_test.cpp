// The OSC feature as the program sees it: the network services it adds, what its restart steps post for a
// table of settings, and what its feed listeners post for the feed's events.
#include "net/osc/osc_feature.hpp"

#include "logging/log.hpp"
#include "net/osc/osc_commands.hpp"
#include "services/feature_testing.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qm::NetCommand;
using qm::OscMessage;
using qm::OscPacket;
using qm::QueueAdmission;
namespace osc = qm::osc;

// What a sender of `command` to `service` posts, with the admission the test expects (not the one the
// code computes, so that a wrong policy shows).
using qm::to_service;

// Addresses a command to the listener service. The caller names the admission because it differs
// by command: the restart test expects always for a stop and essential for a start.
NetCommand listener(osc::OscListenerCommand command, QueueAdmission admission)
{
    return to_service(osc::kListenerService, std::move(command), admission);
}

NetCommand output(osc::OscOutputCommand command, QueueAdmission admission)
{
    return to_service(osc::kOutputService, std::move(command), admission);
}

// Derives the expected admission from the command held in the variant: a tempo update may be
// dropped, while a change of setting has to arrive. This rule is written out here apart from the
// code under test.
NetCommand ma3(osc::Ma3Command command)
{
    const auto admission =
        std::holds_alternative<osc::Ma3Bpm>(command) ? QueueAdmission::droppable : QueueAdmission::essential;
    return to_service(osc::kMa3OutputService, std::move(command), admission);
}

constexpr auto kEssential = QueueAdmission::essential;

// The feature with its own network services.
struct Rig : qm::test::OwnServicesRig
{
    // Gives the base rig the OSC feature alone, so the service lists and posted commands seen in
    // the tests come from this feature.
    Rig() : OwnServicesRig(osc::make_osc_feature()) {}
};

TEST(OscFeature, AddsItsNetworkServicesAndRestartStepsInOrder)
{
    Rig rig;
    // The views point into the services' own names, which is fine while the rig that holds the
    // services is alive.
    std::vector<std::string_view> net_names;
    for (const auto& service : rig.network.services()) {
        net_names.push_back(service->name());
    }
    EXPECT_EQ(net_names, (std::vector<std::string_view>{"OSC listener", "OSC output", "grandMA3 output"}));
    // The restart test dereferences this running flag, so the listener has to have one.
    EXPECT_NE(rig.network.running(osc::kListenerService), nullptr);

    // A second list, separate from the network services: these entries are the restart steps, and
    // OSC comes before grandMA3, the order in which the next test expects their posts.
    std::vector<std::string_view> names;
    for (const auto& service : rig.services.services()) {
        names.push_back(service->name());
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"OSC", "grandMA3"}));
}

struct RestartCase
{
    const char* name;
    qm::Settings settings;
    // Stored in the listener's running flag before the restart; it decides whether a stop is
    // posted.
    bool listener_running;
    // Checked in full and in order, so an extra, missing or swapped command fails the case.
    std::vector<NetCommand> posted;
    std::vector<std::string> log;
};

TEST(OscFeature, RestartPostsEachServicesOwnCommands)
{
    // The three ports and the addresses all differ, so a step that read the wrong field would post
    // a visibly wrong value.
    qm::Settings on = qm::default_settings();
    on.osc_enabled = true;
    on.osc_receiver_ip = "0.0.0.0";
    on.osc_receiver_port = 8001;
    on.osc_sender_ip = "10.0.0.9";
    on.osc_sender_port = 9001;
    on.ma3_enabled = true;
    on.ma3_sender_address = "10.0.0.7";
    on.ma3_sender_port = 8000;
    // An empty command is still posted as a setting, and the log line then ends right after
    // "Command String: ", with its trailing space.
    on.ma3_cmd_string = "";
    on.ma3_base_address = "/gma3/x";
    const qm::Settings off = qm::default_settings();

    // The stop is the one command here expected with the admission always.
    const auto stop = listener(osc::StopOscListener{}, QueueAdmission::always);
    const auto start = listener(osc::StartOscListener{8001, "0.0.0.0"}, kEssential);
    const std::vector<NetCommand> ma3_on{ma3(osc::SetMa3Enabled{true}),
                                         ma3(osc::SetMa3Target{8000, "10.0.0.7"}),
                                         ma3(osc::SetMa3Command{""}), ma3(osc::SetMa3Address{"/gma3/x"})};
    const std::string ma3_line = "info MA3 integration enabled. Target: 10.0.0.7:8000, Command String: ";
    // Takes the first list by value, so it can be extended and returned without touching the
    // shared ma3_on list.
    const auto with = [](std::vector<NetCommand> first, const std::vector<NetCommand>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };

    const std::vector<RestartCase> cases{
        {"on, nothing running",
         on,
         false,
         with({start, output(osc::SetOscTarget{9001, "10.0.0.9"}, kEssential)}, ma3_on),
         {ma3_line}},
        {"on, listener running",
         on,
         true,
         with({stop, start, output(osc::SetOscTarget{9001, "10.0.0.9"}, kEssential)}, ma3_on),
         {ma3_line}},
        {"off, nothing running",
         off,
         false,
         {output(osc::SetOscTarget{9000, "127.0.0.1"}, kEssential), ma3(osc::SetMa3Enabled{false})},
         {}},
        {"off, listener running",
         off,
         true,
         {stop, output(osc::SetOscTarget{9000, "127.0.0.1"}, kEssential), ma3(osc::SetMa3Enabled{false})},
         {}},
    };
    for (const auto& c : cases) {
        qm::test::LogCapture log({qm::log::logger()});
        Rig rig;
        // Presets the flag that the restart step consults, so no listener has to be started for
        // the running cases.
        rig.network.running(osc::kListenerService)->store(c.listener_running);
        rig.restart(c.settings);
        EXPECT_EQ(rig.sender->posted(), c.posted) << c.name;
        EXPECT_EQ(log.lines(), c.log) << c.name;
    }
}

TEST(OscFeature, FeedListenersPostToTheOutputs)
{
    Rig rig;
    // Value-initialised, with just the network sender and its services filled in, which is enough
    // for these listeners.
    qm::services::FeatureContext context{};
    context.network = rig.sender;
    context.network_services = &rig.network;
    qm::services::FeedListeners listeners;
    rig.feature->add_feed_listeners(context, listeners);
    // Also guards the two indexed calls at the end of the test.
    ASSERT_EQ(listeners.size(), 2U);

    qm::feed::TrackMetadata metadata{};
    metadata.deck = 2;
    metadata.title = "T";
    metadata.artist = "A";
    metadata.album = "L";
    qm::feed::MixerLevels levels{};
    // All the values are exact in binary, so turning the doubles into the floats of the OSC
    // message loses nothing and the comparison can be exact.
    levels.upfaders = {0.5, 1.0, 0.0, 0.25, 0.75, 0.125};
    levels.crossfader = 0.5;
    qm::feed::LiveBeat beat{};
    beat.beat = 3.0;
    beat.bpm = 124.5;
    // Both listeners get all three events. The first one answers each with an OSC message and the
    // second only the beat, so the grandMA3 tempo comes last.
    for (const auto& listener : listeners) {
        listener->on_track_metadata(metadata);
        listener->on_mixer_levels(levels);
        listener->on_live_beat(beat);
    }

    // Builds the expected post for feed data, which may be dropped, unlike the settings in the
    // restart test.
    const auto send = [](std::string address, std::vector<qm::OscArgument> args) {
        return output(osc::SendOsc{OscPacket{OscMessage{std::move(address), std::move(args)}}},
                      QueueAdmission::droppable);
    };
    // The deck number goes into the address, giving /quillmarsh/meta/2. In the control message the
    // crossfader sits fifth, after four upfaders and before the other two: 0.5, 1, 0, 0.25, then
    // 0.5 for the crossfader, then 0.75 and 0.125. The tempo goes to OSC as a float but stays a
    // double for grandMA3.
    EXPECT_EQ(rig.sender->posted(),
              (std::vector<NetCommand>{
                  send("/quillmarsh/meta/2", {std::string("T"), std::string("A"), std::string("L")}),
                  send("/quillmarsh/control", {0.5F, 1.0F, 0.0F, 0.25F, 0.5F, 0.75F, 0.125F}),
                  send("/quillmarsh/beat", {3.0F, 124.5F}),
                  ma3(osc::Ma3Bpm{124.5}),
              }));

    // Once the network thread has gone the posts are refused and nothing else happens.
    rig.sender->close();
    // One beat to each listener is one post from each, so two refusals show that both tried.
    listeners[0]->on_live_beat(beat);
    listeners[1]->on_live_beat(beat);
    EXPECT_EQ(rig.sender->refused_count(), 2U);
}

} // namespace
