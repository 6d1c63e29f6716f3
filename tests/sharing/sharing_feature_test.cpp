// The sharing feature: its restart step's posts, the room code it loads when the network services are
// built, and its feed listener with the sharing-only parts under the sharing client's name.
#include "sharing/sharing_feature.hpp"

#include "sharing/identity.hpp"
#include "sharing/room_code_regenerate.hpp"
#include "support/files.hpp"

#include "services/feature_testing.hpp"
#include "sharing/sharing_commands.hpp"
#include "support/log_capture.hpp"
#include "web/web_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::sharing {
namespace {

using test::admission_of;
using test::FeatureRig;
using test::posted_to;

// Stands in for the store on disk: it gives the same code on every call, whatever the argument,
// and counts the calls so that a test can tell when and how often the feature loads the code.
class FixedRoomCode final : public RoomCodeStore
{
  public:
    std::string load_or_create_room_code(bool) override
    {
        ++loads;
        return "q2wx5k3m";
    }
    int loads = 0;
};

// Joins a command with the admission it was posted under, so that one comparison of vectors checks
// the commands, their order and their admissions together.
struct Posted
{
    SharingCommand command;
    QueueAdmission admission;
    bool operator==(const Posted&) const = default;
};

TEST(SharingFeature, RestartPostsModeAndRoleBeforeItsStopAndStart)
{
    // One starting state, the new settings and the posts they must lead to.
    struct Case
    {
        const char* what;
        bool running;
        bool enabled;
        std::uint8_t mode;
        std::uint8_t role;
        std::vector<Posted> posted;
    };
    constexpr auto always = QueueAdmission::always;
    constexpr auto essential = QueueAdmission::essential;
    // Mode and role are posted first in every case. A stop follows only if the client was running,
    // and a start only if it is now enabled. The two middle cases use unequal values for mode and
    // role, so mixing them up would show.
    const std::vector<Case> cases{
        {"off and stays off",
         false,
         false,
         0,
         0,
         {{SetSkerrowlaneMode{0}, essential}, {SetSkerrowlaneRole{0}, essential}}},
        {"running, now off",
         true,
         false,
         1,
         0,
         {{SetSkerrowlaneMode{1}, essential},
          {SetSkerrowlaneRole{0}, essential},
          {StopSkerrowlane{}, always}}},
        {"off, now on",
         false,
         true,
         0,
         1,
         {{SetSkerrowlaneMode{0}, essential},
          {SetSkerrowlaneRole{1}, essential},
          {StartSkerrowlane{false}, essential}}},
        {"running and on: restarted",
         true,
         true,
         1,
         1,
         {{SetSkerrowlaneMode{1}, essential},
          {SetSkerrowlaneRole{1}, essential},
          {StopSkerrowlane{}, always},
          {StartSkerrowlane{false}, essential}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new feature and rig for each case keep the posts and the running flag of one case out
        // of the next.
        const auto feature = make_sharing_feature(std::make_shared<FixedRoomCode>());
        FeatureRig rig(kService);
        rig.flag->set_running(c.running);
        Settings s;
        s.sklane_enabled = c.enabled;
        s.sklane_mode = c.mode;
        s.sklane_role = c.role;
        s.webserver_enabled = true; // the web viewer's settings are not this step's
        s.webviewer_mode = 1;
        // The variable is already declared inside its own initializer, but a name before :: is
        // looked up among namespaces and types only, so log::logger() still means the namespace.
        test::LogCapture log({log::logger()});
        std::vector<Posted> posted;
        for (const auto& command : rig.restart(*feature, s)) {
            // The result is null when the command is not a SharingCommand for this service, so it
            // must be checked before it is dereferenced below.
            const auto* typed = posted_to<SharingCommand>(command, kService);
            ASSERT_NE(typed, nullptr);
            posted.push_back({*typed, admission_of(command)});
        }
        EXPECT_EQ(posted, c.posted);
        // The start is logged once when the client is enabled, also when it was running before; a
        // stop alone does not log this line.
        EXPECT_EQ(log.count("info Starting Skerrowlane"), c.enabled ? 1U : 0U);
    }
}

TEST(SharingFeature, NetServicesLoadTheRoomCodeIntoTheCell)
{
    auto store = std::make_shared<FixedRoomCode>();
    // The test and the feature share this cell, so the test can read what the feature puts there.
    auto cell = std::make_shared<RoomCodeCell>();
    const auto feature = make_sharing_feature(store, cell);
    EXPECT_EQ(store->loads, 0); // not before the network services are built
    net::NetServiceList list;
    feature->add_net_services(net::NetWorld{}, list);
    // Building the services loads the code exactly once, and the cell below holds that same code.
    EXPECT_EQ(store->loads, 1);
    EXPECT_EQ(cell->get(), "q2wx5k3m");
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0]->name(), kService);
    // The list must also know a running flag under the service's name, since the regenerate test
    // below looks it up that way.
    EXPECT_NE(list.running(kService), nullptr);

    // Without a cell of the caller's the feature keeps one of its own.
    net::NetServiceList own;
    // The handle to this feature is a temporary and is gone after the statement, yet the list
    // still has its one service.
    make_sharing_feature(store)->add_net_services(net::NetWorld{}, own);
    EXPECT_EQ(own.services().size(), 1U);
}

TEST(SharingFeature, ListenerPostsEverySharingPartToTheSharingClient)
{
    // No store is needed, because the test asks only for the listener and never builds the network
    // services that load the code.
    const auto feature = make_sharing_feature(nullptr);
    FeatureRig rig(kService);
    const auto listeners = rig.listeners(*feature);
    ASSERT_EQ(listeners.size(), 1U);
    auto& l = *listeners[0];
    const std::string titles[6] = {"A", "", "", "", "", ""};
    // Not running: only the latest-value cells' parts go out.
    l.on_live_timecode({1, 2, 3, 4, 25.0, true});
    l.on_next_cue({"Drop", 2, 16, true});
    // Frame 5 here and frame 6 in the running part differ on purpose: a post made while the client
    // is off could not pass for the later one.
    l.on_deck_timecode({1, 0, 0, 0, 5, 25.0, 0.2, 10.0, "T"});
    l.on_live_track_texts({"Title", "Artist"});
    // Goes out although the client is off, and so comes first in the expected list. The levels 1.0
    // and 0.0 become 255 and 0.
    l.on_deck_fader_levels({{1.0, 0.0}, 2});
    // The listener was made while the flag was off, so it must read the flag on each call and not
    // keep the value it had at the start.
    rig.flag->set_running(true);
    l.on_live_timecode({1, 2, 3, 4, 25.0, true});
    l.on_next_cue({"Drop", 2, 16, true});
    l.on_deck_timecode({1, 0, 0, 0, 6, 25.0, 0.24, 10.0, "T"});
    l.on_deck_titles_changed({{titles[0], titles[1], titles[2], titles[3], titles[4], titles[5]}});
    l.on_live_track_texts({"Title", "Artist"});
    std::vector<web::FeedCommand> posted;
    for (const auto& command : rig.network->take()) {
        const auto* typed = posted_to<web::FeedCommand>(command, kService);
        ASSERT_NE(typed, nullptr);
        // Feed parts are posted as droppable, unlike the mode, role, stop and start commands of
        // the restart step.
        EXPECT_EQ(admission_of(command), QueueAdmission::droppable);
        posted.push_back(*typed);
    }
    // The posts come in the order of the calls. The cue keeps its name and its 2, its true becomes
    // 1, and its 16 is not passed on.
    EXPECT_EQ(posted,
              (std::vector<web::FeedCommand>{
                  web::FaderLevels{{255, 0}}, web::LiveTimecode{1, 2, 3, 4, 25.0},
                  web::FeedText{"Drop", 2, 1}, web::DeckTimecode{1, 0, 0, 0, 6, 25.0F, 0.24, 10.0, "T"},
                  web::DeckTitles{{"A", "", "", "", "", ""}}, web::LiveTrackTexts{"Title", "Artist"}}));
}

TEST(SharingFeature, RegenerateSavesANewCodeAndMovesARunningClientToIt)
{
    // The new code is saved in both rounds; the running flag decides only whether the client is
    // moved to it at once.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "off");
        test::TempDir dir;
        test::write_text(dir.path() / "sklane_code.txt", "11111111");
        SharingIdentity identity(dir.path());
        RoomCodeCell cell;
        cell.set("11111111");
        FeatureRig rig(kService);
        rig.flag->set_running(running);
        auto poster = make_sharing_poster(rig.network);
        test::LogCapture log({log::logger()});

        // The code returned, the one in the file and the one in the cell must all be the same, or
        // the room shown and the room used would differ.
        const std::string code =
            regenerate_room_code(identity, &cell, rig.network_services.running(kService), *poster);
        EXPECT_EQ(code.size(), 8U);
        EXPECT_NE(code, "11111111");
        EXPECT_EQ(test::read_text(dir.path() / "sklane_code.txt"), code);
        EXPECT_EQ(cell.get(), code);
        // The start reads the saved code back: the same one.
        EXPECT_EQ(identity.load_or_create_room_code(false), code);

        std::vector<SharingCommand> posted;
        for (const auto& command : rig.network->take()) {
            posted.push_back(*posted_to<SharingCommand>(command, kService));
        }
        // The stop must come before the start. The start carries false because the new code is
        // already saved; asking for another one would make the code just returned out of date.
        if (running) {
            EXPECT_EQ(posted, (std::vector<SharingCommand>{StopSkerrowlane{}, StartSkerrowlane{false}}));
            EXPECT_EQ(log.count("info start_skerrowlane() called (regenerate=false, already_running=true)"),
                      1U);
        } else {
            // With the client off nothing is posted or logged. The saved code simply waits for the
            // next start.
            EXPECT_TRUE(posted.empty());
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

} // namespace
} // namespace qm::sharing
