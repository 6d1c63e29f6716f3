// The network thread's plug-in point: a network service, what it is given, and the registered list.
#pragma once

#include "feed/events/brv_event.hpp"
#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "io/udp_socket.hpp"
#include "messages/command_sender.hpp"
#include "messages/net_command.hpp"
#include "net/manager/async_queue.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::net {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
// A mode cell (web viewer mode, sharing mode and role): 0 or 1, read by the service it configures.
using ModeCell = std::shared_ptr<std::atomic<std::uint8_t>>;
using BrvEventPoster = std::shared_ptr<CommandSender<feed::BrvEvent>>;

// The sharing service's room code in use, shared with start-up. Thread-safe: yes.
class RoomCodeCell
{
  public:
    std::string get() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text)
    {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// What the services read of the world when they are built, besides their commands.
struct NetWorld
{
    const io::InterfaceSource* interfaces = nullptr; // null: the system's interfaces
    io::Clock* clock = nullptr;                      // null: the steady clock
    boost::asio::any_io_executor worker;             // decoding and storing transfers
    std::optional<std::filesystem::path> config_dir;
    std::shared_ptr<RoomCodeCell> room_code; // the code start-up loaded
    // Whether a sender is a feed source the program uses (assigned to a viewer deck or the mixer
    // source); only those may fill the cache. Empty: none. Called on the network thread.
    std::function<bool(std::uint32_t source_id)> known_source;
};

class NetServiceList;

// What every service is given when the manager starts, on the network thread.
struct NetServiceContext
{
    boost::asio::any_io_executor executor;
    io::SharedUdpSocket send_socket;
    BrvEventPoster brv_events;
    std::shared_ptr<MediatorSender> mediator;
    const NetServiceList* services = nullptr; // the others, by name
};

// A service of the network thread: a listener, an output or a server. It says which alternatives of
// NetCommand it handles (or takes its own commands through ToService under its name), owns its running
// flag and its tasks. Commands reach it one at a time in arrival order. Thread-safe: no; everything but
// name() and running() is called on the network thread.
class NetService
{
  public:
    virtual ~NetService() = default;
    // Unique in a list: the handle readers and ToService use.
    virtual std::string_view name() const = 0;
    // The indices in NetCommand of the alternatives it handles. A service handling only ToService
    // under its name lists none.
    virtual std::vector<std::size_t> handled() const { return {}; }
    // Raised while its long-running task runs; null for a service without one. Thread-safe: yes.
    virtual SharedFlag running() const { return nullptr; }
    // Once, when the manager starts, in registration order.
    virtual void attach(const NetServiceContext& context) = 0;
    // One of its alternatives, or a ToService addressed to it.
    virtual boost::asio::awaitable<void> handle(NetCommand command) = 0;
    // On Shutdown, in registration order, before the manager ends.
    virtual boost::asio::awaitable<void> shutdown() { co_return; }
    // The manager has ended: drop what it holds on the network thread; its tasks end by themselves.
    virtual void release() {}
};

// The index of `Command` in NetCommand.
template <typename Command, std::size_t I = 0> constexpr std::size_t net_command_index()
{
    if constexpr (std::is_same_v<std::variant_alternative_t<I, NetCommand>, Command>) {
        return I;
    } else {
        return net_command_index<Command, I + 1>();
    }
}

template <typename... Commands> std::vector<std::size_t> net_command_indices()
{
    return {net_command_index<Commands>()...};
}

// The registered network services; registration order is the start, shutdown and handling order.
// Thread-safe: const members yes once built (the list is built before the network thread starts).
class NetServiceList
{
  public:
    void add(std::shared_ptr<NetService> service) { services_.push_back(std::move(service)); }
    // Puts `service` in the place of the one of the same name (a test's fake for a real one); adds it
    // when there is none.
    void replace(std::shared_ptr<NetService> service);
    const std::vector<std::shared_ptr<NetService>>& services() const { return services_; }
    // Null when nothing of that name is registered.
    std::shared_ptr<NetService> find(std::string_view name) const;
    template <typename T> std::shared_ptr<T> find_as(std::string_view name) const
    {
        return std::dynamic_pointer_cast<T>(find(name));
    }
    // The service's running flag; null when it is not registered or has none.
    SharedFlag running(std::string_view name) const;
    bool is_running(std::string_view name) const;

  private:
    std::vector<std::shared_ptr<NetService>> services_;
};

// A service's own command as the payload of a ToService.
template <typename Command> class TypedCommandBody final : public net_command::ServiceCommandBody
{
  public:
    explicit TypedCommandBody(Command command) : command_(std::move(command)) {}
    const Command& command() const { return command_; }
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
    Command command_;
};

// Posts a service's own commands through the network manager's queue, in arrival order with every
// other command. Thread-safe: yes.
template <typename Command> class ServiceCommandPoster final : public CommandSender<Command>
{
  public:
    ServiceCommandPoster(std::shared_ptr<NetCommandSender> network, std::string service)
        : network_(std::move(network)), service_(std::move(service))
    {
    }
    std::optional<Command> post(Command command) override
    {
        if (!network_) {
            return command;
        }
        auto body = std::make_shared<const TypedCommandBody<Command>>(std::move(command));
        auto refused = network_->post(net_command::ToService{service_, body});
        if (!refused) {
            return std::nullopt;
        }
        return body->command();
    }

  private:
    std::shared_ptr<NetCommandSender> network_;
    std::string service_;
};

// A service that takes its own commands of type `Command` (sent with ServiceCommandPoster).
template <typename Command> class TypedNetService : public NetService
{
  public:
    boost::asio::awaitable<void> handle(NetCommand command) override
    {
        if (auto* to = std::get_if<net_command::ToService>(&command)) {
            if (const auto* typed = dynamic_cast<const TypedCommandBody<Command>*>(to->body.get())) {
                co_await on_command(typed->command());
            }
        }
    }

  protected:
    virtual boost::asio::awaitable<void> on_command(Command command) = 0;
};

// Keeps `owner` alive for as long as the task runs, which may be past the manager's end.
template <typename T, typename Owner>
boost::asio::awaitable<T> owned_by(std::shared_ptr<Owner> owner, boost::asio::awaitable<T> task)
{
    (void)owner;
    co_return co_await std::move(task);
}

} // namespace qm::net
