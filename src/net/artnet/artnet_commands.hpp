// The Art-Net services' own commands: the control listener's start and stop, the output's timecode and
// DMX sends and its settings; the services' names, how each command waits in the network manager's queue,
// and the posters that send them.
#pragma once

#include "messages/service_command.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::artnet {

inline constexpr std::string_view kControlListenerService = "Art-Net control listener";
inline constexpr std::string_view kOutputService = "Art-Net output";

// --- the control listener ---

struct StartArtnetListener
{
    std::uint16_t subnet = 0;
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    std::string address;
    bool operator==(const StartArtnetListener&) const = default;
};

struct StopArtnetListener
{
    bool operator==(const StopArtnetListener&) const = default;
};

using ArtnetListenerCommand = std::variant<StartArtnetListener, StopArtnetListener>;

// --- the output ---

struct SendArtTimecode
{
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    double fps = 0.0;
    bool operator==(const SendArtTimecode&) const = default;
};

struct SendArtDmx
{
    std::uint8_t value = 0;
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    bool operator==(const SendArtDmx&) const = default;
};

struct SetArtnetBindAddress
{
    std::string address;
    bool operator==(const SetArtnetBindAddress&) const = default;
};

struct SetArtnetEnabled
{
    bool enabled = false;
    bool operator==(const SetArtnetEnabled&) const = default;
};

using ArtnetOutputCommand = std::variant<SendArtTimecode, SendArtDmx, SetArtnetBindAddress, SetArtnetEnabled>;

// --- how they wait in the manager's queue ---

// A stop always goes in; a start waits like any setting.
inline QueueAdmission listener_admission(const ArtnetListenerCommand& command)
{
    return std::holds_alternative<StopArtnetListener>(command) ? QueueAdmission::always
                                                               : QueueAdmission::essential;
}

// The timecode and DMX sends are dropped when the network thread falls behind (the next frame replaces
// them); the settings are kept.
inline QueueAdmission output_admission(const ArtnetOutputCommand& command)
{
    return std::holds_alternative<SendArtTimecode>(command) || std::holds_alternative<SendArtDmx>(command)
               ? QueueAdmission::droppable
               : QueueAdmission::essential;
}

// --- posters ---

using ListenerPoster = ServiceCommandPoster<ArtnetListenerCommand>;
using OutputPoster = ServiceCommandPoster<ArtnetOutputCommand>;

inline std::shared_ptr<ListenerPoster> make_listener_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ListenerPoster>(std::move(network), std::string(kControlListenerService),
                                            &listener_admission);
}

inline std::shared_ptr<OutputPoster> make_output_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<OutputPoster>(std::move(network), std::string(kOutputService), &output_admission);
}

} // namespace qm::artnet
