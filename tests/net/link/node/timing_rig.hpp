// Controller records on a hand-driven clock, for the timing and tempo-push tests: host time 10 s, the
// Link target's log lines captured, and the state-change signal read without waiting.
#pragma once

#include "io/clock.hpp"
#include "logging/log.hpp"
#include "net/link/node/controller_state.hpp"
#include "support/link_ids.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace qm::link::testing {

inline TimeSpan us(std::int64_t value)
{
    return TimeSpan::from_us(value);
}

inline Timeline timeline(double bpm, std::int64_t beat_origin, std::int64_t time_origin_us)
{
    return Timeline{Tempo{bpm}, Beats{beat_origin}, us(time_origin_us)};
}

using qm::test::node;

inline SessionId session(char c)
{
    return SessionId{node(c)};
}

inline PeerState peer(char id, char session_of, const Timeline& line = {})
{
    PeerState state;
    state.node_id = node(id);
    state.session_id = session(session_of);
    state.timeline = line;
    return state;
}

struct TimingRig : ::testing::Test
{
    static constexpr std::int64_t kNow = 10'000'000; // host time, microseconds

    std::shared_ptr<io::ManualClock> clock = std::make_shared<io::ManualClock>();
    ControllerRecords records = [this] {
        ControllerRecords made;
        made.clock = clock;
        made.clock_origin = clock->now() - std::chrono::microseconds(kNow);
        return made;
    }();
    test::LogCapture log{{log::target_logger(kControllerLogTarget)}};

    // Whether the messenger's state-change signal was raised since the last look (takes its permit).
    bool state_change_raised()
    {
        boost::asio::io_context io;
        bool raised = false;
        auto signal = records.gateway.state_changed;
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                co_await signal->notified();
                raised = true;
            },
            boost::asio::detached);
        io.poll();
        if (!raised) {
            // Let the waiter end before its runtime goes; the wake is its own.
            signal->notify_one();
            io.poll();
            return false;
        }
        return true;
    }
};

} // namespace qm::link::testing
