// Tests of the async toolkit: stop races, the bounded feed, the steady ticker, the manual clock.
#include "io/clock.hpp"
#include "io/feed.hpp"
#include "io/stop.hpp"
#include "io/ticker.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using qm::io::BoundedFeed;
using qm::io::CatchUpTicker;
using qm::io::ManualClock;
using qm::io::SteadyTicker;

namespace {

// Drives each coroutine under test on a single-threaded io_context, stepping it with poll() or a
// bounded run_for(), and checks what it left behind in locals. spawn_into starts a coroutine and
// stores its result in an optional, so an empty optional means "still pending". The stop tests
// race a loopback receive, or a sleep on the manual clock, against a stop channel. The ticker
// tests move a ManualClock by hand, so their periods cost no real time. Once the context has run
// out of work it counts as stopped, and restart() must come before it is driven again.
template <typename T> void spawn_into(asio::io_context& io, asio::awaitable<T> work, std::optional<T>& out)
{
    // The completion handler keeps a reference to the caller's optional, so that optional must
    // live until the coroutine has finished or the context is no longer run.
    asio::co_spawn(io, std::move(work), [&out](std::exception_ptr error, T value) {
        if (error) {
            // Rethrowing inside the handler carries the exception out of poll() or run_for() into
            // the test body, so a failing coroutine is not mistaken for one that is still pending.
            std::rethrow_exception(error);
        }
        out = std::move(value);
    });
}

using ReceiveResult = std::tuple<boost::system::error_code, std::size_t>;

// The io_context is declared before the socket, so it is destroyed after it. Port 0 lets the
// system pick a free port, which send_to_self reads back from the socket.
struct StopRaceTest : ::testing::Test
{
    asio::io_context io;
    udp::socket socket{io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
    std::array<char, 64> buffer{};
    udp::endpoint sender;

    // as_tuple hands a receive error back as a value instead of throwing it. Data and sender go
    // into the fixture's own members, so one receive at a time may be pending.
    asio::awaitable<ReceiveResult> receive()
    {
        return socket.async_receive_from(asio::buffer(buffer), sender, asio::as_tuple(asio::use_awaitable));
    }
    // Sends synchronously from a short-lived second socket, so the io_context need not run for the
    // datagram to go out.
    void send_to_self(std::string_view text)
    {
        udp::socket out(io, udp::v4());
        out.send_to(asio::buffer(text.data(), text.size()), socket.local_endpoint());
    }
};

} // namespace

TEST_F(StopRaceTest, StopWinsOverPendingReceive)
{
    auto [source, token] = qm::io::make_stop_channel(io.get_executor());
    // Two levels: the outer optional is empty while the race runs, the inner one is empty when the
    // stop won.
    std::optional<std::optional<ReceiveResult>> result;
    spawn_into(io, qm::io::or_stop(token, receive()), result);
    // Runs the coroutine up to its waits without blocking, so that the stop below meets a receive
    // that is already pending.
    io.poll();
    ASSERT_FALSE(result.has_value()) << "the receive must still be pending";

    source.request_stop();
    source.request_stop(); // a second request must not block on the one-slot channel
    io.run_for(2s);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value()) << "stop must win";
    EXPECT_TRUE(token.stopped());

    // The cancelled receive left the socket usable.
    io.restart();
    std::optional<ReceiveResult> again;
    spawn_into(io, receive(), again);
    send_to_self("after");
    io.run_for(2s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(std::get<1>(*again), 5u);
}

TEST_F(StopRaceTest, DatagramWinsAndLeavesStopArmed)
{
    auto [source, token] = qm::io::make_stop_channel(io.get_executor());
    // The datagram goes out before the race starts, and no stop is requested, so the receive is
    // what ends it.
    send_to_self("hello");
    std::optional<std::optional<ReceiveResult>> result;
    spawn_into(io, qm::io::or_stop(token, receive()), result);
    io.run_for(2s);
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_FALSE(std::get<0>(**result));
    EXPECT_EQ(std::get<1>(**result), 5u);
    EXPECT_FALSE(token.stopped());

    // The stop still reaches the next wait.
    io.restart();
    // Clears the first outcome; otherwise the check after the second race could pass on the old
    // value.
    result.reset();
    spawn_into(io, qm::io::or_stop(token, receive()), result);
    io.poll();
    source.request_stop();
    io.run_for(2s);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(StopRaceTest, DroppedSourceStopsAndStaysStopped)
{
    auto [source, token] = qm::io::make_stop_channel(io.get_executor());
    std::optional<std::optional<ReceiveResult>> result;
    spawn_into(io, qm::io::or_stop(token, receive()), result);
    io.poll();
    {
        // The move empties `source`, and `gone` is destroyed at the closing brace. No
        // request_stop() is made, so the loss of the source alone has to end the wait.
        auto gone = std::move(source);
    }
    io.run_for(2s);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());

    // Every later wait completes at once, even with a datagram waiting.
    send_to_self("late");
    io.restart();
    result.reset();
    spawn_into(io, qm::io::or_stop(token, receive()), result);
    io.run_for(2s);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

// A stop that comes between two races, after a datagram won the first (which cancelled the stop's
// wait), is not lost: the next race ends at once. Then a stop comes while datagrams keep waiting:
// the next race returns none without taking one, and so does every later one.
TEST_F(StopRaceTest, StopBetweenRacesIsNeitherLostNorOutrunByWaitingDatagrams)
{
    // Each round makes its own stop channel but shares the socket and the context, hence the
    // restart() before the first race and the drain at the end.
    for (const bool datagrams_waiting : {false, true}) {
        SCOPED_TRACE(datagrams_waiting ? "datagrams waiting" : "socket idle");
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        send_to_self("first");
        std::optional<std::optional<ReceiveResult>> result;
        io.restart();
        spawn_into(io, qm::io::or_stop(token, receive()), result);
        io.run_for(2s);
        ASSERT_TRUE(result.has_value() && result->has_value()) << "the datagram must win";
        EXPECT_FALSE(token.stopped());

        if (datagrams_waiting) {
            for (int i = 0; i < 8; ++i) {
                send_to_self("more");
            }
        }
        source.request_stop();
        EXPECT_TRUE(token.stopped()) << "a requested stop shows before any wait has seen it";
        // Three races on one request: a stop that was used up by the first race would leave the
        // second one waiting until the 2 s run out.
        for (int race = 0; race < 3; ++race) {
            io.restart();
            result.reset();
            spawn_into(io, qm::io::or_stop(token, receive()), result);
            io.run_for(2s);
            ASSERT_TRUE(result.has_value()) << "race " << race << " never ended: the stop was lost";
            EXPECT_FALSE(result->has_value()) << "race " << race << " took a datagram after the stop";
        }

        // Drain what is left, so the next round starts with an empty socket.
        socket.non_blocking(true);
        boost::system::error_code ec;
        while (socket.receive_from(asio::buffer(buffer), sender, 0, ec) > 0 || !ec) {
        }
        socket.non_blocking(false);
    }
}

TEST(BoundedFeed, FullFeedDropsNewItemsAndDrainsInOrder)
{
    asio::io_context io;
    BoundedFeed<int> feed(io.get_executor(), 2);
    EXPECT_TRUE(feed.try_push(1));
    EXPECT_TRUE(feed.try_push(2));
    EXPECT_FALSE(feed.try_push(3));
    EXPECT_EQ(feed.dropped(), 1u);

    std::vector<int> seen;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // next() yields an empty optional once the feed is closed and drained, which ends the
            // loop and the coroutine.
            while (auto item = co_await feed.next()) {
                seen.push_back(*item);
            }
        },
        asio::detached);
    // Drains 1 and 2 and leaves the consumer waiting in next(). That pending coroutine is still
    // work, so the context is not stopped and the later run_for() needs no restart().
    io.poll();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    // Producers on another thread wake the waiting consumer; close ends it after the drain.
    std::thread producer([feed]() mutable {
        for (int i = 10; i < 13; ++i) {
            feed.try_push(i);
        }
        feed.close();
    });
    // Joining before the context runs makes the result exact: the consumer takes nothing
    // meanwhile, so 10 and 11 fill the two places and 12 finds none.
    producer.join();
    EXPECT_FALSE(feed.try_push(99)) << "a closed feed takes nothing";
    io.run_for(2s);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 10, 11})); // capacity 2: 12 was dropped
    // The three are 3 and 12, refused by a full feed, and 99, refused by the closed one: a push
    // after close counts as dropped too.
    EXPECT_EQ(feed.dropped(), 3u);
    // run_for() also returns on timeout, but only running out of work leaves the context stopped.
    EXPECT_TRUE(io.stopped()) << "the consumer must have ended";
}

TEST(SteadyTicker, LateTickDoesNotBurst)
{
    asio::io_context io;
    ManualClock clock;
    SteadyTicker ticker(clock, 100ms);
    const auto start = clock.now();
    int ticks = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (;;) {
                co_await ticker.tick();
                ++ticks;
            }
        },
        asio::detached);

    io.poll();
    EXPECT_EQ(ticks, 1) << "the first tick is due at once";
    clock.advance(99ms);
    io.poll();
    EXPECT_EQ(ticks, 1);
    clock.advance(1ms);
    io.poll();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(ticker.next_deadline(), start + 200ms) << "on-time ticks keep absolute deadlines";

    // The task sleeps through three and a half periods: one late tick, then a full period.
    clock.advance(350ms);
    io.poll();
    EXPECT_EQ(ticks, 3);
    // The clock stands at 450 ms and the deadline was 200 ms. The late tick fires once and the
    // next is set one period from now, 450 + 100 = 550, not on the old grid at 500.
    EXPECT_EQ(ticker.next_deadline(), start + 550ms);
    clock.advance(99ms);
    io.poll();
    EXPECT_EQ(ticks, 3) << "missed ticks must not fire back to back";
    clock.advance(1ms);
    io.poll();
    EXPECT_EQ(ticks, 4);

    // Jitter within the tolerance keeps the grid.
    clock.advance(102ms);
    io.poll();
    EXPECT_EQ(ticks, 5);
    // The tick due at 650 ms fires at 652 ms. So small a delay counts from the deadline, giving
    // 750 and not 752, so slight lateness does not add up.
    EXPECT_EQ(ticker.next_deadline(), start + 750ms);
}

TEST(CatchUpTicker, MissedTicksFireInARowOnTheGrid)
{
    asio::io_context io;
    ManualClock clock;
    CatchUpTicker ticker(clock, 50ms);
    const auto start = clock.now();
    std::vector<ManualClock::time_point> fired;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (;;) {
                co_await ticker.tick();
                fired.push_back(clock.now());
            }
        },
        asio::detached);

    io.poll();
    ASSERT_EQ(fired.size(), 1U) << "the first tick is due at once";
    clock.advance(49ms);
    io.poll();
    EXPECT_EQ(fired.size(), 1U);
    clock.advance(1ms);
    io.poll();
    EXPECT_EQ(fired.size(), 2U);

    // Held up for 210 ms: the four ticks that fell due fire back to back, then the grid goes on.
    clock.advance(210ms);
    io.poll();
    // The clock stands at 260 ms, so the deadlines 100, 150, 200 and 250 have passed: 2 + 4 = 6
    // ticks in one poll, with 300 next.
    EXPECT_EQ(fired.size(), 6U);
    EXPECT_EQ(ticker.next_deadline(), start + 300ms) << "the grid is kept, not restarted";
    clock.advance(39ms);
    io.poll();
    EXPECT_EQ(fired.size(), 6U);
    clock.advance(1ms);
    io.poll();
    EXPECT_EQ(fired.size(), 7U);
}

TEST(ManualClock, CancelledSleepLeavesNoSleeper)
{
    asio::io_context io;
    ManualClock clock;
    auto [source, token] = qm::io::make_stop_channel(io.get_executor());
    std::optional<bool> finished;
    // For a wait without a result, or_stop yields a plain bool: true when the sleep ran out, false
    // when the stop won.
    spawn_into(io, qm::io::or_stop(token, clock.sleep_for(5s)), finished);
    io.poll();
    EXPECT_EQ(clock.sleepers(), 1u);
    source.request_stop();
    io.poll();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished);
    // The cancelled sleep must take itself off the clock's list, or a later advance() would still
    // find an entry for a wait that has ended.
    EXPECT_EQ(clock.sleepers(), 0u);

    io.restart();
    finished.reset();
    auto [source2, token2] = qm::io::make_stop_channel(io.get_executor());
    spawn_into(io, qm::io::or_stop(token2, clock.sleep_for(5s)), finished);
    io.poll();
    // Moves the manual time by the whole sleep, so the sleep wins this race without five real
    // seconds passing.
    clock.advance(5s);
    io.poll();
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
}
