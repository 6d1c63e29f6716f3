// The sACN node: the sender and the control listener over the injected world.
#include "net/sacn/sacn_node.hpp"

#include "net/sacn/sacn_listener.hpp"
#include "net/sacn/sacn_sender.hpp"

#include <random>

namespace qm::sacn {

namespace {

// Borrows what the world owns; owns the system's stand-ins.
template <typename T, typename System> std::shared_ptr<T> borrow_or_make(T* given)
{
    if (given != nullptr) {
        return std::shared_ptr<T>(std::shared_ptr<void>(), given);
    }
    return std::make_shared<System>();
}

} // namespace

SacnNode::SacnNode(const io::InterfaceSource* interfaces, io::Clock* clock,
                   std::function<std::uint32_t()> random)
    : interfaces_(borrow_or_make<const io::InterfaceSource, io::SystemInterfaces>(interfaces)),
      clock_(borrow_or_make<io::Clock, io::SteadyClock>(clock)), random_(std::move(random))
{
    if (!random_) {
        random_ = [device = std::make_shared<std::random_device>()] { return (*device)(); };
    }
}

boost::asio::awaitable<void> SacnNode::sender(net::QueueReceiver<SacnCommand> commands)
{
    co_await run_sacn_sender(std::move(commands), *clock_, make_cid(random_));
}

boost::asio::awaitable<void> SacnNode::control_listener(StartSacnListener command, net::ListenerArgs args)
{
    // Begun now, when the slot asks for the task, so the run it replaces is known before either runs.
    return listen(std::move(command), std::move(args), runs_.begin());
}

boost::asio::awaitable<void> SacnNode::listen(StartSacnListener command, net::ListenerArgs args,
                                              net::ListenerRuns::Run run)
{
    net::EndOfRun end{std::move(run), std::move(args.running)};
    co_await end.run.previous_ended();
    // A named local, not a braced temporary inside the co_await (GCC 12 destroys those twice).
    SacnControlSettings settings{std::move(command.address), command.universe, command.channel};
    (void)co_await run_sacn_control_listener(std::move(settings), std::move(args.mediator),
                                             std::move(args.stop), nullptr, *interfaces_, *clock_,
                                             std::move(args.started));
}

} // namespace qm::sacn
