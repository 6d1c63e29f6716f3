// The topology reader over a socketpair stand-in for the kernel's event stream: bursts count once, the
// end and errors of the stream, the waits, and when a lease counts as current.
#include "net/link/discovery/ingress.hpp"

#include "logging/log.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using qm::link::IngressLease;
using qm::link::TopologyReader;

namespace {

// The reader's end and the test's writing end of a sequenced-packet pair.
struct StandIn
{
    std::shared_ptr<TopologyReader> reader;
    int writer = -1;

    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    explicit StandIn(asio::io_context& io)
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        reader = std::make_shared<TopologyReader>(asio::posix::stream_descriptor(io, fds[0]));
        writer = fds[1];
    }
    ~StandIn() { close_writer(); }

    void event(int count = 1) const
    {
        for (int i = 0; i < count; ++i) {
            const char message[] = "link event";
            EXPECT_EQ(::send(writer, message, sizeof(message), 0), static_cast<ssize_t>(sizeof(message)));
        }
    }
    void close_writer()
    {
        if (writer >= 0) {
            ::close(writer);
            writer = -1;
        }
    }
};

} // namespace

TEST(TopologyReader, ABurstRaisesTheGenerationOnceAndTheEndIsAnError)
{
    asio::io_context io;
    StandIn stand_in(io);
    ASSERT_TRUE(qm::link::drain_topology_events(*stand_in.reader));
    EXPECT_EQ(stand_in.reader->generation(), 0U); // nothing read: unchanged

    stand_in.event(5);
    ASSERT_TRUE(qm::link::drain_topology_events(*stand_in.reader));
    EXPECT_EQ(stand_in.reader->generation(), 1U);
    ASSERT_TRUE(qm::link::drain_topology_events(*stand_in.reader));
    EXPECT_EQ(stand_in.reader->generation(), 1U);

    stand_in.event();
    ASSERT_TRUE(qm::link::drain_topology_events(*stand_in.reader));
    EXPECT_EQ(stand_in.reader->generation(), 2U);

    stand_in.close_writer();
    const auto ended = qm::link::drain_topology_events(*stand_in.reader);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "topology event stream ended");
    EXPECT_EQ(stand_in.reader->generation(), 3U); // the end counts as a change
}

TEST(TopologyReader, WaitsEndOnAnEventOrOnAnotherTasksDrain)
{
    asio::io_context io;
    StandIn stand_in(io);
    std::optional<qm::Result<void>> first;
    std::optional<qm::Result<void>> second;
    // Already past the seen generation: at once.
    stand_in.event();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            first = co_await qm::link::wait_for_topology_change(*stand_in.reader, 0);
        },
        asio::detached);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_EQ(stand_in.reader->generation(), 1U);

    // Two waiters at generation 1; the event is read by the one woken by the socket, the other hears of it
    // through the notification (or reads it first itself): both end, the generation moves once.
    first.reset();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            first = co_await qm::link::wait_for_topology_change(*stand_in.reader, 1);
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            second = co_await qm::link::wait_for_topology_change(*stand_in.reader, 1);
        },
        asio::detached);
    qm::test::settle(io);
    EXPECT_FALSE(first || second);
    stand_in.event(3);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value() && second.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(stand_in.reader->generation(), 2U);

    // A drain outside the wait (a registration's) wakes it through the notification.
    first.reset();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            first = co_await qm::link::wait_for_topology_change(*stand_in.reader, 2);
        },
        asio::detached);
    qm::test::settle(io);
    stand_in.event();
    ASSERT_TRUE(qm::link::drain_topology_events(*stand_in.reader));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value(); }));
    EXPECT_TRUE(*first);

    // The stream's end ends a wait with its error.
    first.reset();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            first = co_await qm::link::wait_for_topology_change(*stand_in.reader, 3);
        },
        asio::detached);
    qm::test::settle(io);
    stand_in.close_writer();
    ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value(); }));
    ASSERT_FALSE(*first);
    EXPECT_EQ(first->error(), "topology event stream ended");
}

TEST(TopologyReader, ALeaseIsCurrentWhileNotInvalidatedAndAtItsGeneration)
{
    asio::io_context io;
    IngressLease plain; // no reader: only the flag counts
    ASSERT_TRUE(qm::link::ingress_lease_is_current(plain));
    EXPECT_TRUE(*qm::link::ingress_lease_is_current(plain));
    const IngressLease copy = plain;
    copy.invalidate();
    EXPECT_FALSE(*qm::link::ingress_lease_is_current(plain)); // every copy at once

    StandIn stand_in(io);
    IngressLease watched;
    watched.topology = stand_in.reader;
    watched.generation = 0;
    EXPECT_TRUE(*qm::link::ingress_lease_is_current(watched));
    stand_in.event(); // read by the check itself
    EXPECT_FALSE(*qm::link::ingress_lease_is_current(watched));
    EXPECT_EQ(stand_in.reader->generation(), 1U);
    watched.generation = 1;
    EXPECT_TRUE(*qm::link::ingress_lease_is_current(watched));
    stand_in.close_writer();
    const auto failed = qm::link::ingress_lease_is_current(watched);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "topology event stream ended");
}

namespace {

asio::awaitable<void> first_of(asio::awaitable<void> watch, qm::link::Notify& other,
                               std::optional<std::size_t>& first)
{
    first = (co_await (std::move(watch) || other.notified())).index();
}

asio::awaitable<void> bare_topology_wait(TopologyReader& reader)
{
    (void)co_await qm::link::wait_for_topology_change(reader, 0);
}

} // namespace

// A send or a handling watches its lease beside what it waits for, and gives the watch up once that has
// come: many times a second, and no failure. A stream that ends under a watch still is one.
TEST(TopologyReader, AWatchGivenUpLogsNothingAndAWatchWhoseStreamEndsWarns)
{
    asio::io_context io;
    const qm::test::LogCapture log({qm::log::target_logger(qm::link::kIngressLogTarget)});
    StandIn stand_in(io);
    IngressLease watched;
    watched.topology = stand_in.reader;
    qm::link::Notify other;
    std::optional<std::size_t> first;
    const auto race = [&](asio::awaitable<void> watch) {
        first.reset();
        asio::co_spawn(io, first_of(std::move(watch), other, first), asio::detached);
        qm::test::settle(io);
    };
    for (int i = 0; i < 3; ++i) {
        race(qm::link::wait_lease_not_current(watched, watched.invalidation->count()));
        ASSERT_FALSE(first);
        other.notify_waiters();
        ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value(); }));
        EXPECT_EQ(*first, 1U) << "the other wait won";
        race(bare_topology_wait(*stand_in.reader));
        other.notify_waiters();
        ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value(); }));
        EXPECT_EQ(*first, 1U);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{}) << "a wait given up is no failure";

    race(qm::link::wait_lease_not_current(watched, watched.invalidation->count()));
    stand_in.close_writer();
    ASSERT_TRUE(qm::test::run_until(io, [&] { return first.has_value(); }));
    EXPECT_EQ(*first, 0U) << "the watch completes";
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "warning discovery topology check failed: topology event stream ended"});
}
