// Tests of the feed listener on fixed ports inside a private network namespace: dispatch by kind,
// sources, the subnet filter, join announcements, Broadcast forwarding and transfers into the cache.
#include "net/brv/brv_listener.hpp"

#include "feed/intake/payloads.hpp"
#include "support/lo_capture.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::ip::make_address_v4;
using asio::ip::udp;
using qm::feed::BrvEvent;
using qm::feed::Bytes;
namespace ev = qm::feed::brv_event;

namespace {

// The port is fixed, so two of these tests cannot run side by side in one network namespace, and a
// run has to release the port before the next start in the same test.
constexpr unsigned short kFeedPort = 3650;

std::uint32_t id_of(const char* address)
{
    return make_address_v4(address).to_uint();
}

// Builds kind byte 1 followed by a MessagePack array. The header's 11 must match what follows: six
// doubles, three floats, then the deck and one more integer. Changing a loop count without the
// header makes the packet undecodable.
Bytes time_datagram(std::uint8_t deck)
{
    Bytes out{1};
    qm::msgpack::write_array_header(out, 11);
    for (int i = 0; i < 6; ++i) {
        qm::msgpack::write_f64(out, 1.5 * i);
    }
    for (int i = 0; i < 3; ++i) {
        qm::msgpack::write_f32(out, 0.5f);
    }
    qm::msgpack::write_uint(out, deck);
    qm::msgpack::write_uint(out, 3);
    return out;
}

// The deck follows the kind byte as a raw byte, not as MessagePack. That keeps the request small
// and lets its deck number serve as a marker in settle().
Bytes request_datagram(std::uint8_t deck)
{
    return Bytes{3, deck};
}

class Listener : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id keeps parallel test processes apart. A directory left by an earlier
        // process with the same id is removed first, so that stale cache files cannot satisfy a
        // test.
        config_dir = fs::temp_directory_path() / ("qm-listener-" + std::to_string(::getpid()));
        fs::remove_all(config_dir);
        fs::create_directories(config_dir / "cache");
    }
    void TearDown() override
    {
        // The order matters: dropping the stop source ends a run that is still going, the bounded
        // run lets its coroutines finish, and the join waits for the pool's tasks. Only then is
        // the directory removed, when the pool can no longer write into it.
        stop.reset();
        io.restart();
        io.run_for(200ms);
        worker.join();
        fs::remove_all(config_dir);
    }

    // Starts a run with a fresh stop channel and an empty result, then polls once so that the
    // handlers that are ready run before it returns. The worker executor, limits and source
    // predicate are copied here, so a test must set them before calling this.
    void start(std::string listen_ip, std::uint8_t mode)
    {
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        stop.emplace(std::move(source));
        result.reset();
        qm::brv::BrvListenerServices services;
        // Returning false stands for a full or closed event queue: the event is not recorded. The
        // flag is read at each call, so a test can switch refusal on and off during a run.
        services.send_event = [this](BrvEvent event) {
            if (!accepting) {
                return false;
            }
            events.push_back(std::move(event));
            return true;
        };
        // The run gets plain pointers to fixture members, which therefore have to outlive its
        // coroutines.
        services.interfaces = &interfaces;
        services.clock = &clock;
        services.worker = worker_executor ? worker_executor : asio::any_io_executor(worker.get_executor());
        services.config_dir = config_dir;
        services.transfer_limits = limits;
        services.known_source = known_source;
        // The completion handler is the only place that fills `result`, so an empty result means
        // the run is still going. An exception is thrown on out of the io_context's run call,
        // where it fails the test instead of being lost.
        asio::co_spawn(io,
                       qm::brv::run_brv_listener({std::move(listen_ip), kFeedPort, mode}, std::move(services),
                                                 std::move(token)),
                       [this](std::exception_ptr error, qm::Result<void> r) {
                           if (error) {
                               std::rethrow_exception(error);
                           }
                           result = std::move(r);
                       });
        // An io_context that ran out of work stays stopped, and poll() would then return at once
        // without running anything. The restart clears that state.
        io.restart();
        io.poll();
    }

    // Ends the run through the stop source and checks that it finished without an error. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    void end_run()
    {
        stop->request_stop();
        ASSERT_TRUE(run_until([&] { return result.has_value(); }));
        ASSERT_TRUE(*result) << result->error();
    }

    // Runs the io_context until `done` holds, for at most two seconds.
    template <typename Pred> bool run_until(Pred done, std::chrono::milliseconds limit = 2000ms)
    {
        // The limit is measured in real time, independent of the manual clock the listener uses.
        // The condition is tested before the deadline, so one that already holds returns true
        // without running any handler.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // The context is driven in slices of 2 ms, so the condition is looked at again soon
            // after a handler changes something. Each slice needs the restart in case the previous
            // one ran out of work.
            io.restart();
            io.run_for(2ms);
        }
        return true;
    }

    // The condition never holds, so the loop is driven for the whole span. Tests use this to give
    // an unwanted event or datagram time to show up.
    void run_for(std::chrono::milliseconds span)
    {
        run_until([] { return false; }, span);
    }

    // Sends synchronously from a new socket bound to `from` with a port chosen by the kernel. The
    // port therefore changes from call to call, and a sender is recognisable by its address alone.
    // The listener does not run meanwhile: the datagram waits in its socket until the test drives
    // `io`.
    void send(const char* from, const Bytes& datagram,
              udp::endpoint to = {make_address_v4("127.0.0.1"), kFeedPort})
    {
        asio::io_context local;
        udp::socket socket(local, udp::endpoint(make_address_v4(from), 0));
        socket.send_to(asio::buffer(datagram), to);
    }

    // Sends a waveform request for deck `marker` and waits for it: everything sent before from
    // the same sender has then been handled, and the transfer side has taken the chunks handed to
    // it (and its ready events are in). Returns the events besides the marker.
    std::vector<BrvEvent> settle(const char* from, std::uint8_t marker = 99,
                                 udp::endpoint to = {make_address_v4("127.0.0.1"), kFeedPort})
    {
        send(from, request_datagram(marker), to);
        // Only the deck number is compared, not the sender, so a test must not send a request of
        // its own for the marker's deck.
        const auto is_marker = [marker](const BrvEvent& event) {
            return std::holds_alternative<ev::WaveformRequest>(event) &&
                   std::get<ev::WaveformRequest>(event).deck == marker;
        };
        const bool seen = run_until([&] { return std::any_of(events.begin(), events.end(), is_marker); });
        EXPECT_TRUE(seen) << "marker not handled";
        std::vector<BrvEvent> before;
        if (seen) {
            // The marker shows that the listener has read the chunks, but storing them happens on
            // the worker. Without this step a ready event could arrive after the events are
            // collected.
            sync_worker();
            for (auto& event : events) {
                if (!is_marker(event)) {
                    before.push_back(std::move(event));
                }
            }
        }
        // Clearing makes each call return only what came since the previous one. After a timeout
        // the result is empty and whatever did arrive is dropped as well.
        events.clear();
        return before;
    }

    // Waits until the worker pool has run what was posted to it, then delivers what it posted back.
    void sync_worker()
    {
        // The pool has a single thread and takes tasks in order, so once this task has run, those
        // posted earlier have run too. The poll afterwards delivers their results to the loop. An
        // executor set through `worker_executor` is not waited for.
        std::promise<void> done;
        auto ran = done.get_future();
        asio::post(worker, [&done] { done.set_value(); });
        EXPECT_EQ(ran.wait_for(2s), std::future_status::ready);
        io.restart();
        io.poll();
    }

    // A file that does not exist reads as an empty string, so a comparison with non-empty content
    // also proves that the file is there.
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared before the io_context: pending coroutines still refer to them when it is destroyed.
    qm::io::ManualClock clock;
    qm::io::SystemInterfaces interfaces;
    asio::io_context io;
    // One thread is required: with more, the task posted by sync_worker() could finish while an
    // earlier one is still running.
    asio::thread_pool worker{1};
    asio::any_io_executor worker_executor; // when set, replaces the pool
    qm::feed::TransferLimits limits;
    // Every sender counts as a feed source unless a test narrows it.
    std::function<bool(std::uint32_t)> known_source = [](std::uint32_t) { return true; };
    fs::path config_dir;
    std::vector<BrvEvent> events;
    bool accepting = true;
    // Held in an optional so that a test can destroy it, which ends the run just as an explicit
    // stop does.
    std::optional<qm::io::StopSource> stop;
    std::optional<qm::Result<void>> result;
};

// A non-blocking socket on the join port that counts join datagrams.
struct JoinCapture
{
    // Binding happens here, so the object must exist before start(): a run sends its first join
    // datagram at once, and one sent earlier would be missed.
    explicit JoinCapture(asio::io_context& io) : socket(io, udp::endpoint(asio::ip::address_v4::any(), 7000))
    {
        // drain() reads until an error, and would hang on an empty socket if it were blocking.
        socket.non_blocking(true);
    }
    // Appends what is waiting to both vectors in step, so the same index gives a datagram and its
    // sender. Nothing is removed between calls: the counts run on across restarts of the listener.
    void drain()
    {
        std::array<std::uint8_t, 16> buffer{};
        udp::endpoint from;
        boost::system::error_code ec;
        for (;;) {
            const auto n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec) {
                return;
            }
            payloads.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            senders.push_back(from.address().to_v4());
        }
    }
    udp::socket socket;
    std::vector<Bytes> payloads;
    std::vector<asio::ip::address_v4> senders;
};

} // namespace

TEST_F(Listener, KindDispatchTable)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    start("", 0);
    // An empty result after the first poll shows that set-up did not fail right away.
    ASSERT_FALSE(result.has_value());
    (void)settle("127.0.0.3", 98); // the sender's SourceSeen comes first, out of the way

    Bytes control{0};
    qm::msgpack::write_map_header(control, 1);
    qm::msgpack::write_str(control, "Crossfader");
    qm::msgpack::write_f64(control, 0.5);
    Bytes metadata{2};
    qm::msgpack::write_array_header(metadata, 5);
    qm::msgpack::write_uint(metadata, 1);
    for (const char* text : {"Title", "Artist", "Album", "/music/t.mp3"}) {
        qm::msgpack::write_str(metadata, text);
    }
    Bytes deck_event{4};
    qm::msgpack::write_array_header(deck_event, 3);
    qm::msgpack::write_str(deck_event, "loop_enter");
    qm::msgpack::write_uint(deck_event, 1);
    qm::msgpack::write_array_header(deck_event, 2);
    qm::msgpack::write_f64(deck_event, 1.0);
    qm::msgpack::write_f64(deck_event, 2.5);
    // Both are data packets and differ in their type text: the chat one becomes an event, while
    // the leader one is consumed without any.
    qm::feed::BrvDataPacket chat{"chat", {}, 1, 0, 1, qm::test::bytes_of("sealed")};
    qm::feed::BrvDataPacket leader{"leader", {}, 3, 0, 1, qm::test::bytes_of("abc")};

    struct Case
    {
        const char* name;
        Bytes datagram;
        int alternative; // index in BrvEvent, -1 for no event
    };
    // The numbers are positions in the BrvEvent variant, so reordering its alternatives means
    // updating this table. 0xc1 is the one byte MessagePack leaves unassigned, which makes the
    // decoder fail on the first byte after the kind.
    const Case cases[] = {
        {"control", control, 2},
        {"time", time_datagram(2), 0},
        {"metadata", metadata, 1},
        {"waveform request", request_datagram(4), 7},
        {"waveform request without deck", Bytes{3}, -1},
        {"deck event", deck_event, 9},
        {"bad deck event", Bytes{4, 0xc1}, -1},
        {"chat", qm::test::data_datagram(chat), 8},
        {"leader", qm::test::data_datagram(leader), -1},
        {"control kind byte alone", Bytes{0}, -1},
        {"undecodable time", Bytes{1, 0xc1}, -1},
        {"kind 9", Bytes{9}, -1},
        {"kind 200", Bytes{200, 1, 2}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send("127.0.0.3", c.datagram);
        // Waiting for a marker after each row ties the events to that row. It also shows that a
        // malformed datagram did not end the loop, as the marker is still handled after it.
        const auto got = settle("127.0.0.3");
        if (c.alternative < 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(static_cast<int>(got[0].index()), c.alternative);
            EXPECT_EQ(qm::feed::source_id_of(got[0]), id_of("127.0.0.3"));
        }
    }
    // These counts cover all rows together: the good deck event is logged exactly once with its
    // values, and the undecodable one leaves a single warning.
    EXPECT_EQ(log.count_containing(": loop_enter deck=1 values=[1.0, 2.5]"), 1u);
    EXPECT_EQ(log.count_containing("info BRV deck event from 127.0.0.3:"), 1u);
    EXPECT_EQ(log.count_containing("warning BRV: bad deck event packet from 127.0.0.3:"), 1u);
    end_run();
}

TEST_F(Listener, SourceSeenOncePerSenderBeforeContentAndAgainAfterRestart)
{
    start("", 0);
    send("127.0.0.3", time_datagram(1));
    send("127.0.0.3", time_datagram(2));
    auto got = settle("127.0.0.3");
    // Two datagrams give three events: one SourceSeen ahead of the first Time, none ahead of the
    // second.
    ASSERT_EQ(got.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<ev::SourceSeen>(got[0]));
    EXPECT_EQ(std::get<ev::SourceSeen>(got[0]).address, "127.0.0.3");
    EXPECT_EQ(std::get<ev::SourceSeen>(got[0]).source_id, 0x7f000003u);
    EXPECT_TRUE(std::holds_alternative<ev::Time>(got[1]));
    EXPECT_TRUE(std::holds_alternative<ev::Time>(got[2]));

    // An empty datagram from a new sender yields its SourceSeen and nothing else.
    send("127.0.0.4", Bytes{});
    got = settle("127.0.0.4");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<ev::SourceSeen>(got[0]).address, "127.0.0.4");

    // The record of seen senders belongs to a run. After the restart the same address is reported
    // again, hence two events for one datagram.
    end_run();
    start("", 0);
    send("127.0.0.3", time_datagram(1));
    got = settle("127.0.0.3");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ev::SourceSeen>(got[0])) << "a new run reports every source again";
    EXPECT_TRUE(std::holds_alternative<ev::Time>(got[1]));

    // Dropping the stop source ends the run as a stop does.
    stop.reset();
    ASSERT_TRUE(run_until([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

// One datagram from each of `count` loopback senders 127.1.0.1 onwards (a private namespace owns the
// whole 127/8), each from a socket of its own, handled in rounds the kernel's buffer takes whole.
std::uint32_t crowd_sender(std::uint32_t i)
{
    return 0x7F010001U + i;
}

TEST_F(Listener, TwentyThousandSendersAreRememberedBoundedWithTheAssignedOnesKept)
{
    const std::uint32_t assigned = id_of("127.0.0.3");
    known_source = [assigned](std::uint32_t id) { return id == assigned; };
    start("", 0);
    send("127.0.0.3", time_datagram(1));
    auto got = settle("127.0.0.3");
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::holds_alternative<ev::SourceSeen>(got[0]));

    // Counts only SourceSeen, since each new sender also produces a Time event that would double
    // the number.
    const auto count_seen = [this] {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const BrvEvent& e) {
            return std::holds_alternative<ev::SourceSeen>(e);
        }));
    };
    constexpr std::uint32_t kSenders = 20000;
    constexpr std::uint32_t kRound = 100;
    const Bytes datagram = time_datagram(1);
    const udp::endpoint to(make_address_v4("127.0.0.1"), kFeedPort);
    std::size_t seen = 0;
    // Sends 200 rounds of 100. The loop is not driven while a round is sent, so its datagrams
    // queue in the receive buffer, and the round must be read before the next one or packets could
    // be lost.
    for (std::uint32_t first = 0; first < kSenders; first += kRound) {
        for (std::uint32_t i = first; i < first + kRound; ++i) {
            // A plain socket each: an io_context per sender would cost a reactor each.
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(crowd_sender(i));
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
            ASSERT_GE(::sendto(fd, datagram.data(), datagram.size(), 0, to.data(), to.size()), 0);
            ::close(fd);
        }
        ASSERT_TRUE(run_until([&] { return count_seen() >= kRound; })) << "round from " << first;
        // Adding the actual count, not kRound, lets the final total expose a sender that was
        // reported twice.
        seen += count_seen();
        events.clear();
    }
    EXPECT_EQ(seen, kSenders) << "each new sender is reported once";

    // The assigned sender stayed remembered: no second SourceSeen.
    got = settle("127.0.0.3");
    EXPECT_TRUE(std::none_of(got.begin(), got.end(),
                             [](const BrvEvent& e) { return std::holds_alternative<ev::SourceSeen>(e); }));
    // The first of the crowd was forgotten long ago (the memory is bounded): it is new again.
    const std::string first = asio::ip::address_v4(crowd_sender(0)).to_string();
    // For a forgotten sender the marker itself triggers a new SourceSeen, which comes first in the
    // result.
    got = settle(first.c_str());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::get<ev::SourceSeen>(got[0]).address, first);
    // The newest of the crowd is still remembered.
    const std::string last = asio::ip::address_v4(crowd_sender(kSenders - 1)).to_string();
    got = settle(last.c_str());
    EXPECT_TRUE(std::none_of(got.begin(), got.end(),
                             [](const BrvEvent& e) { return std::holds_alternative<ev::SourceSeen>(e); }));
    end_run();
}

TEST_F(Listener, ASenderWhoseSourceSeenWasRefusedIsReportedAtItsNextDatagram)
{
    start("", 0);
    accepting = false; // the processing thread's queue is full
    send("127.0.0.5", time_datagram(1));
    // The datagram has to be read while events are refused. Without this wait it would stay in the
    // socket and be handled normally once the flag is back.
    run_for(50ms);
    accepting = true;
    send("127.0.0.5", time_datagram(1));
    const auto got = settle("127.0.0.5");
    // The first Time is lost for good, but the refused SourceSeen was not ticked off as delivered.
    // The second datagram therefore brings SourceSeen and its own Time.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<ev::SourceSeen>(got[0]).address, "127.0.0.5");
    EXPECT_TRUE(std::holds_alternative<ev::Time>(got[1]));
    end_run();
}

TEST_F(Listener, SubnetFilterOfTheListenAddress)
{
    start("192.168.1.5", 0);
    const udp::endpoint to(make_address_v4("192.168.1.5"), kFeedPort);
    send("10.0.0.2", time_datagram(1), to);
    send("127.0.0.3", time_datagram(1), to);
    send("192.168.1.20", time_datagram(1), to);
    // The marker must come from a sender that passes the filter; from one of the other two it
    // would be dropped and the wait would time out.
    const auto got = settle("192.168.1.20", 99, to);
    // A filtered sender leaves no SourceSeen either: the two events are SourceSeen and Time of
    // 192.168.1.20.
    ASSERT_EQ(got.size(), 2u) << "only the subnet's sender passes";
    EXPECT_EQ(std::get<ev::SourceSeen>(got[0]).address, "192.168.1.20");
    EXPECT_EQ(qm::feed::source_id_of(got[1]), id_of("192.168.1.20"));
    end_run();
}

TEST_F(Listener, EachRunOwnsOneJoinSender)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    JoinCapture joins(io);
    // Waits (bounded) for the expected count, then a little longer so any extra datagram shows.
    auto settled_count = [&](std::size_t expected) {
        run_until([&] {
            joins.drain();
            return joins.payloads.size() >= expected;
        });
        run_for(50ms);
        joins.drain();
        return joins.payloads.size();
    };

    start("127.0.0.1", 0);
    EXPECT_EQ(settled_count(1), 1u) << "the first join datagram goes out at once";
    ASSERT_FALSE(joins.payloads.empty());
    EXPECT_EQ(joins.payloads[0], Bytes{0x09});
    EXPECT_EQ(joins.senders[0], make_address_v4("127.0.0.1"));
    EXPECT_EQ(log.count("info Join-send: 127.0.0.1:0 -> 127.0.0.1:7000 (broadcast=false)"), 1u);
    // The interval follows the manual clock: at 4999 ms there is still one datagram, and one more
    // millisecond releases the second.
    clock.advance(4999ms);
    EXPECT_EQ(settled_count(1), 1u);
    clock.advance(1ms);
    EXPECT_EQ(settled_count(2), 2u) << "every 5 seconds";

    end_run();
    // A sender that outlived its run would fire on this advance and raise the total to 3.
    clock.advance(5s);
    EXPECT_EQ(settled_count(2), 2u) << "the sender ends with its run";

    start("127.0.0.1", 0);
    // The new run adds its immediate datagram (3) and one after five seconds (4). A leftover
    // sender from the first run would push the total higher.
    EXPECT_EQ(settled_count(3), 3u);
    clock.advance(5s);
    EXPECT_EQ(settled_count(4), 4u) << "one sender after a restart, not two";
    end_run();
}

TEST_F(Listener, JoinWithoutListenAddressIsLimitedBroadcast)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    JoinCapture joins(io);
    // With an empty listen IP there is no subnet to derive a target from, so the join goes to
    // 255.255.255.255. The capture socket receives it because it is bound to the wildcard address.
    start("", 1);
    ASSERT_TRUE(run_until([&] {
        joins.drain();
        return !joins.payloads.empty();
    }));
    EXPECT_EQ(joins.payloads[0], Bytes{0x09});
    EXPECT_EQ(log.count("info Join-send: 0.0.0.0:0 -> 255.255.255.255:7000 (broadcast=true)"), 1u);
    end_run();
}

TEST_F(Listener, BroadcastModeForwardsToTheGroupExceptLoopbackSenders)
{
    // Opened before the first send, so that no forwarded datagram can pass before the capture is
    // listening.
    qm::test::LoCapture capture;
    start("", 2);
    const auto group = make_address_v4("239.0.0.1").to_uint();

    const Bytes datagram = time_datagram(5);
    send("192.168.1.20", datagram);
    auto got = settle("192.168.1.20");
    ASSERT_EQ(got.size(), 2u) << "the forwarded datagram is still handled";
    auto forwarded = capture.next_to(group, kFeedPort, 500ms);
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded->payload, datagram) << "re-sent unchanged";
    // The marker sent by settle() comes from a forwarded sender as well. It has to be taken out
    // here, or the check for loopback senders below would find it and fail.
    forwarded = capture.next_to(group, kFeedPort, 500ms); // the marker
    ASSERT_TRUE(forwarded.has_value());

    send("127.0.0.3", datagram);
    got = settle("127.0.0.3");
    EXPECT_EQ(got.size(), 2u);
    // This covers both the Time datagram and the marker sent from 127.0.0.3. The full 200 ms pass
    // when nothing is forwarded, which is the expected case.
    EXPECT_FALSE(capture.next_to(group, kFeedPort, 200ms).has_value()) << "127.x senders are never forwarded";

    send("192.168.1.20", Bytes{});
    got = settle("192.168.1.20");
    // The sender is already known and an empty datagram has no kind byte, so no event results
    // although the datagram is forwarded.
    EXPECT_TRUE(got.empty());
    forwarded = capture.next_to(group, kFeedPort, 500ms);
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_TRUE(forwarded->payload.empty()) << "an empty datagram is forwarded too";
    end_run();
}

TEST_F(Listener, ListenModeJoinsTheGroupAndSharesThePort)
{
    start("", 1);
    ASSERT_FALSE(result.has_value());
    udp::socket neighbour(io, udp::v4());
    // The option must be set before bind. On Linux both sockets need it to share a port, so the
    // successful bind shows that the listener has set it on its own socket too.
    neighbour.set_option(asio::socket_base::reuse_address(true));
    EXPECT_NO_THROW(neighbour.bind(udp::endpoint(asio::ip::address_v4::any(), kFeedPort)));

    // The datagram goes to the group, since multicast reaches every member socket on the port. A
    // unicast marker would go to just one of the two sockets, perhaps the neighbour, which is why
    // settle() is not used here.
    send("192.168.1.20", time_datagram(3), udp::endpoint(make_address_v4("239.0.0.1"), kFeedPort));
    ASSERT_TRUE(run_until([&] { return events.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<ev::Time>(events[1]));
    end_run();
}

TEST_F(Listener, SetUpFailuresEndTheRun)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // A failed set-up ends the run by itself and hands the error text back as its result, so the
    // next start needs no end_run() first.
    start("300.1.1.1", 0);
    ASSERT_TRUE(run_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->error(), "Invalid IP address: 300.1.1.1");

    start("10.9.9.9", 0);
    ASSERT_TRUE(run_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->error(), "No interface found with IP 10.9.9.9 to look up netmask");

    // The holder binds without address reuse, so the multicast bind fails and so does the fallback
    // on the same port. The run then ends with the system's text for EADDRINUSE, after the warning
    // about the fallback.
    udp::socket holder(io, udp::endpoint(asio::ip::address_v4::any(), kFeedPort));
    start("", 1);
    ASSERT_TRUE(run_until([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(result->error(), std::error_code(EADDRINUSE, std::system_category()).message());
    EXPECT_EQ(log.count_containing("warning Could not bind 0.0.0.0:3650 for multicast listen ("), 1u);
    EXPECT_EQ(log.count_containing("); falling back to 0.0.0.0:3650"), 1u);
}

TEST_F(Listener, TransfersReachTheCacheAndAnnounceThemselves)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    start("", 0);
    // The hash is built from the upper-case spelling, while events and cache file names are
    // expected in lower case.
    const char* const key = "00112233445566778899aabbccddeeff";
    const auto hash = qm::test::key_of("00112233445566778899AABBCCDDEEFF");

    const auto cues = qm::test::cues_payload(hash, {{1.0f, "Drop", true}});
    for (const auto& packet : qm::test::chunk_transfer("cues", hash, cues, 3)) {
        send("127.0.0.3", qm::test::data_datagram(packet));
    }
    auto got = settle("127.0.0.3");
    // Three chunks yield one ready event, sent when the transfer is complete and not for each
    // chunk.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ev::SourceSeen>(got[0]));
    ASSERT_TRUE(std::holds_alternative<ev::CuesReady>(got[1]));
    EXPECT_EQ(std::get<ev::CuesReady>(got[1]).track_key, key);
    EXPECT_EQ(std::get<ev::CuesReady>(got[1]).source_id, id_of("127.0.0.3"));
    // A cues file holds the complete payload as it was sent. The waveform file further down holds
    // only the data that went into waveform_payload().
    EXPECT_EQ(read(config_dir / "cache" / (std::string(key) + ".cues")),
              std::string(cues.begin(), cues.end()));

    // A waveform whose chunks span 30 seconds on the listener's clock loses its first chunk.
    const auto waveform = qm::test::waveform_payload(hash, qm::test::bytes_of("peaks and troughs"), true);
    const auto chunks = qm::test::chunk_transfer("waveform", hash, waveform, 3);
    send("127.0.0.3", qm::test::data_datagram(chunks[0]));
    EXPECT_TRUE(settle("127.0.0.3").empty());
    // Chunk 0 arrives at time 0 and chunks 1 and 2 at 30 s, when the old transfer has been purged.
    // The two open a new one, which chunk 0, sent again, completes without either being repeated.
    clock.advance(30s);
    send("127.0.0.3", qm::test::data_datagram(chunks[1]));
    send("127.0.0.3", qm::test::data_datagram(chunks[2]));
    EXPECT_TRUE(settle("127.0.0.3").empty()) << "purged: chunks 1 and 2 started a new transfer";
    send("127.0.0.3", qm::test::data_datagram(chunks[0]));
    got = settle("127.0.0.3");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<ev::WaveformReady>(got[0]).track_key, key);
    EXPECT_EQ(read(config_dir / "cache" / (std::string(key) + ".rwf")), "peaks and troughs");

    // With the processing thread gone the ready event's loss is logged; the loop goes on.
    const auto grid = qm::test::beatgrid_payload(hash, 32, 1);
    accepting = false;
    send("127.0.0.3", qm::test::data_datagram(qm::test::chunk_transfer("beatgrid", hash, grid, 1)[0]));
    // The refused event cannot show up in `events`, so the log line is the sign that the transfer
    // was handled. Refusal must last until then, or the event would be delivered.
    ASSERT_TRUE(run_until([&] {
        return log.count_containing(std::string("error Failed to send beatgrid ready event for hash ") +
                                    key) == 1;
    }));
    accepting = true;
    // The lost ready event is not sent again once events are accepted, yet the file below exists:
    // storing does not depend on the announcement.
    EXPECT_TRUE(settle("127.0.0.3").empty());
    EXPECT_TRUE(fs::exists(config_dir / "cache" / (std::string(key) + ".bg")));
    end_run();
}

TEST_F(Listener, OnlyKnownSourcesFillTheCache)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // The listener copies this predicate in start(), so it has to be narrowed before that call.
    known_source = [](std::uint32_t id) { return id == id_of("127.0.0.3"); };
    start("", 0);
    const char* const key = "00112233445566778899aabbccddeeff";
    const auto hash = qm::test::key_of(key);
    const auto cues = qm::test::cues_payload(hash, {{1.0f, "Drop", true}});
    const auto cues_file = config_dir / "cache" / (std::string(key) + ".cues");

    // A stranger's transfer, sent twice: nothing is stored or announced, and one warning names it.
    for (int round = 0; round < 2; ++round) {
        for (const auto& packet : qm::test::chunk_transfer("cues", hash, cues, 3)) {
            send("127.0.0.4", qm::test::data_datagram(packet));
        }
    }
    auto got = settle("127.0.0.4");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ev::SourceSeen>(got[0])) << "the sender is still seen";
    EXPECT_FALSE(fs::exists(cues_file));
    EXPECT_EQ(log.count_containing("warning Ignoring transfers from 127.0.0.4"), 1u);
    // Two rounds of three chunks give six debug lines, while the warning is given once for the
    // sender.
    EXPECT_EQ(log.count_containing("debug Dropped cues chunk from 127.0.0.4"), 6u);

    // The same transfer from a deck's source is stored.
    for (const auto& packet : qm::test::chunk_transfer("cues", hash, cues, 3)) {
        // The earlier attempts of the stranger leave nothing that hinders this one: the same hash
        // is stored and announced as soon as a known source sends it.
        send("127.0.0.3", qm::test::data_datagram(packet));
    }
    got = settle("127.0.0.3");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ev::CuesReady>(got[1]));
    EXPECT_EQ(read(cues_file), std::string(cues.begin(), cues.end()));
    EXPECT_EQ(log.count_containing("Ignoring transfers from 127.0.0.3"), 0u);
    end_run();
}

// Deck events of a host that is no source of any deck or the mixer reach the processing thread as any
// others, but are logged one line per window with the count of the rest; a source's are logged as ever.
TEST_F(Listener, DeckEventsOfAHostThatIsNoSourceAreCountedNotLoggedOneByOne)
{
    qm::test::LogCapture log{qm::log::logger("networking")};
    known_source = [](std::uint32_t id) { return id == id_of("127.0.0.3"); };
    start("", 0);
    // The number selects both fields: n = 0 gives deck 1 with value 0, n = 1 gives deck 2 with
    // value 1, and n = 4 is back at deck 1.
    const auto deck_event = [](int n) {
        Bytes datagram{4};
        qm::msgpack::write_array_header(datagram, 3);
        qm::msgpack::write_str(datagram, "loop_enter");
        qm::msgpack::write_uint(datagram, static_cast<std::uint64_t>(n % 4 + 1));
        qm::msgpack::write_array_header(datagram, 1);
        qm::msgpack::write_f64(datagram, n);
        return datagram;
    };
    constexpr int kEvents = 50;
    for (int n = 0; n < kEvents; ++n) {
        send("127.0.0.4", deck_event(n));
    }
    const auto got = settle("127.0.0.4");
    // All 50 events have to arrive, since only the logging is limited. They are counted by type
    // because the sender's SourceSeen is in the list as well.
    EXPECT_EQ(
        std::count_if(got.begin(), got.end(),
                      [](const BrvEvent& event) { return std::holds_alternative<ev::DeckEvent>(event); }),
        kEvents);
    EXPECT_EQ(log.count_containing("info BRV deck event from 127.0.0.4:"), 1u);
    // The single logged line belongs to the first event, n = 0, and so names deck 1.
    EXPECT_EQ(log.count_containing(", which is no source of any deck or the mixer: loop_enter deck=1"), 1u);

    // A known source gets the plain log line without the remark about being no source, here with
    // deck 2 and value 1.0.
    send("127.0.0.3", deck_event(1));
    (void)settle("127.0.0.3");
    EXPECT_EQ(log.count_containing("info BRV deck event from 127.0.0.3:"), 1u);
    EXPECT_EQ(log.count_containing(": loop_enter deck=2 values=[1.0]"), 1u);
    end_run();
}

TEST_F(Listener, CompletedTransfersAreStoredOnTheWorker)
{
    // Nothing runs on this context until the test polls it, so the test decides when the store
    // takes place. It must be set before start(), which copies the executor.
    asio::io_context held_worker;
    worker_executor = held_worker.get_executor();
    start("", 0);
    const auto hash = qm::test::key_of("00112233445566778899aabbccddeeff");
    const auto path = config_dir / "cache" / "00112233445566778899aabbccddeeff.bg";
    for (const auto& packet :
         qm::test::chunk_transfer("beatgrid", hash, qm::test::beatgrid_payload(hash, 16, 2), 2)) {
        send("127.0.0.3", qm::test::data_datagram(packet));
    }
    ASSERT_TRUE(run_until([&] { return !events.empty(); }));
    // By the first event the chunks may not have been read yet. The extra time lets the loop read
    // them, and would let a store done on the loop itself show up.
    run_for(100ms);
    ASSERT_EQ(events.size(), 1u) << "only SourceSeen: the store waits for the worker";
    EXPECT_FALSE(fs::exists(path));

    // Polling here runs the store on the test's own thread. The file exists as soon as the poll
    // returns, but the ready event still has to travel back through `io`, hence the second wait.
    ASSERT_TRUE(run_until([&] { return held_worker.poll() > 0; }));
    EXPECT_TRUE(fs::exists(path));
    ASSERT_TRUE(run_until([&] { return events.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<ev::BeatgridReady>(events[1]));
    end_run();
}

// Each start asks for the large receive buffer and logs once what the kernel granted; a burst of
// chunks interleaved with live packets then leaves nothing behind: every live event in order, every
// transfer stored and announced.
TEST_F(Listener, ReceiveBufferIsLoggedOnceAndABurstOfChunksKeepsEveryLivePacket)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    start("", 0);
    ASSERT_TRUE(run_until([&] { return log.count_containing("info Feed socket receive buffer: ") == 1; }));
    // Only the requested size is matched, because the size granted depends on the kernel's limits.
    EXPECT_EQ(log.count_containing("bytes granted (8388608 asked)"), 1u);

    (void)settle("127.0.0.3", 98);
    const auto hash = qm::test::key_of("00112233445566778899aabbccddeeff");
    const auto waveform = qm::test::waveform_payload(hash, Bytes(200000, 7), true);
    const auto chunks = qm::test::chunk_transfer("waveform", hash, waveform, 200);
    // None of these sends drives the loop. All chunks, the live packets between them and the
    // marker queue in the receive buffer and are read in one go by settle().
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        send("127.0.0.3", qm::test::data_datagram(chunks[i]));
        if (i % 20 == 0) {
            // A live packet follows chunks 0, 20, 40 and so on. With 200 chunks that makes ten,
            // with decks 1 to 10, so the deck numbers record the order of arrival.
            send("127.0.0.3", time_datagram(static_cast<std::uint8_t>(1 + i / 20)));
        }
    }
    const auto got = settle("127.0.0.3");
    std::vector<int> decks;
    int ready = 0;
    // Ready events may fall anywhere among the live ones, so they are counted apart and only the
    // Time events are compared in order.
    for (const auto& event : got) {
        if (const auto* time = std::get_if<ev::Time>(&event)) {
            decks.push_back(time->packet.deck);
        } else if (std::holds_alternative<ev::WaveformReady>(event)) {
            ++ready;
        }
    }
    std::vector<int> expected;
    for (std::size_t i = 0; i < chunks.size(); i += 20) {
        expected.push_back(static_cast<int>(1 + i / 20));
    }
    EXPECT_EQ(decks, expected) << "live packets lost or reordered among the chunks";
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(read(config_dir / "cache" / "00112233445566778899aabbccddeeff.rwf"), std::string(200000, 7));

    end_run();
    start("", 0);
    // The log capture spans both runs, so one line for each start adds up to 2.
    ASSERT_TRUE(run_until([&] { return log.count_containing("info Feed socket receive buffer: ") == 2; }));
    end_run();
}

// Chunks handed to a worker that does not keep up count against the transfers' memory cap: past
// it a batch is dropped with one warning, and once the worker has caught up chunks are taken again.
TEST_F(Listener, ChunksWaitingForAStalledWorkerAreCapped)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    asio::io_context held_worker;
    worker_executor = held_worker.get_executor();
    // The 3000 data bytes are split in two, so a chunk carries about 1500: one stays under 2000,
    // two together exceed it.
    limits.max_buffered_bytes = 2000; // one chunk fits, two do not
    start("", 0);
    const auto hash = qm::test::key_of("00112233445566778899aabbccddeeff");
    const auto waveform = qm::test::waveform_payload(hash, Bytes(3000, 1), true);
    const auto chunks = qm::test::chunk_transfer("waveform", hash, waveform, 2);
    // Runs everything the worker has been given and returns the number of handlers run. The
    // restart is needed because a poll that empties the context leaves it stopped, and the next
    // poll would do nothing.
    const auto catch_up = [&held_worker] {
        held_worker.restart();
        return held_worker.poll();
    };
    (void)settle("127.0.0.3", 98);

    send("127.0.0.3", qm::test::data_datagram(chunks[0]));
    // The marker shows that chunk 0 was read and handed over. It still waits afterwards, because
    // settle() syncs the fixture's pool and not the held context.
    EXPECT_TRUE(settle("127.0.0.3").empty());
    send("127.0.0.3", qm::test::data_datagram(chunks[1])); // over the cap while chunk 0 waits
    EXPECT_TRUE(settle("127.0.0.3").empty());
    EXPECT_EQ(log.count_containing("warning Dropped 1 transfer chunks: the transfer worker is behind"), 1u);

    EXPECT_GT(catch_up(), 0u); // the worker takes chunk 0
    // Only the dropped chunk is sent again. The transfer completing without a second chunk 0 shows
    // that the drop did not touch what was already waiting.
    send("127.0.0.3", qm::test::data_datagram(chunks[1]));
    EXPECT_TRUE(settle("127.0.0.3").empty());
    EXPECT_GT(catch_up(), 0u);
    // The store ran in catch_up(), but its ready event reaches `events` only when `io` is driven
    // again.
    ASSERT_TRUE(run_until([&] { return events.size() == 1; }));
    EXPECT_TRUE(std::holds_alternative<ev::WaveformReady>(events[0]));
    EXPECT_EQ(read(config_dir / "cache" / "00112233445566778899aabbccddeeff.rwf"), std::string(3000, 1));
    end_run();
}

TEST_F(Listener, LinkLocalListenAddressWarnsAndUsesLimitedBroadcast)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    JoinCapture joins(io);
    start("169.254.10.20", 2);
    ASSERT_TRUE(run_until([&] {
        joins.drain();
        return !joins.payloads.empty();
    }));
    EXPECT_EQ(joins.senders[0], make_address_v4("169.254.10.20"));
    EXPECT_EQ(log.count("warning Bound interface 169.254.10.20 is link-local (no DHCP lease?); using limited "
                        "broadcast for discovery"),
              1u);
    EXPECT_EQ(log.count("info Join-send: 169.254.10.20:0 -> 255.255.255.255:7000 (broadcast=true)"), 1u);
    // Forwarding to the group needs an outgoing interface. The absence of this message shows that
    // the link-local address was accepted as one.
    EXPECT_EQ(log.count_containing("Failed to set multicast egress interface"), 0u);
    end_run();
}
