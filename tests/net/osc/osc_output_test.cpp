// Tests of OSC output: literal socket addresses, the "$BPM" placeholder, the gating of SendOsc and
// Ma3Bpm with their log texts, and the send tasks on loopback.
#include "io/udp_socket.hpp"
#include "net/osc/osc_output.hpp"

#include "net/osc/osc_codec.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace asio = boost::asio;
using asio::ip::udp;
using qm::OscMessage;
using qm::OscPacket;
using qm::osc::OscOutputs;
using namespace std::chrono_literals;
using qm::test::LogCapture;

namespace {

// The sample packet for the gating and send tests. It is built anew on each call, so a test may
// move it into a command and call again for the expected value.
OscPacket beat()
{
    return OscPacket{OscMessage{"/quillmarsh/beat", {1.0F, 128.0F}}};
}

// Lets tests compare messages and not raw bytes. A failed decode is recorded and gives an empty
// message, so the comparison that follows fails too; a bundle would make std::get throw.
OscMessage decoded_message(const qm::osc::Bytes& bytes)
{
    auto packet = qm::osc::decode_osc_packet(bytes);
    EXPECT_TRUE(packet) << packet.error();
    return packet ? std::get<OscMessage>(packet->content) : OscMessage{};
}

} // namespace

TEST(SocketAddress, ParsesLiteralAddressesOnly)
{
    struct Case
    {
        const char* text;
        const char* parsed; // null: refused
    };
    // An IPv6 address needs brackets, because ::1:9000 is itself a valid IPv6 address and leaves
    // the port unclear. Port 0 is accepted, 65536 is one more than 16 bits hold, and a name such
    // as localhost is refused and not looked up.
    const Case cases[] = {
        {"192.168.1.20:9000", "192.168.1.20:9000"},
        {"0.0.0.0:8000", "0.0.0.0:8000"},
        {"[::1]:9000", "[::1]:9000"},
        {"[fe80::1]:0", "[fe80::1]:0"},
        {"::1:9000", nullptr},
        {"localhost:9000", nullptr},
        {"192.168.1.20", nullptr},
        {"192.168.1.20:", nullptr},
        {"192.168.1.20:65536", nullptr},
        {"192.168.1.20:-1", nullptr},
        {"192.168.1:9000", nullptr},
        {":9000", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto address = qm::io::parse_socket_address(c.text);
        // The refused rows all expect the same error text. The ASSERTs come before error() and the
        // dereference, each of which is valid in one of the two states only.
        if (c.parsed == nullptr) {
            ASSERT_FALSE(address) << c.text;
            EXPECT_EQ(address.error(), "invalid socket address syntax");
        } else {
            // Formatting the parsed endpoint again has to give the input back, brackets included.
            ASSERT_TRUE(address) << c.text;
            EXPECT_EQ(qm::io::endpoint_text(*address), c.parsed);
        }
    }
}

TEST(Ma3, ReplaceBpmPlaceholder)
{
    struct Case
    {
        const char* template_text;
        const char* line;
    };
    // The match is exact and case-sensitive, and every occurrence is replaced. In "$$BPMBPM" the
    // first $ does not start a match, the $BPM after it becomes 128.00 and the last BPM has no $
    // of its own, which gives "$128.00BPM".
    const Case cases[] = {
        {"Master 3.1 at BPM $BPM", "Master 3.1 at BPM 128.00"},
        {"$BPM and $BPM", "128.00 and 128.00"},
        {"$BPM$BPM", "128.00128.00"},
        {"Go+ Sequence 5", "Go+ Sequence 5"},
        {"$$BPMBPM", "$128.00BPM"},
        {"$BP M $bpm", "$BP M $bpm"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::osc::replace_bpm_placeholder(c.template_text, "128.00"), c.line) << c.template_text;
    }
}

TEST(OscOutputs, SendOscGating)
{
    OscOutputs outputs;
    {
        LogCapture log;
        // The second argument says whether the service runs. It is checked before the target: no
        // target is set here either, yet nothing is logged.
        EXPECT_FALSE(outputs.prepare_send_osc(beat(), false)); // service stopped: silent
        EXPECT_TRUE(log.lines().empty());
        EXPECT_FALSE(outputs.prepare_send_osc(beat(), true));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"error OSC target address and port not set."});
    }
    // The gate asks whether a target was set, not whether its host is usable, so a datagram comes
    // back with the empty host; parsing matters only at the send.
    outputs.set_osc_target(qm::osc::SetOscTarget{9000, ""}); // an empty host counts as set
    auto datagram = outputs.prepare_send_osc(beat(), true);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->host, "");
    EXPECT_EQ(datagram->port, 9000);

    outputs.set_osc_target(qm::osc::SetOscTarget{9001, "192.168.1.20"});
    datagram = outputs.prepare_send_osc(beat(), true);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->host, "192.168.1.20");
    EXPECT_EQ(datagram->port, 9001);
    EXPECT_EQ(decoded_message(datagram->bytes), std::get<OscMessage>(beat().content));
    // A target that is set does not override the stopped state.
    EXPECT_FALSE(outputs.prepare_send_osc(beat(), false));

    LogCapture log;
    // The length 3 is needed, as without it the string would end at the null. OSC strings are
    // null-terminated, so one with a null inside cannot be encoded: the result is empty and one
    // error is logged.
    EXPECT_FALSE(outputs.prepare_send_osc(OscPacket{OscMessage{"/a", {std::string("x\0y", 3)}}}, true));
    EXPECT_EQ(log.count_starting("error Failed to encode OSC message: "), 1U);
}

TEST(OscOutputs, Ma3BpmGatingAndCommandLine)
{
    OscOutputs outputs;
    LogCapture log;
    // The gates run in the order enabled, template, target. The first two refuse silently, since
    // an unused integration is no error; only the missing target is logged, once the other two
    // have passed.
    EXPECT_FALSE(outputs.prepare_ma3_bpm(128.0)); // off, no template
    outputs.set_ma3_enabled(qm::osc::SetMa3Enabled{true});
    EXPECT_FALSE(outputs.prepare_ma3_bpm(128.0)); // no template
    outputs.set_ma3_command(qm::osc::SetMa3Command{"Master 3.1 at BPM $BPM"});
    // Confirms that both refusals so far were silent, before the one that logs.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(outputs.prepare_ma3_bpm(128.0));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error MA3 target address not set."});

    // Unlike the OSC target, this one is parsed when it is set, so the text must be a literal
    // address.
    outputs.set_ma3_target(qm::osc::SetMa3Target{8000, "10.0.0.9"});
    outputs.set_ma3_target(
        qm::osc::SetMa3Target{8001, "console.local"}); // refused: the previous target stays
    EXPECT_EQ(log.count("error Invalid MA3 target address console.local: invalid socket address syntax"), 1U);
    ASSERT_TRUE(outputs.ma3_target());
    // Neither half of the refused target was taken over: the port is still 8000 and not 8001.
    EXPECT_EQ(qm::io::endpoint_text(*outputs.ma3_target()), "10.0.0.9:8000");

    struct Case
    {
        double bpm;
        const char* line;
    };
    // The tempo is written with two decimals and rounded, not cut: 127.456 becomes 127.46, and
    // 99.994 becomes 99.99.
    for (const auto& c : {Case{128.0, "Master 3.1 at BPM 128.00"}, Case{127.456, "Master 3.1 at BPM 127.46"},
                          Case{99.994, "Master 3.1 at BPM 99.99"}}) {
        const auto datagram = outputs.prepare_ma3_bpm(c.bpm);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->target, *outputs.ma3_target());
        // No address has been set yet, so this also fixes the default, /gma3/cmd.
        EXPECT_EQ(decoded_message(datagram->bytes), (OscMessage{"/gma3/cmd", {std::string(c.line)}}));
    }
    outputs.set_ma3_address(qm::osc::SetMa3Address{"/cmd"});
    // A template without the placeholder is valid and goes out unchanged, whatever the tempo.
    outputs.set_ma3_command(qm::osc::SetMa3Command{"Go+"});
    const auto datagram = outputs.prepare_ma3_bpm(140.0);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(decoded_message(datagram->bytes), (OscMessage{"/cmd", {std::string("Go+")}}));
    // Target, template and address all stay set, so the refusal below comes from the switch alone.
    outputs.set_ma3_enabled(qm::osc::SetMa3Enabled{false});
    EXPECT_FALSE(outputs.prepare_ma3_bpm(140.0));
}

// The send tasks on the host's loopback, with a receiver on a port of its own.
class OscSend : public ::testing::Test
{
  protected:
    // Both sockets take a free port from the system. The receiver listens on IPv4 loopback; the
    // send socket is IPv4 as well, which the tests of failing sends rely on.
    OscSend()
        : receiver(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)),
          socket(std::make_shared<udp::socket>(io, udp::endpoint(udp::v4(), 0)))
    {
        // Lets received() stop when the queue is empty; a blocking receive would hang there.
        receiver.non_blocking(true);
    }

    // Runs one send task to its end. A context that has run out of work counts as stopped, so
    // without restart() the second and later calls would return at once. With no other work
    // pending, run_for comes back as soon as the task is done, and 500 ms is just the upper limit.
    void run(asio::awaitable<void> task)
    {
        asio::co_spawn(io, std::move(task), asio::detached);
        io.restart();
        io.run_for(500ms);
    }

    // Drains what has arrived so far, one vector per datagram and in order of arrival. Any receive
    // error ends the loop, normally the one for an empty queue, and a second call returns only
    // what came later.
    std::vector<qm::osc::Bytes> received()
    {
        std::vector<qm::osc::Bytes> out;
        for (;;) {
            qm::osc::Bytes buffer(2048);
            udp::endpoint from;
            boost::system::error_code ec;
            const auto n = receiver.receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec) {
                return out;
            }
            // Cuts the buffer to the datagram's length, as the spare zero bytes would break the
            // comparison with the sent bytes.
            buffer.resize(n);
            out.push_back(std::move(buffer));
        }
    }

    // Asks the bound socket, because the port was requested as 0 and is known only after the bind.
    std::uint16_t port() const { return receiver.local_endpoint().port(); }

    // Declared before the sockets on purpose: members are built in this order and destroyed in
    // reverse, so the context outlives the sockets that use it.
    asio::io_context io;
    udp::socket receiver;
    qm::io::SharedUdpSocket socket;
};

TEST_F(OscSend, TasksSendOneDatagramOrLogWhy)
{
    const auto bytes = *qm::osc::encode_osc_packet(beat());
    LogCapture log;
    run(qm::osc::send_osc_task(socket, "127.0.0.1", port(), bytes));
    run(qm::osc::send_osc_to_task(socket, bytes, "127.0.0.1", port()));
    run(qm::osc::send_ma3_osc_task(socket, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port()),
                                   bytes));
    // All three tasks send the encoded bytes unchanged, and none of them logs on success.
    EXPECT_EQ(received(), (std::vector<qm::osc::Bytes>{bytes, bytes, bytes}));
    EXPECT_TRUE(log.lines().empty());

    // A name is never looked up; the error repeats for every message.
    run(qm::osc::send_osc_task(socket, "localhost", port(), bytes));
    run(qm::osc::send_osc_to_task(socket, bytes, "localhost", port()));
    EXPECT_EQ(log.count("error Invalid OSC target address localhost: invalid socket address syntax"), 2U);
    // An IPv6 host has to come in brackets here too; without them it is refused by the parser,
    // while "[::1]" below gets as far as the send.
    run(qm::osc::send_osc_task(socket, "::1", port(), bytes));
    EXPECT_EQ(log.count("error Invalid OSC target address ::1: invalid socket address syntax"), 1U);

    // An IPv6 target through the IPv4 send socket fails at the send.
    run(qm::osc::send_ma3_osc_task(socket, udp::endpoint(asio::ip::make_address_v6("::1"), 9000), bytes));
    EXPECT_EQ(log.count_starting("error Failed to send OSC packet to [::1]:9000: "), 1U);
    // This message names the host as given, without the port, whereas the grandMA3 task above logs
    // the whole endpoint.
    run(qm::osc::send_osc_to_task(socket, bytes, "[::1]", 9000));
    EXPECT_EQ(log.count_starting("error Failed to send OSC packet to [::1]: "), 1U);
    // The earlier call emptied the queue, so this shows that none of the failing sends delivered
    // anything.
    EXPECT_TRUE(received().empty());
}

// The command branches send on the shared socket, after the same gates.
TEST_F(OscSend, CommandBranches)
{
    OscOutputs outputs;
    outputs.set_osc_target(qm::osc::SetOscTarget{port(), "127.0.0.1"});
    outputs.set_ma3_target(qm::osc::SetMa3Target{port(), "127.0.0.1"});
    outputs.set_ma3_command(qm::osc::SetMa3Command{"BPM $BPM"});
    outputs.set_ma3_enabled(qm::osc::SetMa3Enabled{true});

    outputs.send_osc(qm::osc::SendOsc{beat()}, false, socket); // stopped: dropped
    outputs.send_osc(qm::osc::SendOsc{beat()}, true, socket);
    // Brings its own host and port and takes no running flag, so neither the OSC target set above
    // nor a stopped service affects it.
    outputs.send_osc_to(qm::osc::SendOscTo{port(), OscPacket{OscMessage{"/to", {}}}, "127.0.0.1"}, socket);
    outputs.send_ma3_bpm(qm::osc::Ma3Bpm{120.0}, socket);
    // Gives anything the sends left on the context time to finish before the receiver is drained.
    io.restart();
    io.run_for(500ms);
    std::vector<OscMessage> messages;
    for (const auto& bytes : received()) {
        messages.push_back(decoded_message(bytes));
    }
    // Three of the four calls get through; the ASSERT also guards the indexing below.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_EQ(messages[0], std::get<OscMessage>(beat().content));
    EXPECT_EQ(messages[1], (OscMessage{"/to", {}}));
    EXPECT_EQ(messages[2], (OscMessage{"/gma3/cmd", {std::string("BPM 120.00")}}));
}

// The command branches log what the send tasks log, for every message: a target that does not
// parse (parsed once, when it is set) and a send the socket refuses; a good target set later sends.
TEST_F(OscSend, CommandBranchesLogWhyForEveryMessage)
{
    LogCapture log;
    OscOutputs outputs;
    // Setting an unusable host logs nothing by itself: the count after two sends is 2, one line
    // for each message.
    outputs.set_osc_target(qm::osc::SetOscTarget{port(), "localhost"});
    outputs.send_osc(qm::osc::SendOsc{beat()}, true, socket);
    outputs.send_osc(qm::osc::SendOsc{beat()}, true, socket);
    EXPECT_EQ(log.count("error Invalid OSC target address localhost: invalid socket address syntax"), 2U);

    // IPv6 targets through the IPv4 send socket fail at the send.
    outputs.set_osc_target(qm::osc::SetOscTarget{9000, "[::1]"});
    outputs.send_osc(qm::osc::SendOsc{beat()}, true, socket);
    outputs.send_osc_to(qm::osc::SendOscTo{9000, beat(), "[::1]"}, socket);
    // One line from each of the two OSC sends above. The context has not been run yet, so the
    // failure is logged within the call itself. The grandMA3 line further down starts with
    // "[::1]:9000" and does not match this prefix, so the two counts stay apart.
    EXPECT_EQ(log.count_starting("error Failed to send OSC packet to [::1]: "), 2U);
    outputs.set_ma3_target(qm::osc::SetMa3Target{9000, "[::1]"});
    outputs.set_ma3_command(qm::osc::SetMa3Command{"BPM $BPM"});
    outputs.set_ma3_enabled(qm::osc::SetMa3Enabled{true});
    outputs.send_ma3_bpm(qm::osc::Ma3Bpm{120.0}, socket);
    EXPECT_EQ(log.count_starting("error Failed to send OSC packet to [::1]:9000: "), 1U);

    // Earlier failures leave nothing behind: the same outputs and the same socket deliver once the
    // target is good.
    outputs.set_osc_target(qm::osc::SetOscTarget{port(), "127.0.0.1"});
    outputs.send_osc(qm::osc::SendOsc{beat()}, true, socket);
    io.restart();
    io.run_for(100ms);
    EXPECT_EQ(received(), (std::vector<qm::osc::Bytes>{*qm::osc::encode_osc_packet(beat())}));
    // Two parse errors, two failed OSC sends and one failed grandMA3 send make five, so the last,
    // successful send added no line.
    EXPECT_EQ(log.lines().size(), 5U);
}
