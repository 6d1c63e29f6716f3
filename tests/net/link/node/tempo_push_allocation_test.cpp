// The tempo push allocates nothing on its steady path (a changed timeline committed through to the
// node-state push, eight peers listed) while the Link target is filtered at WARN, as in the program.
#include "net/link/node/app_session_state.hpp"

#include "logging/log.hpp"
#include "support/counting_allocator.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using namespace qm::link;

namespace {

TEST(LinkTempoPushAllocation, ASteadyPushAllocatesNothing)
{
    const auto logger = qm::log::target_logger(kControllerLogTarget);
    const auto level = logger->level();
    logger->set_level(spdlog::level::warn);

    ControllerRecords records;
    records.clock_origin = records.clock->now();
    PeerState self;
    self.node_id.bytes.fill('N');
    self.session_id = SessionId{self.node_id};
    records.gateway.self_peer_state->set(self);
    records.sessions->current.set(Session{self.session_id, {}, {}});
    records.sessions->others.set({Session{self.session_id, {}, {}}});
    std::vector<PeerState> peers(8, self);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        peers[i].node_id.bytes.fill(static_cast<std::uint8_t>('a' + i));
    }
    records.gateway.peers->set(peers);
    push_tempo(records, 1.0, 120.0); // the first push leaves the all-zero start

    double beat = 2.0;
    const auto usage = qm::test::measure_allocations([&] {
        for (int i = 0; i < 100; ++i) {
            push_tempo(records, beat, i % 2 == 0 ? 121.0 : 120.0);
            beat += 1.0;
        }
    });
    logger->set_level(level);
    EXPECT_EQ(usage.allocations, 0U);
    EXPECT_EQ(records.gateway.self_peer_state->get().timeline, records.session_state->get().timeline);
    EXPECT_EQ(records.session_state->get().timeline.tempo, Tempo{120.0});
}

} // namespace
