// The discovery records: equality as the peer list compares states, and the changes' one-byte kinds.
#include "net/link/discovery/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qm::link;

namespace {

TEST(LinkRecords, PeerStatesCompareFieldByField)
{
    PeerState a;
    a.timeline = Timeline{Tempo{120.0}, Beats{1}, TimeSpan::from_us(2)};
    PeerState b = a;
    EXPECT_EQ(a, b);
    // The next double above 120.0 already makes the states unequal, so tempo is compared exactly,
    // with no tolerance.
    b.timeline.tempo.value = std::nextafter(120.0, 200.0);
    EXPECT_NE(a, b);
    b = a;
    // Both sides hold the same NaN, yet they differ: doubles compare by value, not by bytes, and
    // NaN equals nothing, itself included.
    b.timeline.tempo.value = a.timeline.tempo.value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, b);

    PeerState c;
    PeerState d;
    // Port 0 with a real address still differs from the default endpoint that c holds.
    d.audio_endpoint = EndpointV4{boost::asio::ip::make_address_v4("10.0.0.2"), 0};
    EXPECT_NE(c, d);
    c.audio_endpoint = EndpointV4{boost::asio::ip::make_address_v4("10.0.0.2"), 0};
    EXPECT_EQ(c, d);
    d.start_stop_state.is_playing = true;
    EXPECT_NE(c, d);
}

TEST(LinkRecords, ChangeKinds)
{
    // The numbers are written out so that renumbering an existing kind fails here.
    EXPECT_EQ(kind_of(peer_state_change::SessionMembership{}), 0);
    EXPECT_EQ(kind_of(peer_state_change::SessionTimeline{}), 1);
    EXPECT_EQ(kind_of(peer_state_change::SessionStartStop{}), 2);
    EXPECT_EQ(kind_of(peer_state_change::PeerLeft{}), 3);
    EXPECT_EQ(kind_of(peer_state_change::AudioEndpoint{}), 4);
}

} // namespace
