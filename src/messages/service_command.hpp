// A network service's own commands: the typed payload of a ToService, the sender that posts them through
// the network manager's queue, and the reader that finds one in a posted command.
#pragma once

#include "messages/command_sender.hpp"
#include "messages/net_command.hpp"
#include "messages/queue_policy.hpp"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

// A service's own command as the payload of a ToService. The one service it is addressed to takes the
// command out (take()) when nothing else holds the body; readers that only look use command().
template <typename Command> class TypedCommandBody final : public net_command::ServiceCommandBody
{
  public:
    explicit TypedCommandBody(Command command) : command_(std::move(command)) {}
    const Command& command() const { return command_; }
    // Moves the command out: only its one receiver calls it, once, while it holds the only reference.
    Command take() const { return std::move(command_); }
    bool equals(const net_command::ServiceCommandBody& other) const override
    {
        const auto* typed = dynamic_cast<const TypedCommandBody*>(&other);
        if constexpr (std::equality_comparable<Command>) {
            return typed != nullptr && typed->command_ == command_;
        } else {
            return typed == this;
        }
    }

  private:
    mutable Command command_;
};

// How a command of a service's own type waits in the manager's queue: what its sender says about it.
template <typename Command> using CommandAdmission = QueueAdmission (*)(const Command&);

template <typename Command> QueueAdmission essential_admission(const Command&)
{
    return QueueAdmission::essential;
}

// A service's own command as the manager's queue carries it, waiting as `admission` says.
template <typename Command>
net_command::ToService to_service(std::string_view service, Command command, QueueAdmission admission)
{
    return net_command::ToService{std::string(service),
                                  std::make_shared<const TypedCommandBody<Command>>(std::move(command)),
                                  admission};
}

// The same, waiting as `admission` decides from the command.
template <typename Command>
net_command::ToService to_service(std::string_view service, Command command,
                                  CommandAdmission<Command> admission)
{
    const QueueAdmission admitted = admission(command);
    return to_service(service, std::move(command), admitted);
}

// Posts a service's own command through the network manager's queue, waiting as `admission` decides from
// the command; gives it back when the queue refuses it (the network thread has ended, or is too far
// behind for its kind). Thread-safe: as `network`.
template <typename Command>
std::optional<Command> post_to_service(NetCommandSender& network, std::string_view service, Command command,
                                       CommandAdmission<Command> admission = &essential_admission<Command>)
{
    const QueueAdmission admitted = admission(command);
    auto body = std::make_shared<const TypedCommandBody<Command>>(std::move(command));
    if (!network.post(net_command::ToService{std::string(service), body, admitted})) {
        return std::nullopt;
    }
    return body->take();
}

// Posts a service's own commands through the network manager's queue, in arrival order with every
// other command. Thread-safe: yes.
template <typename Command> class ServiceCommandPoster final : public CommandSender<Command>
{
  public:
    ServiceCommandPoster(std::shared_ptr<NetCommandSender> network, std::string service,
                         CommandAdmission<Command> admission = &essential_admission<Command>)
        : network_(std::move(network)), service_(std::move(service)), admission_(admission)
    {
    }
    std::optional<Command> post(Command command) override
    {
        if (!network_) {
            return command;
        }
        return post_to_service(*network_, service_, std::move(command), admission_);
    }
    const std::string& service() const { return service_; }

  private:
    std::shared_ptr<NetCommandSender> network_;
    std::string service_;
    CommandAdmission<Command> admission_;
};

// The command of type `Command` a posted command carries; null for any other.
template <typename Command> const Command* service_command(const NetCommand& command)
{
    const auto* to = std::get_if<net_command::ToService>(&command);
    if (to == nullptr) {
        return nullptr;
    }
    const auto* typed = dynamic_cast<const TypedCommandBody<Command>*>(to->body.get());
    return typed != nullptr ? &typed->command() : nullptr;
}

// The alternative `Alternative` of a service's variant command `Command` a posted command carries; null
// for any other.
template <typename Command, typename Alternative>
const Alternative* service_command_alternative(const NetCommand& command)
{
    const Command* typed = service_command<Command>(command);
    return typed != nullptr ? std::get_if<Alternative>(typed) : nullptr;
}

} // namespace qm
