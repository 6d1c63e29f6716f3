// The sender against paths the test adds, in virtual time: nothing before a path, a new path greeted
// alone, hello and mode every 2 s, the onair changes, resends and keep-alive, the feed's datagrams on
// every path with the service clock's stamp, and the shutdown that waits at most 2 s.
#include "sharing/sharing_sender.hpp"

#include "io/clock.hpp"
#include "sharing/fake_path_link.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
namespace fm = web::feed_message;
using namespace std::chrono_literals;
using Levels = std::optional<std::vector<std::uint8_t>>;

enum class Kind
{
    hello,
    mode,
    onair,
    live,
    other
};

Kind kind_of(const Datagram& d)
{
    if (d.size() == kHelloSize && d[0] == 0x03 && d[1] == 0x02) {
        return Kind::hello;
    }
    if (d.size() > 2 && d[0] == 0x02) {
        return d[1] == 0x00 ? Kind::mode : (d[1] == 0x02 ? Kind::onair : Kind::other);
    }
    return !d.empty() && d[0] == 0x01 ? Kind::live : Kind::other;
}

std::vector<Kind> kinds(const std::vector<Datagram>& sent)
{
    std::vector<Kind> out;
    for (const auto& d : sent) {
        out.push_back(kind_of(d));
    }
    return out;
}

std::size_t count_kind(const std::vector<Datagram>& sent, Kind kind)
{
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const auto& d) { return kind_of(d) == kind; }));
}

// A MessagePack unsigned number after the key `key` (a fixstr) in `d`.
std::optional<std::uint64_t> uint_after(const Datagram& d, std::string_view key)
{
    Datagram pattern{static_cast<std::uint8_t>(0xa0 | key.size())};
    pattern.insert(pattern.end(), key.begin(), key.end());
    auto at = std::search(d.begin(), d.end(), pattern.begin(), pattern.end());
    if (at == d.end()) {
        return std::nullopt;
    }
    at += static_cast<std::ptrdiff_t>(pattern.size());
    const std::uint8_t head = *at++;
    if (head < 0x80) {
        return head;
    }
    const std::size_t width = head == 0xcc ? 1 : head == 0xcd ? 2 : head == 0xce ? 4 : 8;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | *at++;
    }
    return value;
}

asio::awaitable<void> forever()
{
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
}

struct Sender : ::testing::Test
{
    asio::io_context io;
    io::ManualClock clock;
    ClientClock client{clock};
    web::ModeCell mode = std::make_shared<std::atomic<std::uint8_t>>(1);
    web::ModeCell role = std::make_shared<std::atomic<std::uint8_t>>(2);
    std::optional<net::LatestValue<Levels>> levels{std::in_place, std::nullopt};
    net::LatestValue<web::DeckTitleList> titles{web::DeckTitleList{}};
    std::optional<io::QueueSender<web::FeedMessage>> feed;
    std::optional<io::QueueSender<net::Unit>> stop;
    test::LogCapture log;

    // What the room path task was handed.
    PathList* paths = nullptr;
    std::optional<ConnectionSender> connections;
    std::string room_host;
    bool room_task_ends_on_stop = true;
    bool ended = false;
    std::vector<std::shared_ptr<test::FakePathLink>> links;

    SenderSeams seams()
    {
        RoomPathTask room = [this](std::string host, PathList& list, ConnectionSender writer, NodeList&,
                                   io::StopToken token) -> asio::awaitable<void> {
            room_host = std::move(host);
            paths = &list;
            connections.emplace(std::move(writer));
            if (room_task_ends_on_stop) {
                co_await token.wait();
            } else {
                co_await forever();
            }
            connections.reset();
        };
        auto counter = std::make_shared<std::uint8_t>(0);
        return SenderSeams{clock,
                           client,
                           [] { return std::uint64_t{0x0102030405060708}; },
                           [counter](std::span<std::uint8_t> out) {
                               for (auto& b : out) {
                                   b = (*counter)++;
                               }
                           },
                           [] {
                               SenderId id{};
                               id.fill(0xAB);
                               return id;
                           },
                           std::move(room),
                           nullptr,
                           waveforms};
    }

    // The waveforms' side, when a test gives one: scans return `scan_result`; upload tasks are counted.
    WaveformSeams waveforms;
    WaveformScan scan_result;
    std::vector<std::shared_ptr<PathLink>> upload_links;
    void with_waveforms()
    {
        waveforms.scan = [this](web::DeckTitleList, WaveformScan) -> asio::awaitable<WaveformScan> {
            co_return scan_result;
        };
        waveforms.utc_now = [] { return std::chrono::system_clock::time_point{} + std::chrono::hours(12); };
        waveforms.upload = [this](std::shared_ptr<PathLink> link, UploadListReader uploads,
                                  UploadReportSender) -> asio::awaitable<void> {
            upload_links.push_back(link);
            (void)co_await uploads.changed();
        };
    }

    void start()
    {
        auto [feed_sender, feed_receiver] = io::make_queue<web::FeedMessage>(io.get_executor(), 256);
        auto [stop_sender, stop_receiver] = io::make_queue<net::Unit>(io.get_executor());
        feed.emplace(std::move(feed_sender));
        stop.emplace(std::move(stop_sender));
        SharingClientArgs args{"12345678",
                               mode,
                               role,
                               levels->reader(),
                               titles.reader(),
                               std::move(feed_receiver),
                               std::make_shared<io::QueueReceiver<net::Unit>>(std::move(stop_receiver))};
        asio::co_spawn(io, run_skerrowlane_sender(std::move(args), "rooms.test", seams()),
                       [this](std::exception_ptr e) {
                           ended = true;
                           if (e) {
                               std::rethrow_exception(e);
                           }
                       });
        test::settle(io);
    }

    // Moves virtual time on in 1 ms steps, running what falls due.
    void pass(io::Clock::duration d)
    {
        for (auto left = d; left > 0ms; left -= 1ms) {
            clock.advance(1ms);
            test::settle(io);
        }
    }

    std::shared_ptr<test::FakePathLink> add_path(std::int64_t offset_us = 0, std::uint32_t bound_us = 0,
                                                 bool estimate = false)
    {
        auto link = std::make_shared<test::FakePathLink>(io);
        auto path_clock = std::make_shared<PathClock>();
        path_clock->offset_us = offset_us;
        path_clock->bound_us = bound_us;
        path_clock->has_estimate = estimate;
        paths->push_back(PathEntry{link, path_clock, paths->size() + 1});
        EXPECT_FALSE(connections->try_send(link));
        links.push_back(link);
        test::settle(io);
        return link;
    }

    void stop_and_wait()
    {
        (void)stop->try_send(net::Unit{});
        test::settle(io);
    }

    void TearDown() override
    {
        if (!ended && stop) {
            stop_and_wait();
            pass(2100ms);
        }
        EXPECT_TRUE(ended);
    }
};

TEST_F(Sender, NothingSentOrLoggedBeforeAPathThenANewPathIsGreetedAlone)
{
    levels->publish(std::vector<std::uint8_t>{10, 20});
    start();
    EXPECT_EQ(room_host, "12345678.rooms.test");
    pass(5s);
    EXPECT_TRUE(log.lines().empty());

    auto first = add_path();
    EXPECT_EQ(kinds(first->sent), (std::vector<Kind>{Kind::hello, Kind::mode, Kind::onair}));
    const Datagram hello = first->sent[0];
    // Role 2 goes out as 1; the start stamp and the sender id follow.
    EXPECT_EQ(hello,
              Datagram({0x03, 0x02, 0x01, 8,    7,    6,    5,    4,    3,    2,    1,    0xAB, 0xAB, 0xAB,
                        0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(first->sent[1], encode_mode_envelope(1).value());

    // A second path gets its own greeting; the first gets nothing because of it.
    const auto before = first->sent.size();
    auto second = add_path();
    EXPECT_EQ(kinds(second->sent), (std::vector<Kind>{Kind::hello, Kind::mode, Kind::onair}));
    EXPECT_EQ(first->sent.size(), before);
}

TEST_F(Sender, ANewPathGetsTheLastAnnounceAndAnUploadTaskOfItsOwn)
{
    with_waveforms();
    levels->publish(std::vector<std::uint8_t>{10});
    start();
    const Datagram announce = *encode_waveforms_envelope(feed::WaveformAnnounce{});
    EXPECT_EQ(log.count("info skerrowlane: announcing waveforms []"), 1u);

    auto first = add_path();
    EXPECT_EQ(kinds(first->sent), (std::vector<Kind>{Kind::hello, Kind::mode, Kind::onair, Kind::other}));
    EXPECT_EQ(first->sent[3], announce);
    auto second = add_path();
    EXPECT_EQ(second->sent.back(), announce);
    ASSERT_EQ(upload_links.size(), 2u);
    EXPECT_EQ(upload_links[0], first);
    EXPECT_EQ(upload_links[1], second);

    // The slot again every 30 s on every path.
    first->sent.clear();
    pass(30s);
    EXPECT_EQ(std::count(first->sent.begin(), first->sent.end(), announce), 1);
}

TEST_F(Sender, HelloAndModeEveryTwoSecondsOnEveryPathWithTheCurrentModeAndRole)
{
    start();
    auto path = add_path();
    EXPECT_EQ(kinds(path->sent), (std::vector<Kind>{Kind::hello, Kind::mode})); // no levels: no onair
    path->sent.clear();
    pass(2s); // the 2 s grid started with the sender
    EXPECT_EQ(kinds(path->sent), (std::vector<Kind>{Kind::hello, Kind::mode}));
    mode->store(0);
    role->store(0);
    path->sent.clear();
    pass(8s);
    EXPECT_EQ(count_kind(path->sent, Kind::hello), 4U);
    EXPECT_EQ(path->sent[0][2], 0x00);
    EXPECT_EQ(path->sent[1], encode_mode_envelope(0).value());
}

TEST_F(Sender, OnAirChangesAtMostEveryHundredMillisecondsThenTwoResendsAndAKeepAlive)
{
    start();
    auto path = add_path();
    path->sent.clear();
    // Levels change every 10 ms for one second.
    std::vector<io::Clock::time_point> sends;
    std::vector<std::uint64_t> seqs;
    const auto take = [&] {
        for (const auto& d : path->sent) {
            if (kind_of(d) == Kind::onair) {
                sends.push_back(clock.now());
                seqs.push_back(*uint_after(d, "seq"));
            }
        }
        path->sent.clear();
    };
    for (int i = 0; i < 100; ++i) {
        levels->publish(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), 0});
        for (int ms = 0; ms < 10; ++ms) {
            pass(1ms);
            take();
        }
    }
    ASSERT_GE(sends.size(), 9U);
    EXPECT_LE(sends.size(), 11U);
    for (std::size_t i = 1; i < sends.size(); ++i) {
        EXPECT_GE(sends[i] - sends[i - 1], 100ms);
        EXPECT_LE(sends[i] - sends[i - 1], 125ms);
        EXPECT_GT(seqs[i], seqs[i - 1]); // every send a change: no resends meanwhile
    }
    EXPECT_LE(seqs.front(),
              2U); // the first levels are seq 0, each change one more; the first tick comes within 25 ms
    // The last change, then resends 250 ms and 1 s after the last send.
    const auto changes_end = sends.size();
    const auto pass_taking = [&](io::Clock::duration d) {
        for (auto left = d; left > 0ms; left -= 1ms) {
            pass(1ms);
            take();
        }
    };
    pass_taking(1500ms);
    ASSERT_GE(sends.size(), changes_end + 2);
    const auto last_change = sends[sends.size() - 3];
    EXPECT_EQ(seqs[seqs.size() - 3], 99U);
    EXPECT_GE(sends[sends.size() - 2] - last_change, 250ms);
    EXPECT_LE(sends[sends.size() - 2] - last_change, 275ms);
    EXPECT_GE(sends.back() - last_change, 1000ms);
    EXPECT_LE(sends.back() - last_change, 1025ms);
    EXPECT_EQ(seqs.back(), 99U);

    // Steady levels: the same levels again change nothing; one keep-alive 30 s after the last change.
    levels->publish(std::vector<std::uint8_t>{99, 0});
    const auto count = sends.size();
    pass_taking(28s);
    EXPECT_EQ(sends.size(), count);
    pass_taking(2s);
    ASSERT_EQ(sends.size(), count + 1);
    EXPECT_GE(sends.back() - last_change, 30s);
    EXPECT_LE(sends.back() - last_change, 30025ms);
    EXPECT_EQ(seqs.back(), 99U);
}

TEST(OnAirSchedule, SeqStartsAtZeroGrowsOnChangeAndStaysOnEqualLevels)
{
    struct Step
    {
        Levels levels;
        std::uint32_t seq;
        bool send; // at the tick 200 ms after the step before
    };
    const std::vector<Step> steps{
        {std::nullopt, 0, false},                      // nothing known: nothing to send
        {std::vector<std::uint8_t>{1, 2}, 0, true},    // first levels: seq 0
        {std::vector<std::uint8_t>{1, 2}, 0, false},   // equal: nothing new (not yet a resend's time)
        {std::vector<std::uint8_t>{1, 3}, 1, true},    // a change
        {std::nullopt, 1, false},                      // nothing read: as it was
        {std::vector<std::uint8_t>{1, 3, 0}, 2, true}, // another length is a change
    };
    OnAirSchedule schedule(77);
    auto now = io::Clock::time_point{} + 1h;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        schedule.apply_levels(steps[i].levels);
        now += 200ms;
        EXPECT_EQ(schedule.on_tick(now), steps[i].send);
        EXPECT_EQ(schedule.state().seq, steps[i].seq);
        EXPECT_EQ(schedule.state().session, 77U);
    }
}

TEST(ComputeTs23, FromTheSmallestBoundElseTheFirstPathElseZero)
{
    boost::asio::io_context io;
    const auto path = [&](std::int64_t offset, std::uint32_t bound, bool estimate) {
        auto clock = std::make_shared<PathClock>();
        clock->offset_us = offset;
        clock->bound_us = bound;
        clock->has_estimate = estimate;
        return PathEntry{std::make_shared<test::FakePathLink>(io), clock, 1};
    };
    const std::uint64_t now = 8'000'000; // 1,000,000 ticks
    struct Case
    {
        const char* what;
        PathList paths;
        std::uint32_t ts23;
    };
    const std::vector<Case> cases{
        {"no paths", {}, 0},
        {"no estimates: the first path", {path(800, 0, false), path(1600, 0, false)}, 1'000'100},
        {"the one with an estimate", {path(800, 0, false), path(1600, 50, true)}, 1'000'200},
        {"the smaller bound", {path(800, 90, true), path(1600, 50, true), path(2400, 70, true)}, 1'000'200},
        {"a tie: the earlier", {path(800, 50, true), path(1600, 50, true)}, 1'000'100},
        {"negative sum: 0", {path(-9'000'000, 1, true)}, 0},
        {"modulo 2^23", {path(8 * 8'388'608LL, 1, true)}, 1'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compute_ts23(c.paths, now), c.ts23) << c.what;
    }
}

TEST_F(Sender, FeedItemsGoToEveryPathStampedWithTheServiceClock)
{
    start();
    auto first = add_path(0, 0, false);
    auto second = add_path(8000, 40, true); // 1000 ticks ahead
    first->sent.clear();
    second->sent.clear();
    const auto now_ticks = client.client_clock_micros() / 8;
    (void)feed->try_send(fm::LiveTimecode{1, 2, 3, 4, 25.0F});
    (void)feed->try_send(fm::Text{"Cue", 3, 0});
    (void)feed->try_send(fm::ChatDatagram{{1}}); // not the sharing client's: dropped
    (void)feed->try_send(fm::Mode{0});
    test::settle(io);
    for (const auto& link : {first, second}) {
        ASSERT_EQ(kinds(link->sent), (std::vector<Kind>{Kind::live, Kind::live, Kind::mode}));
        EXPECT_EQ(uint_after(link->sent[0], "ts23"), (now_ticks + 1000) & 0x7FFFFF);
        EXPECT_EQ(link->sent[2], encode_mode_envelope(0).value());
    }
    EXPECT_EQ(first->sent, second->sent); // one datagram for all paths
}

TEST_F(Sender, AStopEndsTheRunWithinTwoSecondsOfAHungPathTask)
{
    room_task_ends_on_stop = false;
    start();
    stop_and_wait();
    pass(1900ms);
    EXPECT_FALSE(ended);
    pass(150ms);
    EXPECT_TRUE(ended);
}

TEST_F(Sender, TheStopQueueGoneEndsTheRun)
{
    start();
    auto path = add_path();
    stop.reset();
    test::settle(io);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(connections); // the room task saw the stop signal and ended
}

} // namespace
} // namespace qm::sharing
