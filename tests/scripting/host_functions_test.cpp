// The host functions as scripts call them: argument conversion, the checks in their order with their
// exact texts, and what each posts.
#include "scripting/host_test_support.hpp"

#include "net/artnet/artnet_commands.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/sacn/sacn_commands.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace nc = qm::net_command;
namespace sc = qm::sacn::sacn_command;
using Numeric = qm::mediator_message::Numeric;
using qm::MediatorMessage;
using qm::MidiOutMessage;
using qm::NetCommand;
using qm::OscArgument;
using qm::OscMessage;
using qm::OscPacket;

// The error's text without the traceback Lua appends and the script position Lua's own argument errors
// start with; "" when the script ran.
std::string error_line(const std::string& error)
{
    // Without a traceback find returns npos and substr keeps the whole text, so an empty error
    // stays empty. As an example, "test:1: bad argument #1 to 'setLiveDeck'" followed by a
    // traceback becomes "bad argument #1 to 'setLiveDeck'".
    std::string line = error.substr(0, error.find("\nstack traceback:"));
    const std::string position = "test:1: ";
    // The position is cut only when it stands at the front; the host functions' own texts come
    // without one and pass through whole.
    return line.rfind(position, 0) == 0 ? line.substr(position.size()) : line;
}

// `closed` is a port that reports no connection, `absent` is a null port in the host context, and
// `full` is a connected port that refuses the batch. The first two must raise the same text, the
// last must not raise.
enum class Midi
{
    open,
    closed,
    absent,
    full,
};

// An aggregate whose later members have defaults, so a case spells out only the state it depends
// on. The order of the members is the order of the values in the table below.
struct DeckCase
{
    std::string script;
    std::string error; // the start of the raised text; "" for none
    std::vector<MediatorMessage> posted;
    std::vector<MidiOutMessage> midi;
    std::uint8_t deck_count = 4;
    // With 0 here each valid setLiveDeck is a change and gets posted. Setting it to the deck the
    // script asks for, as in the case with 2, must post nothing.
    std::uint8_t live_deck = 0;
    bool in_deck_selected = false;
    Midi output = Midi::open;
};

TEST(DeckAndMidiFunctions, CheckInOrderAndPostWhatTheySay)
{
    const std::string no_output =
        "No MIDI output device connected \u2014 select one in Settings (see the log if it failed to open)";
    // Conversion to a byte comes before the range check: 300 and -1 are argument errors, while 5
    // converts and gets the range text. 2.7 is cut to 2 and '3' is read as a number. The upper
    // deck limit follows deck_count but is held within 1 to 6, so 0 gives "1-1" and 7 gives "1-6".
    // Deck 9 inside onDeckSelected gets the loop text, so that check precedes the range. Channel
    // 17 on a closed output gets the channel text, so arguments precede the connection. Channels
    // go out counted from zero: 16 becomes 15.
    const std::vector<DeckCase> cases{
        {"setLiveDeck(0)", "deck must be 1-4, got 0", {}, {}},
        {"setLiveDeck(5)", "deck must be 1-4, got 5", {}, {}},
        {"setLiveDeck(4)", "", {Numeric{0, 0, 4.0}}, {}},
        {"setLiveDeck(1)", "", {Numeric{0, 0, 1.0}}, {}, 0},
        {"setLiveDeck(2)", "deck must be 1-1, got 2", {}, {}, 0},
        {"setLiveDeck(7)", "deck must be 1-6, got 7", {}, {}, 7},
        {"setLiveDeck(300)", "bad argument #1 to 'setLiveDeck'", {}, {}},
        {"setLiveDeck(-1)", "bad argument #1 to 'setLiveDeck'", {}, {}},
        {"setLiveDeck()", "bad argument #1 to 'setLiveDeck'", {}, {}},
        {"setLiveDeck({})", "bad argument #1 to 'setLiveDeck'", {}, {}},
        {"setLiveDeck(2.7)", "", {Numeric{0, 0, 2.0}}, {}},
        {"setLiveDeck('3')", "", {Numeric{0, 0, 3.0}}, {}},
        {"setLiveDeck(2)", "", {}, {}, 4, 2},
        {"setLiveDeck(1)",
         "setLiveDeck can't be called from onDeckSelected (it would loop)",
         {},
         {},
         4,
         0,
         true},
        {"setLiveDeck(9)",
         "setLiveDeck can't be called from onDeckSelected (it would loop)",
         {},
         {},
         4,
         0,
         true},
        {"setTimecodeBDeck(0)", "", {Numeric{4, 0, 0.0}}, {}},
        {"setTimecodeBDeck(2)", "", {Numeric{4, 0, 2.0}}, {}, 2},
        {"setTimecodeBDeck(3)", "deck must be 0-2 (0 = off), got 3", {}, {}, 2},
        {"setTimecodeBDeck(1)", "", {Numeric{4, 0, 1.0}}, {}, 4, 1},
        {"local ok, err = pcall(setLiveDeck, 0) assert(not ok and err == 'deck must be 1-4, got 0')",
         "",
         {},
         {}},
        {"sendMidiCC(0, 1, 1)", "MIDI channel must be 1-16, got 0", {}, {}},
        {"sendMidiCC(1, 128, 0)", "MIDI controller must be 0-127, got 128", {}, {}},
        {"sendMidiCC(1, 1, 128)", "MIDI value must be 0-127, got 128", {}, {}},
        {"sendMidiCC(16, 7, 100)", "", {}, {qm::midi_out::ControlChange{15, 7, 100}}},
        {"sendMidiCC(1, 1, 1)", no_output, {}, {}, 4, 0, false, Midi::closed},
        {"sendMidiNote(17, 36, 127)", "MIDI channel must be 1-16, got 17", {}, {}, 4, 0, false, Midi::closed},
        {"sendMidiNote(1, 128, 1)", "MIDI note must be 0-127, got 128", {}, {}},
        {"sendMidiNote(1, 1, 200)", "MIDI velocity must be 0-127, got 200", {}, {}},
        {"sendMidiNote(1, 1, 256)", "bad argument #3 to 'sendMidiNote'", {}, {}},
        {"sendMidiNote(10, 36, 127)",
         "",
         {},
         {qm::midi_out::NoteOn{9, 36, 127}, qm::midi_out::NoteOff{9, 36}}},
        {"sendMidiNote(1, 60, 0)", "", {}, {qm::midi_out::NoteOn{0, 60, 0}, qm::midi_out::NoteOff{0, 60}}},
        {"sendMidiNote(10, 36, 127)", no_output, {}, {}, 4, 0, false, Midi::closed},
        {"sendMidiNote(10, 36, 127)", no_output, {}, {}, 4, 0, false, Midi::absent},
        // A full queue drops the pair whole and the script goes on.
        {"sendMidiNote(10, 36, 127)", "", {}, {}, 4, 0, false, Midi::full},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps recorded messages and live state from leaking into the
        // next one.
        qm::test::HostRig rig(c.output != Midi::absent);
        // Changes a copy and publishes it whole, so the fields that the case does not name keep
        // the values they had.
        auto configuration = rig.live->configuration();
        configuration.deck_count = c.deck_count;
        rig.live->publish_configuration(configuration);
        auto live = rig.live->live();
        live.live_deck = c.live_deck;
        rig.live->publish_live(live);
        // The host context holds this same atomic, so the store is visible to the script's call
        // without rebuilding anything.
        rig.in_deck_selected->store(c.in_deck_selected);
        // For `absent` these flags land on a recorder the context does not hold. It still exists,
        // so the sent() check below works and must find nothing.
        rig.midi->connected = c.output != Midi::closed;
        rig.midi->room = c.output != Midi::full;
        const std::string error = error_line(rig.run(c.script));
        // Success needs its own exact comparison: every text starts with the empty string, so the
        // prefix test would accept a script that had raised.
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.script;
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0U) << c.script << ": " << error;
        }
        // Checked after failures too, where both lists are empty: a call that raises must not have
        // posted part of its work.
        EXPECT_EQ(rig.mediator->posted(), c.posted) << c.script;
        EXPECT_EQ(rig.midi->sent(), c.midi) << c.script;
        EXPECT_TRUE(rig.net->posted().empty()) << c.script;
    }
}

// What a sender of `command` to `service` posts, with the admission the test expects.
using qm::to_service;

// The sends stream: dropped when the network thread falls behind.
NetCommand osc_output(qm::osc::OscOutputCommand command)
{
    return to_service(qm::osc::kOutputService, std::move(command), qm::QueueAdmission::droppable);
}

NetCommand osc(std::string address, std::vector<OscArgument> args = {})
{
    // No host or port appears here because SendOsc carries only the packet; the variant with a
    // destination is built in the table by hand. Leaving out `args` expects a message with no
    // arguments.
    return osc_output(qm::osc::SendOsc{OscPacket{OscMessage{std::move(address), std::move(args)}}});
}

NetCommand art_dmx(qm::artnet::SendArtDmx command)
{
    // The aggregate puts the script's last argument first: sendArtnet(3, 511, 7) is expected as
    // {7, 3, 511}. Keep this in mind when adding cases, since all three are numbers and a swap
    // would compile.
    return to_service(qm::artnet::kOutputService, qm::artnet::ArtnetOutputCommand{command},
                      qm::QueueAdmission::droppable);
}

// One datagram through the feed group's senders: dropped like every other send.
NetCommand udp(qm::brv::SendUdp send)
{
    // The service named here is part of what is compared, so a datagram posted to another service
    // would fail the case.
    return to_service(qm::brv::kFeedGroupService, qm::brv::FeedGroupCommand{std::move(send)},
                      qm::QueueAdmission::droppable);
}

// Channel values stream; a destination or a universe's end is a setting.
NetCommand sacn(qm::sacn::SacnCommand command)
{
    // Read the alternative before the command is moved. Written inline in the call below, the two
    // could run in either order, and the check might see a moved-from variant.
    const auto admission = std::holds_alternative<sc::SetValues>(command) ? qm::QueueAdmission::droppable
                                                                          : qm::QueueAdmission::essential;
    return to_service(qm::sacn::kSenderService, std::move(command), admission);
}

std::vector<std::uint8_t> counting(std::size_t n)
{
    std::vector<std::uint8_t> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Mirrors `t[i] = i % 256` in the Lua tables, whose index starts at 1: element 0 is 1,
        // element 254 is 255, element 255 wraps to 0, and element 511 is 0 again.
        values[i] = static_cast<std::uint8_t>((i + 1) % 256);
    }
    return values;
}

struct NetCase
{
    std::string script;
    std::string error;
    std::vector<NetCommand> posted;
};

TEST(NetworkFunctions, CheckInOrderAndPostOneCommand)
{
    // 512 values from channel 1 end exactly on channel 512, the last one allowed; the table below
    // has one value more and must be refused. The trailing space lets a call be appended as the
    // next statement.
    const std::string table_of_512 = "local t = {} for i = 1, 512 do t[i] = i % 256 end ";
    const std::string table_of_513 = "local t = {} for i = 1, 513 do t[i] = i % 256 end ";
    // Both scripts that expect this pass eleven values after the address. In one of them all are
    // nil, which shows that skipped values still count towards the limit.
    const std::string too_many =
        "Failed to parse OSC arguments: too many OSC arguments (11); the limit is 10";
    const std::vector<NetCase> cases{
        {"sendOSC('/a', 1, 2.5, 'x', true)", "", {osc("/a", {1, 2.5F, std::string("x"), 1})}},
        {"sendOSC('/a', nil, {}, 3)", "", {osc("/a", {3})}},
        {"sendOSC('/a', false, 1.0, print)", "", {osc("/a", {0, 1.0F})}},
        {"sendOSC('/a', nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil)", too_many, {}},
        {"sendOSC('/a', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)", too_many, {}},
        {"sendOSC('/a', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", "", {osc("/a", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}},
        {"sendOSC('/a', 4294967297, 2147483648)", "", {osc("/a", {1, -2147483647 - 1})}},
        {"sendOSC('/a', '\xff')",
         "Failed to parse OSC arguments: bad argument #2 to 'sendOSC' (string is not valid UTF-8)",
         {}},
        {"sendOSC(5)", "", {osc("5")}},
        {"sendOSC()", "bad argument #1 to 'sendOSC'", {}},
        {"sendOSCDest('10.0.0.2', 7000, '/x')",
         "",
         {osc_output(qm::osc::SendOscTo{7000, OscPacket{OscMessage{"/x", {}}}, "10.0.0.2"})}},
        {"sendOSCDest('h', 0, '/x', 'a')",
         "",
         {osc_output(qm::osc::SendOscTo{0, OscPacket{OscMessage{"/x", {std::string("a")}}}, "h"})}},
        {"sendOSCDest('h', 70000, '/x')", "bad argument #2 to 'sendOSCDest'", {}},
        {"sendArtnet(0, 0, 255)", "", {art_dmx({255, 0, 0})}},
        {"sendArtnet(3, 511, 7)", "", {art_dmx({7, 3, 511})}},
        {"sendArtnet(1, 70000, 1)", "bad argument #2 to 'sendArtnet'", {}},
        {"sendUDP(' 192.168.1.5\t', 9000, 'hi')", "", {udp({9000, std::nullopt, "192.168.1.5", {'h', 'i'}})}},
        {"sendUDP('::1', 9000, {1, 2, 3})", "", {udp({9000, std::nullopt, "[::1]", {1, 2, 3}})}},
        {"sendUDP('10.0.0.1', 1, '\\0\\255')", "", {udp({1, std::nullopt, "10.0.0.1", {0, 255}})}},
        {"sendUDP('10.0.0.1', 1, '')", "", {udp({1, std::nullopt, "10.0.0.1", {}})}},
        {"sendUDP('10.0.0.1', 1, {1, 2, nil, 4})", "", {udp({1, std::nullopt, "10.0.0.1", {1, 2}})}},
        {"sendUDP('localhost', 9000, 'x')", "sendUDP: not an IP address: localhost", {}},
        {"sendUDP(' 1.2.3 ', 9000, 'x')", "sendUDP: not an IP address:  1.2.3 ", {}},
        {"sendUDP('1.2.3.4', 0, 'x')", "sendUDP: port must be 1-65535", {}},
        {"sendUDP('bad', 0, 'x')", "sendUDP: not an IP address: bad", {}},
        {"sendUDP('1.2.3.4', 1, 5)", "sendUDP: data must be a string or a table of bytes, got integer", {}},
        {"sendUDP('1.2.3.4', 1, 5.5)", "sendUDP: data must be a string or a table of bytes, got number", {}},
        {"sendUDP('1.2.3.4', 1)", "sendUDP: data must be a string or a table of bytes, got nil", {}},
        {"sendUDP('1.2.3.4', 1, true)",
         "sendUDP: data must be a string or a table of bytes, got boolean",
         {}},
        {"sendUDP('1.2.3.4', 1, {256})", "bad argument #3 to 'sendUDP'", {}},
        {"sendUDP('1.2.3.4', 1, string.rep('x', 65508))",
         "sendUDP: 65508 bytes is more than one UDP packet holds (65507)",
         {}},
        {"sendSACN(0, 1, 1)", "sACN universe must be 1-63999, got 0", {}},
        {"sendSACN(64000, 1, 1)", "sACN universe must be 1-63999, got 64000", {}},
        {"sendSACN(1, 513, 1)", "sACN channel must be 1-512, got 513", {}},
        {"sendSACN(1, 0, 1)", "sACN channel must be 1-512, got 0", {}},
        {"sendSACN(63999, 512, 255)", "", {sacn(sc::SetValues{{255}, 63999, 512})}},
        {table_of_512 + "sendSACNFrame(1, t)", "", {sacn(sc::SetValues{counting(512), 1, 1})}},
        {table_of_513 + "sendSACNFrame(1, t)", "513 values from channel 1 run past channel 512", {}},
        {"sendSACNFrame(1, {1, 2}, 511)", "", {sacn(sc::SetValues{{1, 2}, 1, 511})}},
        {"sendSACNFrame(1, {1, 2, 3}, 511)", "3 values from channel 511 run past channel 512", {}},
        {"sendSACNFrame(1, {})", "", {sacn(sc::SetValues{{}, 1, 1})}},
        {"sendSACNFrame(1, {1}, 0)", "sACN channel must be 1-512, got 0", {}},
        {"sendSACNFrame(0, {1})", "sACN universe must be 1-63999, got 0", {}},
        {"sendSACNFrame(1, 'x')", "bad argument #2 to 'sendSACNFrame'", {}},
        {"sendSACNFrame(1, {-1}, 'x')", "bad argument #2 to 'sendSACNFrame'", {}},
        {"setSACNDestination(5, '')", "", {sacn(sc::SetDestination{5, std::nullopt})}},
        {"setSACNDestination(5)", "", {sacn(sc::SetDestination{5, std::nullopt})}},
        {"setSACNDestination(5, ' 10.0.0.3 ')", "", {sacn(sc::SetDestination{5, 0x0A000003})}},
        {"setSACNDestination(5, '10.0.0.300')", "not an IPv4 address: 10.0.0.300", {}},
        {"setSACNDestination(5, '::1')", "not an IPv4 address: ::1", {}},
        {"setSACNDestination(0, '10.0.0.3')", "sACN universe must be 1-63999, got 0", {}},
        {"stopSACN(0)", "sACN universe must be 1-63999, got 0", {}},
        {"stopSACN(7)", "", {sacn(sc::StopUniverse{7})}},
    };
    // Each script gets its own sender, so the recorded list belongs to that one call.
    for (const auto& c : cases) {
        qm::test::HostRig rig;
        const std::string error = error_line(rig.run(c.script));
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.script;
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0U) << c.script << ": " << error;
        }
        // Comparing whole lists catches a second command as well as a wrong one, and after an
        // error it demands that nothing was posted.
        EXPECT_EQ(rig.net->posted(), c.posted) << c.script;
    }
}

TEST(NetworkFunctions, OscParseFailuresAreLogged)
{
    qm::test::LogCapture log({qm::log::logger("scripting")});
    qm::test::HostRig rig;
    // Eleven arguments follow the address, one above the limit. The script must see the failure as
    // an error, and the log must hold the same reason exactly once, without a traceback.
    EXPECT_NE(rig.run("sendOSCDest('h', 1, '/x', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)"), "");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "error Failed to parse OSC arguments: too many OSC arguments (11); the limit is 10"}));
}

TEST(NetworkFunctions, OnlyUdpReportsAStoppedNetworkThread)
{
    qm::test::HostRig rig;
    // From here on the sender refuses what it is given, which stands for a network thread that is
    // gone.
    rig.net->close();
    EXPECT_EQ(error_line(rig.run("sendUDP('1.2.3.4', 1, 'x')")), "sendUDP: the network thread has stopped");
    // These seven calls discard the refusal, including the settings with essential admission, so a
    // script cannot learn from them that its command was lost.
    for (const std::string script :
         {"sendOSC('/a')", "sendOSCDest('h', 1, '/a')", "sendArtnet(1, 1, 1)", "sendSACN(1, 1, 1)",
          "sendSACNFrame(1, {1})", "setSACNDestination(1)", "stopSACN(1)"}) {
        EXPECT_EQ(rig.run(script), "") << script;
    }
    // One refusal from sendUDP plus seven from the loop. The count shows that each function did
    // try to post and did not return early.
    EXPECT_EQ(rig.net->refused_count(), 8U);
}

} // namespace
