// Tests of the OSC control table: which mediator message each address and argument posts, the deck
// range warning, bundles, and the warning for datagrams that are not OSC.
#include "net/osc/osc_listener.hpp"

#include "messages/testing/recording_sender.hpp"
#include "net/osc/control_input.hpp"
#include "net/osc/osc_bytes.hpp"
#include "net/osc/osc_codec.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>

using qm::MediatorMessage;
using qm::OscBundle;
using qm::OscMessage;
using qm::OscPacket;
using Numeric = qm::mediator_message::Numeric;
using Text = qm::mediator_message::String;
using namespace qm::test;

namespace {

// Encodes through the production codec, so a row is real wire data. The error text is streamed
// only when the expectation fails, so error() is not called on a successful result; after a
// failure the caller gets an empty datagram and the test goes on.
Bytes encoded(const OscPacket& packet)
{
    auto bytes = qm::osc::encode_osc_packet(packet);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : Bytes{};
}

// Wraps one message in a packet and encodes it. With the default empty list the message carries no
// arguments, which several rows use to show what a missing argument means.
Bytes msg(std::string address, std::vector<qm::OscArgument> arguments = {})
{
    return encoded(OscPacket{OscMessage{std::move(address), std::move(arguments)}});
}

} // namespace

TEST(OscControls, AddressTable)
{
    struct Case
    {
        const char* name;
        // Mostly built by msg() or encoded(); the rows for the T, F and h type tags put the bytes
        // together by hand.
        Bytes datagram;
        // Compared as a whole and in order; an empty list means that nothing may be posted.
        std::vector<MediatorMessage> posts;
        std::string warning; // empty: no log line at all
    };
    // Pins the argument to a 32-bit int, while bare literals such as 2.0F and 4.0 in the table
    // give the float and double rows.
    const auto i32 = [](int v) { return qm::OscArgument{std::int32_t{v}}; };
    // The first number of an expected message goes with the address: 0 select, 1 live, 2
    // record_cue, 3 add_to_setlist, 4 select_b. Numeric rows pass the value on unrounded and
    // unchecked, and a missing or unsupported argument reads as 0. Text rows round to a deck
    // first, halves away from zero, and then check 1-6: 6.4 gives 6, 6.5 gives 7 and is refused,
    // 0.5 gives 1. The warning shows the argument as it was sent, so 6.5 and not 7.
    const Case cases[] = {
        {"select int", msg("/deck/select", {i32(3)}), {Numeric{0, 0, 3.0}}, ""},
        {"select float", msg("/deck/select", {2.0F}), {Numeric{0, 0, 2.0}}, ""},
        {"select double", msg("/deck/select", {4.0}), {Numeric{0, 0, 4.0}}, ""},
        {"select without argument clears", msg("/deck/select"), {Numeric{0, 0, 0.0}}, ""},
        {"select with a string reads 0", msg("/deck/select", {std::string("2")}), {Numeric{0, 0, 0.0}}, ""},
        {"select is not range checked", msg("/deck/select", {i32(9)}), {Numeric{0, 0, 9.0}}, ""},
        {"only the first argument counts", msg("/deck/select", {i32(2), i32(5)}), {Numeric{0, 0, 2.0}}, ""},
        {"select_b", msg("/deck/select_b", {i32(2)}), {Numeric{4, 0, 2.0}}, ""},
        {"live on", msg("/live", {i32(1)}), {Numeric{1, 0, 1.0}}, ""},
        {"live half unchanged", msg("/live", {0.5F}), {Numeric{1, 0, 0.5}}, ""},
        {"live true reads 0", cat({padded("/live"), padded(",T")}), {Numeric{1, 0, 0.0}}, ""},
        {"live false reads 0", cat({padded("/live"), padded(",F")}), {Numeric{1, 0, 0.0}}, ""},
        {"live int64 reads 0", cat({padded("/live"), padded(",h"), be64(1)}), {Numeric{1, 0, 0.0}}, ""},
        {"record cue 2.4", msg("/deck/record_cue", {2.4}), {Text{2, 2, ""}}, ""},
        {"record cue 2.5 rounds up", msg("/deck/record_cue", {2.5F}), {Text{2, 3, ""}}, ""},
        {"record cue 6.4", msg("/deck/record_cue", {6.4}), {Text{2, 6, ""}}, ""},
        {"record cue 6.5",
         msg("/deck/record_cue", {6.5}),
         {},
         "warning OSC /deck/record_cue: deck argument 6.5 out of range 1-6"},
        {"record cue 0",
         msg("/deck/record_cue", {i32(0)}),
         {},
         "warning OSC /deck/record_cue: deck argument 0 out of range 1-6"},
        {"record cue without argument",
         msg("/deck/record_cue"),
         {},
         "warning OSC /deck/record_cue: deck argument 0 out of range 1-6"},
        {"record cue 0.5 rounds away from zero", msg("/deck/record_cue", {0.5}), {Text{2, 1, ""}}, ""},
        {"record cue -0.5",
         msg("/deck/record_cue", {-0.5}),
         {},
         "warning OSC /deck/record_cue: deck argument -0.5 out of range 1-6"},
        {"add to setlist 5", msg("/deck/add_to_setlist", {i32(5)}), {Text{3, 5, ""}}, ""},
        {"add to setlist 7",
         msg("/deck/add_to_setlist", {i32(7)}),
         {},
         "warning OSC /deck/add_to_setlist: deck argument 7 out of range 1-6"},
        {"case matters", msg("/Deck/Select", {i32(1)}), {}, ""},
        {"trailing slash matters", msg("/deck/select/", {i32(1)}), {}, ""},
        {"bundle in order",
         encoded(OscPacket{OscBundle{
             1,
             {OscPacket{OscMessage{"/deck/select", {i32(1)}}}, OscPacket{OscMessage{"/live", {i32(1)}}}}}}),
         {Numeric{0, 0, 1.0}, Numeric{1, 0, 1.0}},
         ""},
        {"bad deck in a bundle drops that message only",
         encoded(OscPacket{OscBundle{1,
                                     {OscPacket{OscMessage{"/deck/record_cue", {i32(8)}}},
                                      OscPacket{OscMessage{"/deck/record_cue", {i32(4)}}}}}}),
         {Text{2, 4, ""}},
         "warning OSC /deck/record_cue: deck argument 8 out of range 1-6"},
        {"only a nested bundle",
         encoded(OscPacket{
             OscBundle{1, {OscPacket{OscBundle{1, {OscPacket{OscMessage{"/deck/select", {i32(1)}}}}}}}}}),
         {},
         ""},
    };
    for (const auto& c : cases) {
        // The log, sender and line limiter are new for each row. The limiter lets five similar
        // warnings through per window and the table has six range warnings, so a shared one could
        // swallow the last.
        LogCapture log;
        qm::testing::RecordingMediatorSender mediator;
        qm::osc::OscInputLines lines;
        qm::osc::handle_osc_datagram(c.datagram, mediator, lines);
        EXPECT_EQ(mediator.posted(), c.posts) << c.name;
        if (c.warning.empty()) {
            // front() is evaluated only if the expectation fails, which means the log holds at
            // least one line.
            EXPECT_TRUE(log.lines().empty()) << c.name << ": " << log.lines().front();
        } else {
            // Comparing the whole list also catches a warning that is logged twice or comes with a
            // second line.
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.warning}) << c.name;
        }
    }
}

TEST(OscControls, MalformedDatagramsAreWarnedAndDropped)
{
    // The second datagram announces an int32 but ends before its four bytes. The third is an
    // address without the terminating null and the padding to a multiple of four that OSC strings
    // need.
    const Bytes cases[] = {
        Bytes{0x9c, 0x41, 0x07, 0xee, 0x13, 0x00, 0x5a, 0xff},
        cat({padded("/deck/select"), padded(",i")}),
        Bytes{'/', 'l', 'i', 'v', 'e'},
    };
    for (const auto& datagram : cases) {
        LogCapture log;
        qm::testing::RecordingMediatorSender mediator;
        qm::osc::OscInputLines lines;
        qm::osc::handle_osc_datagram(datagram, mediator, lines);
        EXPECT_TRUE(mediator.posted().empty());
        // Exactly one line per bad datagram. The ASSERT ends the test on any other count, so
        // front() below has a line to read.
        ASSERT_EQ(log.lines().size(), 1U);
        EXPECT_EQ(log.count_starting("warning OSC decode error: "), 1U) << log.lines().front();
    }
}

// A sender flooding bad datagrams or bad deck numbers, each one different: a few warnings of each
// per window, and the first one of the next window counts the rest; good controls still pass.
TEST(OscControls, FloodsOfBadInputWarnAFewTimesPerWindowWithACount)
{
    // The limiter reads this variable through the lambda's reference, so the test moves time by
    // assigning to it and needs no sleep. It is declared before the limiter because the limiter's
    // clock refers to it.
    auto now = std::chrono::steady_clock::time_point{};
    qm::osc::OscInputLines lines([&now] { return now; });
    LogCapture log;
    qm::testing::RecordingMediatorSender mediator;
    // Both inputs differ on every pass: the addresses run from /flood/0 to /flood/99 and the decks
    // from 10 to 109, all out of range. A limiter that only matched equal texts would let all 200
    // lines through.
    for (int i = 0; i < 100; ++i) {
        const auto address = "/flood/" + std::to_string(i);
        qm::osc::handle_osc_datagram(cat({padded(address), padded(",q")}), mediator, lines);
        qm::osc::handle_osc_datagram(msg("/deck/record_cue", {std::int32_t{10 + i}}), mediator, lines);
    }
    // The limiter holds back log lines, not controls: this message comes after 200 bad ones and
    // must still be posted, as the only post.
    qm::osc::handle_osc_datagram(msg("/deck/select", {std::int32_t{2}}), mediator, lines);
    EXPECT_EQ(mediator.posted(), (std::vector<MediatorMessage>{Numeric{0, 0, 2.0}}));
    EXPECT_EQ(log.count_starting("warning OSC decode error: unknown type tag 'q' in /flood/"),
              qm::log::kRepeatBurst);
    EXPECT_EQ(log.count_containing("out of range 1-6"), qm::log::kRepeatBurst);
    // The total shows that the two kinds are counted apart and that no summary line is written
    // while the window is still open.
    EXPECT_EQ(log.lines().size(), 2 * qm::log::kRepeatBurst);

    // Moves on by exactly one window length, so the end of the window already belongs to the next
    // one.
    now += qm::osc::OscInputLines::kWindow;
    // A different decode error from those in the flood. It still reports their count, because
    // decode errors share one budget whatever their text: 100 sent less 5 logged leaves 95.
    qm::osc::handle_osc_datagram(Bytes{1, 2, 3, 4}, mediator, lines);
    // Likewise the range warning for this address carries the 95 held back for /deck/record_cue,
    // so the two deck addresses share a budget.
    qm::osc::handle_osc_datagram(msg("/deck/add_to_setlist", {std::int32_t{0}}), mediator, lines);
    const auto all = log.lines();
    // Must hold before the lines are indexed from the end: the two bursts, then one line for each
    // of the two datagrams above.
    ASSERT_EQ(all.size(), 2 * qm::log::kRepeatBurst + 2);
    EXPECT_TRUE(all[all.size() - 2].starts_with("warning OSC decode error: "));
    EXPECT_TRUE(all[all.size() - 2].ends_with(" (95 similar lines suppressed)")) << all[all.size() - 2];
    EXPECT_EQ(all.back(),
              "warning OSC /deck/add_to_setlist: deck argument 0 out of range 1-6 (95 similar lines "
              "suppressed)");
}

// A mediator that has shut down refuses the post; the input goes on without complaint.
TEST(OscControls, RefusedPostIsIgnored)
{
    qm::testing::RecordingMediatorSender mediator;
    // Closed before the datagram arrives, so the handler does try to post and meets a refusal; the
    // count of 1 below proves the attempt.
    mediator.close();
    qm::osc::OscInputLines lines;
    qm::osc::handle_osc_datagram(msg("/deck/select", {std::int32_t{1}}), mediator, lines);
    EXPECT_EQ(mediator.refused_count(), 1U);
}

// A control input's port is never held by a child process the program starts (a URL opener, say): it
// would keep the port after the input restarts on Apply, and the new bind would fail.
TEST(OscControls, ControlInputSocketsAreNotInheritedByChildren)
{
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port, so the test cannot clash with a program that
    // already holds a fixed one.
    auto bound = qm::osc::bind_control_input(
        io.get_executor(), boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0),
        "OSC");
    // Stops the test if the bind failed, since value() below needs a bound socket.
    ASSERT_TRUE(bound) << bound.error();
    // F_GETFD reads the descriptor's flags. With FD_CLOEXEC set, the kernel closes the descriptor
    // when a child calls exec, so the child does not keep the port.
    EXPECT_NE(::fcntl(bound.value().native_handle(), F_GETFD) & FD_CLOEXEC, 0);
}
