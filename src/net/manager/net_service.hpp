// The network thread's plug-in point: a network service, what it is given, and the registered list.
#pragma once

#include "feed/events/brv_event.hpp"
#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "io/udp_socket.hpp"
#include "messages/command_sender.hpp"
#include "messages/net_command.hpp"
#include "messages/service_command.hpp"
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
using BrvEventPoster = std::shared_ptr<CommandSender<feed::BrvEvent>>;

// What the services read of the world when they are built, besides their commands.
struct NetWorld
{
    const io::InterfaceSource* interfaces = nullptr; // null: the system's interfaces
    io::Clock* clock = nullptr;                      // null: the steady clock
    boost::asio::any_io_executor worker;             // decoding and storing transfers
    std::optional<std::filesystem::path> config_dir;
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

// A service of the network thread: a listener, an output or a server. It takes its own commands through
// ToService under its name (TypedNetService), owns its running flag and its tasks. Commands reach it one
// at a time in arrival order. Thread-safe: no; everything but
// name() and running() is called on the network thread.
class NetService
{
  public:
    virtual ~NetService() = default;
    // Unique in a list: the handle readers and ToService use.
    virtual std::string_view name() const = 0;
    // Raised while its long-running task runs; null for a service without one. Thread-safe: yes.
    virtual SharedFlag running() const { return nullptr; }
    // Once, when the manager starts, in registration order.
    virtual void attach(const NetServiceContext& context) = 0;
    // A ToService addressed to it.
    virtual boost::asio::awaitable<void> handle(NetCommand command) = 0;
    // On Shutdown, in registration order, before the manager ends.
    virtual boost::asio::awaitable<void> shutdown() { co_return; }
    // The manager has ended: drop what it holds on the network thread; its tasks end by themselves.
    virtual void release() {}
};

// The registered network services; registration order is the start and shutdown order.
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

// One of a service's own command types: the handler TypedNetService calls.
template <typename Command> class CommandHandler
{
  public:
    virtual ~CommandHandler() = default;
    virtual boost::asio::awaitable<void> on_command(Command command) = 0;
};

// A service that takes its own commands of the types `Commands` (sent with ServiceCommandPoster), each
// through its on_command overload. A ToService of another type is dropped.
template <typename... Commands> class TypedNetService : public NetService, public CommandHandler<Commands>...
{
  public:
    boost::asio::awaitable<void> handle(NetCommand command) override
    {
        auto* to = std::get_if<net_command::ToService>(&command);
        if (to == nullptr) {
            co_return;
        }
        std::optional<boost::asio::awaitable<void>> work;
        (void)(take<Commands>(*to, work) || ...);
        if (work) {
            co_await std::move(*work);
        }
    }

    using CommandHandler<Commands>::on_command...;

  private:
    template <typename Command>
    bool take(const net_command::ToService& to, std::optional<boost::asio::awaitable<void>>& work)
    {
        const auto* typed = dynamic_cast<const TypedCommandBody<Command>*>(to.body.get());
        if (typed == nullptr) {
            return false;
        }
        // Moved out when this command holds the only reference to its body (as it does once it has been
        // through the queue), else copied: a kept copy of the command still reads the same.
        Command own = to.body.use_count() == 1 ? typed->take() : typed->command();
        work.emplace(static_cast<CommandHandler<Command>&>(*this).on_command(std::move(own)));
        return true;
    }
};

// Keeps `owner` alive for as long as the task runs, which may be past the manager's end.
template <typename T, typename Owner>
boost::asio::awaitable<T> owned_by(std::shared_ptr<Owner> owner, boost::asio::awaitable<T> task)
{
    (void)owner;
    co_return co_await std::move(task);
}

} // namespace qm::net
