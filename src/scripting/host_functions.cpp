// The host functions: each converts its arguments, checks them in order and posts one or two messages.
// A failed check raises only after the function's C++ objects have ended (see lua_binding.hpp).
#include "scripting/host_functions.hpp"
#include "util/text.hpp"

#include <arpa/inet.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/sacn/sacn_commands.hpp"
#include "scripting/lua_binding.hpp"

namespace qm::scripting {

namespace {

using Failure = std::optional<std::string>;

// Upper bound used by check_universe. Universe 0 and 64000 to 65535 fit in the uint16 arguments,
// so the type alone does not keep them out.
constexpr std::uint16_t kMaxSacnUniverse = 63999;
// Channels are numbered from 1, so 512 is itself a valid channel and one past the end is 513,
// which the sum in lua_send_sacn_frame relies on.
constexpr std::uint16_t kSacnChannels = 512;

// What the functions find through their upvalue: the context and the posters of the network services
// they send to, made once.
struct HostState
{
    // Members are initialized in declaration order, so `context` is filled before the three
    // posters read `context->net`. They must go through the member, because the parameter `c` has
    // been moved from by then. Declaring `context` after the posters would make them read an
    // unconstructed pointer.
    explicit HostState(std::shared_ptr<const HostContext> c)
        : context(std::move(c)), osc_output(osc::make_output_poster(context->net)),
          artnet_output(artnet::make_output_poster(context->net)),
          sacn_sender(sacn::make_sender_poster(context->net))
    {
    }
    std::shared_ptr<const HostContext> context;
    std::shared_ptr<osc::OutputPoster> osc_output;
    std::shared_ptr<artnet::OutputPoster> artnet_output;
    std::shared_ptr<ServiceCommandPoster<sacn::SacnCommand>> sacn_sender;
};

// Valid only inside a closure made by install_host_functions, which stores a raw HostState pointer
// as upvalue 1. A C function registered without that upvalue would get null here and dereference
// it.
const HostState& state_of(lua_State* L)
{
    return *static_cast<const HostState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

const HostContext& context_of(lua_State* L)
{
    return *state_of(L).context;
}

// Raises the error `body` returned, once `body` and everything it made have ended.
template <typename Body> int finish(lua_State* L, Body&& body)
{
    // lua_error may leave by longjmp, which runs no destructors, so strings, vectors and Results
    // belong inside `body`. Callers keep only trivially destructible locals outside it (integers,
    // views, references), so nothing leaks when the error is raised from this frame.
    if (host_body_failed(L, std::forward<Body>(body))) {
        return lua_error(L);
    }
    // Zero results: a host function that succeeds returns nothing to the script.
    return 0;
}

// An argument left out and an explicit nil count the same, so a script can pass nil for an
// optional argument.
bool is_absent(lua_State* L, int arg)
{
    return lua_isnoneornil(L, arg);
}

// Parses dotted decimal only, with no trimming, so callers strip spaces first. The address comes
// back in network byte order.
std::optional<in_addr> parse_ipv4(std::string_view text)
{
    in_addr address{};
    if (text.size() > INET_ADDRSTRLEN - 1 || inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) {
        return std::nullopt;
    }
    return address;
}

// The address in the text form a UDP target takes: dotted decimal, or an IPv6 address in brackets.
std::optional<std::string> udp_target_text(std::string_view ip)
{
    // Sized for the longest IPv6 text, which leaves room for the IPv4 form as well.
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (const auto v4 = parse_ipv4(ip)) {
        inet_ntop(AF_INET, &*v4, text.data(), text.size());
        return std::string(text.data());
    }
    in6_addr v6{};
    // Parsing and printing again gives one normal form: "0:0:0:0:0:0:0:1" becomes "[::1]". The
    // brackets keep the colons of the address apart from the one that precedes a port.
    if (ip.size() < INET6_ADDRSTRLEN && inet_pton(AF_INET6, std::string(ip).c_str(), &v6) == 1) {
        inet_ntop(AF_INET6, &v6, text.data(), text.size());
        return "[" + std::string(text.data()) + "]";
    }
    return std::nullopt;
}

// Like the other check functions, returns the error text on failure and nullopt when the value is
// fine, so a caller can hand the result straight back to finish.
Failure check_universe(std::uint16_t universe)
{
    if (universe < 1 || universe > kMaxSacnUniverse) {
        return fmt::format("sACN universe must be 1-{}, got {}", kMaxSacnUniverse, universe);
    }
    return std::nullopt;
}

// Checks a single channel only. A run of values also needs its end checked, which
// lua_send_sacn_frame does itself.
Failure check_channel(std::uint16_t channel)
{
    if (channel < 1 || channel > kSacnChannels) {
        return fmt::format("sACN channel must be 1-{}, got {}", kSacnChannels, channel);
    }
    return std::nullopt;
}

// A refused command means the network thread has stopped: the script goes on.
void post_sacn(const HostState& host, sacn::SacnCommand command)
{
    (void)host.sacn_sender->post(std::move(command));
}

// The values from `first` on as OSC arguments: booleans and integers as int32 (an integer's low 32
// bits), floats as float32, strings as strings; other values are skipped but still count.
Result<std::vector<OscArgument>> lua_values_to_osc_args(lua_State* L, int first, std::string_view function)
{
    // For sendOSC("/a", 1, 2) the stack top is 3 and `first` is 2, which gives 2 values; for
    // sendOSC("/a") it gives 0. The max keeps the count from going negative when the stack ends
    // before `first`.
    const int count = std::max(0, lua_gettop(L) - first + 1);
    // Checked before any conversion, so nils and tables that would be skipped later still use up
    // the limit.
    if (count > kMaxOscValues) {
        return make_error(fmt::format("too many OSC arguments ({}); the limit is {}", count, kMaxOscValues));
    }
    std::vector<OscArgument> args;
    for (int i = first; i < first + count; ++i) {
        // lua_type looks at the actual type without coercion, so the string "5" is sent as a
        // string and not as a number.
        switch (lua_type(L, i)) {
        case LUA_TBOOLEAN:
            args.emplace_back(std::int32_t{lua_toboolean(L, i) ? 1 : 0});
            break;
        case LUA_TNUMBER:
            // Tests how Lua stores the number, not whether it is whole: 3 goes out as int32, 3.0
            // as float32.
            if (lua_isinteger(L, i)) {
                // Going through uint32 drops the high bits without an out-of-range signed
                // conversion: 4294967295 becomes -1 and 4294967296 becomes 0.
                args.emplace_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(lua_tointeger(L, i))));
            } else {
                args.emplace_back(static_cast<float>(lua_tonumber(L, i)));
            }
            break;
        case LUA_TSTRING: {
            std::size_t size = 0;
            // The explicit size keeps strings with embedded NUL bytes whole.
            const char* text = lua_tolstring(L, i, &size);
            if (!is_valid_utf8(std::string_view(text, size))) {
                return make_error(argument_error(function, i, "string is not valid UTF-8"));
            }
            args.emplace_back(std::string(text, size));
            break;
        }
        // A skipped value leaves no gap: sendOSC("/a", 1, nil, 2) sends two arguments, 1 and 2.
        default:
            break;
        }
    }
    return args;
}

// The message to `address` with the values from `first` on; a failure is logged and becomes the error.
Result<OscMessage> osc_message_or_log(lua_State* L, std::string_view address, int first,
                                      std::string_view function)
{
    // The failure is logged here as well as raised, so it shows in the log even when the script
    // catches the error with pcall.
    auto args = lua_values_to_osc_args(L, first, function);
    if (!args) {
        const std::string text = fmt::format("Failed to parse OSC arguments: {}", args.error());
        log::logger("scripting")->error("{}", text);
        return make_error(text);
    }
    return OscMessage{std::string(address), std::move(args).value()};
}

Failure check_deck_selected(const HostContext& context)
{
    // A context without the flag counts as being outside the handler, so the call is allowed.
    if (context.in_deck_selected && context.in_deck_selected->load(std::memory_order_acquire)) {
        return "setLiveDeck can't be called from onDeckSelected (it would loop)";
    }
    return std::nullopt;
}

int lua_set_live_deck(lua_State* L)
{
    const std::uint8_t deck = check_u8(L, 1);
    const HostContext& c = context_of(L);
    return finish(L, [&]() -> Failure {
        // Comes before the range and already-live checks, so inside onDeckSelected the call fails
        // whatever deck is given, even the one that is live now.
        if (auto loop = check_deck_selected(c)) {
            return loop;
        }
        // Read on each call, so a changed deck limit applies to the next call without installing
        // the functions again.
        const std::size_t limit = c.live->active_deck_limit();
        if (deck == 0 || deck > limit) {
            return fmt::format("deck must be 1-{}, got {}", limit, deck);
        }
        // Choosing the deck that is already live succeeds without posting anything.
        if (deck == c.live->live().live_deck) {
            return std::nullopt;
        }
        (void)c.mediator->post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, static_cast<double>(deck)});
        return std::nullopt;
    });
}

int lua_set_timecode_b_deck(lua_State* L)
{
    const std::uint8_t deck = check_u8(L, 1);
    const HostContext& c = context_of(L);
    return finish(L, [&]() -> Failure {
        const std::size_t limit = c.live->active_deck_limit();
        // Deck 0 is accepted here, unlike in setLiveDeck, because it means off; only the upper end
        // needs a check. The value is posted even when it is the same as before.
        if (deck > limit) {
            return fmt::format("deck must be 0-{} (0 = off), got {}", limit, deck);
        }
        (void)c.mediator->post(
            mediator_message::Numeric{kMediatorKeyTimecodeBDeck, 0, static_cast<double>(deck)});
        return std::nullopt;
    });
}

int lua_send_osc(lua_State* L)
{
    // The view points into a string owned by Lua, which stays valid while the argument is on the
    // stack. osc_message_or_log copies it into the message, so nothing posted refers to Lua
    // memory.
    const std::string_view address = check_text(L, 1);
    const HostState& h = state_of(L);
    return finish(L, [&]() -> Failure {
        auto message = osc_message_or_log(L, address, 2, "sendOSC");
        if (!message) {
            return message.error();
        }
        (void)h.osc_output->post(osc::SendOsc{OscPacket{std::move(message).value()}});
        return std::nullopt;
    });
}

int lua_send_osc_dest(lua_State* L)
{
    const std::string_view host = check_text(L, 1);
    const std::uint16_t port = check_u16(L, 2);
    const std::string_view address = check_text(L, 3);
    const HostState& h = state_of(L);
    return finish(L, [&]() -> Failure {
        // The OSC values start at argument 4, after host, port and address. `host` is copied into
        // a std::string below because the posted command can outlive this call.
        auto message = osc_message_or_log(L, address, 4, "sendOSCDest");
        if (!message) {
            return message.error();
        }
        (void)h.osc_output->post(
            osc::SendOscTo{port, OscPacket{std::move(message).value()}, std::string(host)});
        return std::nullopt;
    });
}

int lua_send_artnet(lua_State* L)
{
    const std::uint16_t universe = check_u16(L, 1);
    const std::uint16_t address = check_u16(L, 2);
    const std::uint8_t value = check_u8(L, 3);
    const HostState& h = state_of(L);
    // The body makes no checks and cannot fail. Mind the order in the message: the script passes
    // universe, address, value, while SendArtDmx takes value, universe, address. Universe and
    // address have the same type here, so swapping them would still compile.
    return finish(L, [&]() -> Failure {
        (void)h.artnet_output->post(artnet::SendArtDmx{value, universe, address});
        return std::nullopt;
    });
}

int lua_send_udp(lua_State* L)
{
    const std::string_view ip = check_text(L, 1);
    const std::uint16_t port = check_u16(L, 2);
    const HostContext& c = context_of(L);
    return finish(L, [&]() -> Failure {
        // Surrounding spaces are ignored for parsing, but the error below quotes the text as the
        // script gave it. Host names are refused, since only numeric addresses parse.
        const auto target = udp_target_text(trim_ascii_space(ip));
        if (!target) {
            return fmt::format("sendUDP: not an IP address: {}", ip);
        }
        if (port == 0) {
            return "sendUDP: port must be 1-65535";
        }
        std::vector<std::uint8_t> payload;
        // Compares the type instead of using lua_isstring, which also accepts numbers; a number
        // therefore reaches the error branch. String bytes are copied by length with no UTF-8
        // check, so binary data with NUL bytes passes unchanged.
        if (lua_type(L, 3) == LUA_TSTRING) {
            std::size_t size = 0;
            const char* bytes = lua_tolstring(L, 3, &size);
            payload.assign(bytes, bytes + size);
        } else if (lua_type(L, 3) == LUA_TTABLE) {
            auto list = to_byte_list(L, 3, "sendUDP");
            if (!list) {
                return list.error();
            }
            payload = std::move(list).value();
        } else {
            return fmt::format("sendUDP: data must be a string or a table of bytes, got {}",
                               value_type_name(L, 3));
        }
        // Only the upper size is limited, so an empty string gets past this check.
        if (payload.size() > kMaxUdpPayload) {
            return fmt::format("sendUDP: {} bytes is more than one UDP packet holds ({})", payload.size(),
                               kMaxUdpPayload);
        }
        // Here a refused post is raised as an error to the script, whereas the OSC, Art-Net and
        // sACN functions ignore it and carry on.
        if (!brv::post_udp(*c.net, brv::SendUdp{port, std::nullopt, *target, std::move(payload)})) {
            return "sendUDP: the network thread has stopped";
        }
        return std::nullopt;
    });
}

int lua_send_sacn(lua_State* L)
{
    const std::uint16_t universe = check_u16(L, 1);
    const std::uint16_t channel = check_u16(L, 2);
    const std::uint8_t value = check_u8(L, 3);
    const HostState& h = state_of(L);
    return finish(L, [&]() -> Failure {
        // The universe is checked before the channel, so when both are out of range the script
        // sees the universe error.
        if (auto bad = check_universe(universe)) {
            return bad;
        }
        if (auto bad = check_channel(channel)) {
            return bad;
        }
        // The inner braces make a list of one value, so a single channel travels as the same
        // SetValues command that a frame uses.
        post_sacn(h, sacn::sacn_command::SetValues{{value}, universe, channel});
        return std::nullopt;
    });
}

int lua_send_sacn_frame(lua_State* L)
{
    const std::uint16_t universe = check_u16(L, 1);
    const HostState& h = state_of(L);
    return finish(L, [&]() -> Failure {
        // The values convert before start, so both go here where the order can be kept.
        auto values = to_byte_list(L, 2, "sendSACNFrame");
        if (!values) {
            return values.error();
        }
        // Used when argument 3 is missing or nil. It is 32 bits wide, wider than the argument's
        // range, so the additions below cannot wrap.
        std::uint32_t start = 1;
        if (!is_absent(L, 3)) {
            // The 0xFFFF limit guarantees that the casts of `start` to uint16 below lose nothing.
            const auto given = to_unsigned(L, 3, 0xFFFF);
            if (!given) {
                return argument_error("sendSACNFrame", 3,
                                      fmt::format("integer 0-65535 expected, got {}", value_type_name(L, 3)));
            }
            start = *given;
        }
        if (auto bad = check_universe(universe)) {
            return bad;
        }
        if (auto bad = check_channel(static_cast<std::uint16_t>(start))) {
            return bad;
        }
        // The last channel written is start + size - 1, which must not pass 512. Three values from
        // channel 510 give 513 and fit exactly (510, 511, 512); four give 514 and are refused. A
        // full frame of 512 values fits only from channel 1.
        if (start + values->size() > kSacnChannels + 1) {
            return fmt::format("{} values from channel {} run past channel {}", values->size(), start,
                               kSacnChannels);
        }
        post_sacn(h, sacn::sacn_command::SetValues{std::move(values).value(), universe,
                                                   static_cast<std::uint16_t>(start)});
        return std::nullopt;
    });
}

int lua_set_sacn_destination(lua_State* L)
{
    const std::uint16_t universe = check_u16(L, 1);
    const bool has_ip = !is_absent(L, 2);
    // A missing or nil address becomes an empty view, which the body treats the same as an empty
    // or blank string.
    const std::string_view ip = has_ip ? check_text(L, 2) : std::string_view();
    const HostState& h = state_of(L);
    return finish(L, [&]() -> Failure {
        if (auto bad = check_universe(universe)) {
            return bad;
        }
        std::optional<sacn::Ipv4Number> destination;
        // With nothing left after trimming, `destination` stays empty and the command is posted
        // without an address; this is not an error.
        if (const std::string_view trimmed = trim_ascii_space(ip); !trimmed.empty()) {
            const auto address = parse_ipv4(trimmed);
            if (!address) {
                return fmt::format("not an IPv4 address: {}", trimmed);
            }
            destination = ntohl(address->s_addr);
        }
        post_sacn(h, sacn::sacn_command::SetDestination{universe, destination});
        return std::nullopt;
    });
}

int lua_stop_sacn(lua_State* L)
{
    const std::uint16_t universe = check_u16(L, 1);
    const HostState& h = state_of(L);
    return finish(L, [&]() -> Failure {
        // Only the range is checked; whether the universe is in use is not looked at here, and the
        // command is posted either way.
        if (auto bad = check_universe(universe)) {
            return bad;
        }
        post_sacn(h, sacn::sacn_command::StopUniverse{universe});
        return std::nullopt;
    });
}

// The channel 1-16 and the two data bytes 0-127, in that order, then an open output.
Failure check_midi(const HostContext& c, std::uint8_t channel, std::string_view second_name,
                   std::uint8_t second, std::string_view third_name, std::uint8_t third)
{
    // The first failed check decides the message. Refusing channel 0 here is also what lets the
    // callers subtract 1 without wrapping to 255.
    if (channel < 1 || channel > 16) {
        return fmt::format("MIDI channel must be 1-16, got {}", channel);
    }
    if (second > 127) {
        return fmt::format("MIDI {} must be 0-127, got {}", second_name, second);
    }
    if (third > 127) {
        return fmt::format("MIDI {} must be 0-127, got {}", third_name, third);
    }
    // Checked last, so a script with wrong numbers hears about those even when no device is
    // connected. A context without a MIDI object is treated as having no output.
    if (!c.midi || !c.midi->output_connected()) {
        return "No MIDI output device connected \u2014 select one in Settings (see the log if it failed to "
               "open)";
    }
    return std::nullopt;
}

int lua_send_midi_cc(lua_State* L)
{
    const std::uint8_t channel = check_u8(L, 1);
    const std::uint8_t controller = check_u8(L, 2);
    const std::uint8_t value = check_u8(L, 3);
    const HostContext& c = context_of(L);
    return finish(L, [&]() -> Failure {
        if (auto bad = check_midi(c, channel, "controller", controller, "value", value)) {
            return bad;
        }
        // The script counts channels 1-16 and the message 0-15, so channel 1 is sent as 0. The
        // result of the send is dropped, so a failure after check_midi does not reach the script.
        const std::array<MidiOutMessage, 1> message{
            midi_out::ControlChange{static_cast<std::uint8_t>(channel - 1), controller, value}};
        (void)c.midi->try_send_all(message);
        return std::nullopt;
    });
}

int lua_send_midi_note(lua_State* L)
{
    const std::uint8_t channel = check_u8(L, 1);
    const std::uint8_t note = check_u8(L, 2);
    const std::uint8_t velocity = check_u8(L, 3);
    const HostContext& c = context_of(L);
    return finish(L, [&]() -> Failure {
        if (auto bad = check_midi(c, channel, "note", note, "velocity", velocity)) {
            return bad;
        }
        const auto zero_based = static_cast<std::uint8_t>(channel - 1);
        // Note-on and note-off go out in one batch, in that order, with no hold time between them:
        // a call triggers a note and does not sustain it.
        const std::array<MidiOutMessage, 2> messages{midi_out::NoteOn{zero_based, note, velocity},
                                                     midi_out::NoteOff{zero_based, note}};
        (void)c.midi->try_send_all(messages);
        return std::nullopt;
    });
}

} // namespace

// Makes one HostState, gives its ownership to the Lua state, then registers each function as a
// global closure that carries its address. The context must not be null, since the HostState
// constructor reads its `net` right away.
void install_host_functions(LuaState& state, std::shared_ptr<const HostContext> context)
{
    // The script-visible names. A new host function needs an entry here and must take its state
    // from upvalue 1, as the others do.
    static constexpr struct
    {
        const char* name;
        lua_CFunction function;
    } kHostFunctions[] = {
        {"setLiveDeck", lua_set_live_deck},
        {"setTimecodeBDeck", lua_set_timecode_b_deck},
        {"sendOSC", lua_send_osc},
        {"sendOSCDest", lua_send_osc_dest},
        {"sendArtnet", lua_send_artnet},
        {"sendUDP", lua_send_udp},
        {"sendSACN", lua_send_sacn},
        {"sendSACNFrame", lua_send_sacn_frame},
        {"setSACNDestination", lua_set_sacn_destination},
        {"stopSACN", lua_stop_sacn},
        {"sendMidiCC", lua_send_midi_cc},
        {"sendMidiNote", lua_send_midi_note},
    };
    lua_State* L = state.raw();
    // The state keeps the context and the posters alive; the functions find them through their upvalue.
    auto host_state = std::make_shared<HostState>(std::move(context));
    // Taken before the move below, which leaves `host_state` null. The object itself does not
    // move, so the address stays good for as long as the Lua state holds it.
    auto* raw_state = host_state.get();
    state.keep_alive(std::move(host_state));
    for (const auto& host : kHostFunctions) {
        // lua_pushcclosure pops this pointer and makes it upvalue 1, and lua_setglobal pops the
        // closure, so each pass leaves the stack as it found it.
        lua_pushlightuserdata(L, raw_state);
        lua_pushcclosure(L, host.function, 1);
        lua_setglobal(L, host.name);
    }
}

} // namespace qm::scripting
