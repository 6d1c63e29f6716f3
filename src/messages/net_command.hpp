// NetCommand: a command to the network manager on the network thread.
#pragma once

#include "messages/queue_policy.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qm {

namespace net_command {

// Ends the network manager: every service shuts down in its registration order.
struct Shutdown
{
    bool operator==(const Shutdown&) const = default;
};

// The payload of a command in a service's own type (see messages/service_command.hpp).
class ServiceCommandBody
{
  public:
    virtual ~ServiceCommandBody() = default;
    virtual bool equals(const ServiceCommandBody& other) const = 0;
};

// A command to the network service registered under `service`, handled in arrival order with the rest.
// `admission`: how the manager's queue treats it when the network thread falls behind, as its sender
// decided from the command.
struct ToService
{
    std::string service;
    std::shared_ptr<const ServiceCommandBody> body;
    QueueAdmission admission = QueueAdmission::essential;
    bool operator==(const ToService& other) const
    {
        return service == other.service && admission == other.admission &&
               (body == other.body || (body && other.body && body->equals(*other.body)));
    }
};

} // namespace net_command

// What the network manager itself handles: its end, and a command in a registered service's own type
// (each protocol's commands live in its folder).
using NetCommand = std::variant<net_command::Shutdown, net_command::ToService>;

// The network manager's queue. A service's command waits as its sender said (ToService::admission):
// per-frame and per-beat outputs (timecode, OSC, DMX, levels, tempo, leader packets, waveform replies)
// are dropped once the network thread is this far behind, since the next frame replaces them; settings,
// starts and the feedback the operator submits are kept; the stops and the shutdown always go in.
template <> struct QueuePolicy<NetCommand>
{
    static constexpr std::string_view name = "The network command queue";
    static constexpr std::size_t capacity = 8192;
    static constexpr std::size_t reserve = 1024;
    static QueueAdmission admission(const NetCommand& command);
};

} // namespace qm
