// The peer list driven through the peers task's capacity-1 channel: the changes of an announcement in their
// order, repeats, self, moves between sessions, leaving nodes, the unique count of a session and a list
// held by another thread.
#include "net/link/discovery/peers.hpp"

#include "net/link/discovery/node_id.hpp"
#include "support/asio_run.hpp"
#include "support/link_ids.hpp"
#include "support/log_capture.hpp"
#include "support/other_holder.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using namespace qm::link;
using qm::test::node;
using qm::test::settle;

namespace {

PeerState state_of(char id, char session, double bpm = 120.0, bool playing = false)
{
    PeerState state;
    state.node_id = node(id);
    state.session_id = SessionId{node(session)};
    state.timeline.tempo = Tempo{bpm};
    state.start_stop_state.is_playing = playing;
    return state;
}

struct PeersRig : ::testing::Test
{
    asio::io_context io;
    TaskLifecycle lifecycle;
    std::shared_ptr<PeerList> list = std::make_shared<PeerList>();
    std::shared_ptr<Guarded<PeerState>> self = std::make_shared<Guarded<PeerState>>(state_of('S', 'S'));
    qm::io::QueueSender<PeerEvent> events{nullptr};
    std::optional<qm::io::QueueReceiver<PeerStateChanges>> changes;
    qm::test::LogCapture log{{qm::log::target_logger(kPeersLogTarget)}};

    // The peers task between two capacity-1 channels, with the gateway lifecycle running.
    void SetUp() override
    {
        auto [event_tx, event_rx] = qm::io::make_queue<PeerEvent>(io.get_executor(), 1);
        auto [change_tx, change_rx] = qm::io::make_queue<PeerStateChanges>(io.get_executor(), 1);
        events = std::move(event_tx);
        changes.emplace(std::move(change_rx));
        asio::co_spawn(io,
                       run_peers_task(Peers{list, self, std::move(change_tx)}, subscribe(lifecycle),
                                      std::move(event_rx)),
                       asio::detached);
        settle(io);
        asio::co_spawn(io, start_lifecycle(lifecycle), asio::detached);
        settle(io);
        ASSERT_EQ(lifecycle.state(), LifecycleState::running());
    }

    // Sends one event and gives the batches it produced.
    std::vector<PeerStateChanges> feed(PeerEvent event)
    {
        EXPECT_FALSE(events.try_send(std::move(event)).has_value());
        settle(io);
        std::vector<PeerStateChanges> batches;
        while (auto batch = changes->try_receive()) {
            batches.push_back(std::move(*batch));
            settle(io);
        }
        return batches;
    }
    std::vector<PeerStateChanges> saw(PeerState state) { return feed(peer_event::SawPeer{std::move(state)}); }

    std::vector<NodeId> listed() const
    {
        std::vector<NodeId> ids;
        for (const auto& entry : list->get()) {
            ids.push_back(entry.node_id);
        }
        return ids;
    }
};

std::vector<std::uint8_t> kinds(const PeerStateChanges& batch)
{
    std::vector<std::uint8_t> out;
    for (const auto& change : batch) {
        out.push_back(kind_of(change));
    }
    return out;
}

constexpr std::uint8_t kMembership = 0;
constexpr std::uint8_t kTimeline = 1;
constexpr std::uint8_t kStartStop = 2;
constexpr std::uint8_t kLeft = 3;
constexpr std::uint8_t kAudio = 4;

TEST_F(PeersRig, TheFirstAnnouncementGivesFourChangesInOrderAndARepeatNone)
{
    const PeerState p1 = state_of('A', 'X');
    const auto batches = saw(p1);
    ASSERT_EQ(batches.size(), 1U);
    EXPECT_EQ(kinds(batches[0]), (std::vector<std::uint8_t>{kTimeline, kStartStop, kMembership, kAudio}));
    EXPECT_EQ(batches[0][0], PeerStateChange(peer_state_change::SessionTimeline{p1.session_id, p1.timeline}));
    EXPECT_EQ(batches[0][1],
              PeerStateChange(peer_state_change::SessionStartStop{p1.session_id, p1.start_stop_state}));
    EXPECT_EQ(batches[0][3], PeerStateChange(peer_state_change::AudioEndpoint{p1.node_id, std::nullopt}))
        << "no audio endpoint: the change carries none";
    EXPECT_EQ(log.count("debug sending peer state changes to controller"), 1U);

    EXPECT_TRUE(saw(p1).empty()) << "a repeat changes nothing";
    EXPECT_EQ(listed(), std::vector<NodeId>{node('A')});

    // A new audio endpoint alone.
    PeerState with_audio = p1;
    with_audio.audio_endpoint = EndpointV4{boost::asio::ip::address_v4({10, 0, 0, 2}), 4000};
    const auto audio = saw(with_audio);
    ASSERT_EQ(audio.size(), 1U);
    EXPECT_EQ(audio[0],
              (PeerStateChanges{peer_state_change::AudioEndpoint{p1.node_id, with_audio.audio_endpoint}}));
}

TEST_F(PeersRig, OurOwnStateGivesOnlyTheSelfLine)
{
    EXPECT_TRUE(saw(state_of('S', 'S')).empty());
    EXPECT_TRUE(list->get().empty());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"debug ignoring peer state from self (node 0x5353535353535353)"});
}

TEST_F(PeersRig, MovesBetweenSessionsAndSharedStartStopStates)
{
    ASSERT_EQ(saw(state_of('A', 'X', 120.0)).size(), 1U);
    ASSERT_EQ(saw(state_of('B', 'Y', 130.0, true)).size(), 1U);

    // A moves to Y, whose timeline is known, with B's start/stop state: membership only.
    const auto moved = saw(state_of('A', 'Y', 130.0, true));
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(kinds(moved[0]), std::vector<std::uint8_t>{kMembership});

    // A new node whose start/stop equals a listed one in another session: no start/stop change.
    const auto third = saw(state_of('C', 'Z', 140.0, true));
    ASSERT_EQ(third.size(), 1U);
    EXPECT_EQ(kinds(third[0]), (std::vector<std::uint8_t>{kTimeline, kMembership, kAudio}));

    // A tempo differing in its last bit is a new timeline of the same session.
    const double next = std::nextafter(140.0, 200.0);
    const auto retuned = saw(state_of('C', 'Z', next, true));
    ASSERT_EQ(retuned.size(), 1U);
    EXPECT_EQ(kinds(retuned[0]), std::vector<std::uint8_t>{kTimeline});
    EXPECT_EQ(listed(), (std::vector<NodeId>{node('A'), node('B'), node('C')}));
}

TEST_F(PeersRig, LeavingAndTimedOutNodesAreRemovedAndAnUnknownOneChangesNothing)
{
    for (const char id : {'A', 'B', 'C'}) {
        ASSERT_EQ(saw(state_of(id, 'X')).size(), 1U);
    }
    EXPECT_TRUE(feed(peer_event::PeerLeft{node('Q')}).empty());
    EXPECT_EQ(log.count("info Peer count changed from 3 to 3 after removing peer 0x5151515151515151"), 1U);
    EXPECT_EQ(
        log.count("info No session membership change for peer 0x5151515151515151 (peer not found in list)"),
        1U);

    EXPECT_EQ(feed(peer_event::PeerLeft{node('B')}),
              std::vector<PeerStateChanges>{{peer_state_change::PeerLeft{}}});
    EXPECT_EQ(feed(peer_event::PeerTimedOut{node('A')}),
              std::vector<PeerStateChanges>{{peer_state_change::PeerLeft{}}});
    EXPECT_EQ(listed(), std::vector<NodeId>{node('C')});
    EXPECT_EQ(log.count("info Removing peer 0x4242424242424242 from peers list"), 1U);
    EXPECT_EQ(log.count("info Successfully sent PeerLeft event for peer 0x4141414141414141"), 1U);
}

TEST_F(PeersRig, EventsWhileStoppedAndAClosedControllerEnd)
{
    asio::co_spawn(io, stop_lifecycle(lifecycle), asio::detached);
    settle(io);
    EXPECT_TRUE(saw(state_of('A', 'X')).empty());
    EXPECT_TRUE(list->get().empty()) << "discarded while the lifecycle does not run";

    asio::co_spawn(io, start_lifecycle(lifecycle), asio::detached);
    settle(io);
    changes.reset();
    EXPECT_TRUE(saw(state_of('A', 'X')).empty());
    EXPECT_EQ(log.count("debug Failed to send peer state changes: channel closed"), 1U);
    EXPECT_EQ(listed(), std::vector<NodeId>{node('A')}) << "the list keeps its new content";
    EXPECT_TRUE(feed(peer_event::PeerLeft{node('A')}).empty());
    EXPECT_EQ(log.count("debug Failed to send peer left event: channel closed"), 1U);
}

TEST(PeerList, UniqueSessionCountSkipsSelfAndOtherSessionsAndIsZeroWhileHeld)
{
    PeerList list(std::vector<PeerState>{state_of('A', 'S'), state_of('M', 'S'), state_of('B', 'T'),
                                         state_of('C', 'S')});
    const SessionId s{node('S')};
    EXPECT_EQ(unique_session_peer_count(s, list, node('M')), 2U);
    EXPECT_EQ(unique_session_peer_count(SessionId{node('T')}, list, node('M')), 1U);

    // Only neighbours are compared: A, A, C, A counts A twice.
    PeerList repeated(std::vector<PeerState>{state_of('A', 'S'), state_of('A', 'S'), state_of('C', 'S'),
                                             state_of('A', 'S')});
    EXPECT_EQ(unique_session_peer_count(s, repeated, node('M')), 3U);

    qm::test::LogCapture log{{qm::log::target_logger(kPeersLogTarget)}};
    {
        qm::test::OtherHolder holder(list.mutex());
        EXPECT_EQ(unique_session_peer_count(s, list, node('M')), 0U);
        reset_peers(list);
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "debug Could not acquire peers lock in unique_session_peer_count, returning 0",
                               "debug Could not acquire peers lock in reset_peers"}));
    EXPECT_EQ(list.get().size(), 4U) << "a busy reset leaves the list";
    reset_peers(list);
    EXPECT_TRUE(list.get().empty());
}

} // namespace
