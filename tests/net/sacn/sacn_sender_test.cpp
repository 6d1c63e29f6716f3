// The sACN sender on a hand-driven clock inside a private network namespace, its packets captured
// on lo as they leave: the universe rules as one table, the wrap of the stop after sequence 254,
// and a closed queue.
#include "net/sacn/sacn_packet.hpp"
#include "net/sacn/sacn_sender.hpp"

#include "support/lo_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace asio = boost::asio;
using namespace qm::sacn;
using namespace std::chrono_literals;
using qm::sacn::SacnCommand;
namespace sc = qm::sacn::sacn_command;

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;

// One received packet, cut down to what the tables compare. sent() stores just the slots that are
// not 0, so a slot absent from the map means 0, and a stray value in an unlisted slot makes the
// comparison fail.
struct Sent
{
    std::uint32_t to = 0;
    std::uint16_t universe = 0;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    std::map<std::size_t, std::uint8_t> slots; // checked slots (zero-based)
};

class SacnSenderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        auto [sender, receiver] = qm::net::make_queue<SacnCommand>(io.get_executor());
        commands.emplace(std::move(sender));
        // The completion handler runs inside pump(). It marks the end of the sender and throws its
        // exception on through io.poll(), so a failure in the coroutine surfaces in the test that
        // is pumping.
        asio::co_spawn(io, run_sacn_sender(std::move(receiver), clock, Cid{7}), [this](std::exception_ptr e) {
            ended = true;
            if (e) {
                std::rethrow_exception(e);
            }
        });
        pump();
    }

    void pump()
    {
        // poll() runs what is ready and returns without waiting. Once the context has run out of
        // work it counts as stopped and would do nothing more until restart(), hence the call
        // before each round.
        for (int i = 0; i < 5; ++i) {
            io.restart();
            io.poll();
        }
    }

    void post(SacnCommand c)
    {
        // try_send gives a value that tests true on failure. The assertion leaves just this
        // helper, so the calling test goes on with a failure recorded.
        ASSERT_FALSE(commands->try_send(std::move(c)));
        pump();
    }

    void advance(std::chrono::milliseconds d)
    {
        // The clock moves in one jump and the sender gets its turn afterwards, so a jump of 1000
        // ms yields one keep-alive per universe, not one for each tick that would fit in it.
        clock.advance(d);
        pump();
    }

    // Every packet sent so far, as lo delivered it.
    std::vector<Sent> sent()
    {
        std::vector<Sent> out;
        // A datagram on lo is seen leaving and arriving; taking the arriving one counts it once.
        // The loop ends after 50 ms without a match, and what it took is gone, so the next call
        // reports newer packets alone.
        while (auto d = capture.next_if(50ms, [](const qm::test::CapturedDatagram& c) {
            return !c.outgoing && c.destination_port == kSacnPort;
        })) {
            auto data = parse_sacn_packet(d->payload);
            // A fatal assertion cannot be used in a function that returns a value, so a packet
            // that does not parse is recorded as a failure and skipped.
            EXPECT_TRUE(data) << data.error();
            if (!data) {
                continue;
            }
            EXPECT_EQ(d->payload.size(), kSacnPacketSize);
            EXPECT_EQ(data->cid, Cid{7});
            EXPECT_EQ(data->source_name, sacn_source_name());
            last_source_port = d->source_port;
            Sent s{d->destination, data->universe, data->sequence, data->options, {}};
            for (std::size_t i = 0; i < data->slots.size(); ++i) {
                if (data->slots[i] != 0) {
                    s.slots[i] = data->slots[i];
                }
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    // Constructed before SetUp starts the sender, so the capture is there for the first packet.
    // The fixture is new for each test, so sequences start at 1 again.
    qm::test::LoCapture capture;
    asio::io_context io;
    qm::io::ManualClock clock;
    std::optional<qm::net::QueueSender<SacnCommand>> commands;
    bool ended = false;
    std::uint16_t last_source_port = 0;
};

std::string describe(const std::vector<Sent>& list)
{
    std::string out;
    for (const auto& s : list) {
        out += asio::ip::address_v4(s.to).to_string() + " u" + std::to_string(s.universe) + " seq" +
               std::to_string(s.sequence) + " opt" + std::to_string(s.options) + " slots{";
        for (const auto& [i, v] : s.slots) {
            out += std::to_string(i) + "=" + std::to_string(v) + " ";
        }
        out += "}\n";
    }
    return out;
}

bool same(const std::vector<Sent>& a, const std::vector<Sent>& b)
{
    // This form of std::equal takes both ends, so lists of different length are unequal and a
    // missing or extra packet counts as a difference.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Sent& x, const Sent& y) {
        return x.to == y.to && x.universe == y.universe && x.sequence == y.sequence &&
               x.options == y.options && x.slots == y.slots;
    });
}

constexpr std::uint32_t group(std::uint16_t u)
{
    return universe_group(u);
}

} // namespace

TEST_F(SacnSenderTest, UniverseRules)
{
    struct Step
    {
        const char* what;
        std::vector<SacnCommand> commands; // posted together, then one pump
        std::chrono::milliseconds advance; // then the clock moves
        std::vector<Sent> expected;
    };
    // The steps share one sender and one clock, so state carries over. Universes 1 and 256 last
    // send at the 1000 ms step and the later steps add just 90 ms; a longer one would bring their
    // keep-alives into the lists. In the last step the first values never go out as a normal
    // packet, since the stop is handled first, and the universe then restarts at sequence 1 with
    // slot 0 back at 0.
    const Step steps[] = {
        {"start channel 0 writes from slot 1; a new universe goes out at once",
         {sc::SetValues{{1, 2}, 1, 0}},
         0ms,
         {{group(1), 1, 1, 0, {{0, 1}, {1, 2}}}}},
        {"the same values again: not dirty", {sc::SetValues{{1, 2}, 1, 1}}, 11ms, {}},
        {"a change within 22 ms waits", {sc::SetValues{{5}, 1, 1}}, 0ms, {}},
        {"the first pass 22 ms after the send carries it", {}, 11ms, {{group(1), 1, 2, 0, {{0, 5}, {1, 2}}}}},
        {"start 510 with five values keeps three",
         {sc::SetValues{{7, 8, 9, 10, 11}, 1, 510}},
         22ms,
         {{group(1), 1, 3, 0, {{0, 5}, {1, 2}, {509, 7}, {510, 8}, {511, 9}}}}},
        {"keep-alive after a second",
         {},
         1000ms,
         {{group(1), 1, 4, 0, {{0, 5}, {1, 2}, {509, 7}, {510, 8}, {511, 9}}}}},
        {"start 513 creates universe 256 with all slots 0",
         {sc::SetValues{{1}, 256, 513}},
         0ms,
         {{group(256), 256, 1, 0, {}}}},
        {"stopping a universe never set sends nothing", {sc::StopUniverse{3}}, 0ms, {}},
        {"a destination set before the first values is used",
         {sc::SetDestination{63999, kLoopback}, sc::SetValues{{9}, 63999, 1}},
         30ms,
         {{kLoopback, 63999, 1, 0, {{0, 9}}}}},
        {"the same destination again: not dirty", {sc::SetDestination{63999, kLoopback}}, 30ms, {}},
        {"no destination: back to the group",
         {sc::SetDestination{63999, std::nullopt}},
         30ms,
         {{group(63999), 63999, 2, 0, {{0, 9}}}}},
        {"stop: three terminated packets with the last values",
         {sc::StopUniverse{63999}},
         0ms,
         {{group(63999), 63999, 3, 0x40, {{0, 9}}},
          {group(63999), 63999, 4, 0x40, {{0, 9}}},
          {group(63999), 63999, 5, 0x40, {{0, 9}}}}},
        {"a destination survives the stop",
         {sc::SetDestination{2, kLoopback}, sc::SetValues{{4}, 2, 1}, sc::StopUniverse{2},
          sc::SetValues{{6}, 2, 2}},
         0ms,
         {{kLoopback, 2, 1, 0x40, {{0, 4}}},
          {kLoopback, 2, 2, 0x40, {{0, 4}}},
          {kLoopback, 2, 3, 0x40, {{0, 4}}},
          {kLoopback, 2, 1, 0, {{1, 6}}}}},
    };
    for (const Step& step : steps) {
        for (const auto& c : step.commands) {
            ASSERT_FALSE(commands->try_send(c));
        }
        // Lets the sender handle the commands at the old time before the clock moves, which is
        // what separates "at once" from "22 ms later".
        pump();
        if (step.advance > 0ms) {
            advance(step.advance);
        }
        const auto got = sent();
        EXPECT_TRUE(same(got, step.expected)) << step.what << "\nsent:\n"
                                              << describe(got) << "expected:\n"
                                              << describe(step.expected);
    }
}

TEST_F(SacnSenderTest, StopAfterSequence254Wraps)
{
    post(sc::SetValues{{200}, 7, 1});
    // The first packet has sequence 1 and each second adds a keep-alive, so 253 of them end at
    // 254. The three terminated packets then take 255, 0 and 1.
    for (int i = 0; i < 253; ++i) {
        advance(1000ms);
    }
    const auto kept = sent();
    ASSERT_EQ(kept.size(), 254U);
    EXPECT_EQ(kept.back().sequence, 254);
    post(sc::StopUniverse{7});
    const std::vector<Sent> expected{{group(7), 7, 255, 0x40, {{0, 200}}},
                                     {group(7), 7, 0, 0x40, {{0, 200}}},
                                     {group(7), 7, 1, 0x40, {{0, 200}}}};
    const auto got = sent();
    EXPECT_TRUE(same(got, expected)) << describe(got);
    advance(2000ms);
    EXPECT_TRUE(sent().empty()) << "a stopped universe is forgotten";
}

// With no universe to keep alive the sender waits on its commands alone: no tick wakes it while idle.
TEST_F(SacnSenderTest, SleepsOnItsCommandsWhileNoUniverseIsActive)
{
    EXPECT_EQ(clock.sleepers(), 0U) << "a tick runs with nothing to send";
    post(sc::SetValues{{200}, 7, 1});
    EXPECT_EQ(clock.sleepers(), 1U) << "an active universe keeps its keep-alive tick";
    post(sc::StopUniverse{7});
    EXPECT_EQ(sent().size(), 4U) << "the first packet and three stream-terminated ones";
    // The count is read after the clock has moved, so that a tick still pending when the universe
    // was stopped has run out.
    advance(2000ms);
    EXPECT_EQ(clock.sleepers(), 0U) << "the tick stops with the last universe";
    EXPECT_TRUE(sent().empty());
}

TEST_F(SacnSenderTest, InterfaceChangeOpensANewSocket)
{
    post(sc::SetValues{{1}, 1, 1});
    ASSERT_EQ(sent().size(), 1U);
    const auto first_port = last_source_port;
    // No interface is what the sender started with, so this is no change and the source port must
    // stay. The 22 ms after each new value let it out, as it would otherwise wait for the minimum
    // gap.
    post(sc::SetInterface{std::nullopt});
    post(sc::SetValues{{2}, 1, 1});
    advance(22ms);
    ASSERT_EQ(sent().size(), 1U);
    EXPECT_EQ(last_source_port, first_port) << "the same interface keeps the socket";
    post(sc::SetInterface{kLoopback});
    post(sc::SetValues{{3}, 1, 1});
    advance(22ms);
    const auto got = sent();
    // Must hold before the ports are compared: without a new packet last_source_port would keep
    // its old value.
    ASSERT_EQ(got.size(), 1U);
    EXPECT_NE(last_source_port, first_port) << "a new interface opens a new socket";
    EXPECT_EQ(got[0].slots, (std::map<std::size_t, std::uint8_t>{{0, 3}}));
}

TEST_F(SacnSenderTest, ClosedQueueEndsWithoutTerminating)
{
    post(sc::SetValues{{1}, 1, 1});
    post(sc::SetValues{{1}, 2, 1});
    EXPECT_EQ(sent().size(), 2U);
    // Drops the sending end, which closes the queue and lets the coroutine return. The two packets
    // were read before this, so the last check would show terminated packets as well as
    // keep-alives.
    commands.reset();
    pump();
    EXPECT_TRUE(ended);
    advance(2000ms);
    EXPECT_TRUE(sent().empty());
}
