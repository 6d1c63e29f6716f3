// The OSC services' own commands: the control listener's start and stop, the OSC output's sends and
// target, the grandMA3 output's settings and tempo; the services' names, how each command waits in the
// network manager's queue, and the posters that send them.
#pragma once

#include "messages/osc_packet.hpp"
#include "messages/service_command.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::osc {

inline constexpr std::string_view kListenerService = "OSC listener";
inline constexpr std::string_view kOutputService = "OSC output";
inline constexpr std::string_view kMa3OutputService = "grandMA3 output";

// --- the control listener ---

struct StartOscListener
{
    std::uint16_t port = 0;
    std::string address;
    bool operator==(const StartOscListener&) const = default;
};

struct StopOscListener
{
    bool operator==(const StopOscListener&) const = default;
};

using OscListenerCommand = std::variant<StartOscListener, StopOscListener>;

// --- the OSC output ---

// To the configured OSC target.
struct SendOsc
{
    OscPacket packet;
    bool operator==(const SendOsc&) const = default;
};

struct SendOscTo
{
    std::uint16_t port = 0;
    OscPacket packet;
    std::string host;
    bool operator==(const SendOscTo&) const = default;
};

struct SetOscTarget
{
    std::uint16_t port = 0;
    std::string host;
    bool operator==(const SetOscTarget&) const = default;
};

using OscOutputCommand = std::variant<SendOsc, SendOscTo, SetOscTarget>;

// --- the grandMA3 output ---

struct SetMa3Command
{
    std::string template_text; // the command line with the placeholder "$BPM"
    bool operator==(const SetMa3Command&) const = default;
};

struct Ma3Bpm
{
    double bpm = 0.0;
    bool operator==(const Ma3Bpm&) const = default;
};

struct SetMa3Target
{
    std::uint16_t port = 0;
    std::string host;
    bool operator==(const SetMa3Target&) const = default;
};

struct SetMa3Address
{
    std::string address;
    bool operator==(const SetMa3Address&) const = default;
};

struct SetMa3Enabled
{
    bool enabled = false;
    bool operator==(const SetMa3Enabled&) const = default;
};

using Ma3Command = std::variant<SetMa3Command, Ma3Bpm, SetMa3Target, SetMa3Address, SetMa3Enabled>;

// --- how they wait in the manager's queue ---

// A stop always goes in; a start waits like any setting.
inline QueueAdmission listener_admission(const OscListenerCommand& command)
{
    return std::holds_alternative<StopOscListener>(command) ? QueueAdmission::always
                                                            : QueueAdmission::essential;
}

// The sends are dropped when the network thread falls behind (the next one replaces them); the target is
// kept.
inline QueueAdmission output_admission(const OscOutputCommand& command)
{
    return std::holds_alternative<SetOscTarget>(command) ? QueueAdmission::essential
                                                         : QueueAdmission::droppable;
}

// The tempo of each beat is dropped when behind; the settings are kept.
inline QueueAdmission ma3_admission(const Ma3Command& command)
{
    return std::holds_alternative<Ma3Bpm>(command) ? QueueAdmission::droppable : QueueAdmission::essential;
}

// --- posters ---

using ListenerPoster = ServiceCommandPoster<OscListenerCommand>;
using OutputPoster = ServiceCommandPoster<OscOutputCommand>;
using Ma3Poster = ServiceCommandPoster<Ma3Command>;

inline std::shared_ptr<ListenerPoster> make_listener_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ListenerPoster>(std::move(network), std::string(kListenerService),
                                            &listener_admission);
}

inline std::shared_ptr<OutputPoster> make_output_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<OutputPoster>(std::move(network), std::string(kOutputService), &output_admission);
}

inline std::shared_ptr<Ma3Poster> make_ma3_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<Ma3Poster>(std::move(network), std::string(kMa3OutputService), &ma3_admission);
}

} // namespace qm::osc
