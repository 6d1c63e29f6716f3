// The sACN sender's service and the control listener's slot.
#include "net/sacn/sacn_services.hpp"

#include "net/manager/task_handle.hpp"

namespace qm::sacn {

void SacnSenderService::attach(const net::NetServiceContext& context)
{
    auto [sender, receiver] = net::make_queue<SacnCommand>(context.executor, kQueueCapacity);
    commands_.emplace(std::move(sender));
    net::spawn_detached(context.executor, net::owned_by(sacn_, sacn_->sender(std::move(receiver))),
                        "sACN sender");
}

boost::asio::awaitable<void> SacnSenderService::on_command(SacnCommand command)
{
    post(std::move(command));
    co_return;
}

void SacnSenderService::post(SacnCommand command)
{
    if (!commands_) {
        return;
    }
    std::size_t waiting = kQueueCapacity + 1;
    // Dropped when the sACN sender has gone (silently) or is this far behind (logged).
    if (commands_->try_send_within(std::move(command), kQueueCapacity, &waiting) &&
        waiting <= kQueueCapacity) {
        overflow_.note(waiting);
    }
}

std::shared_ptr<net::NetService> make_control_listener_service(std::shared_ptr<Sacn> sacn)
{
    net::ListenerTexts<StartSacnListener> texts;
    texts.requested = [](const StartSacnListener& c) {
        return fmt::format("Starting sACN Listener ({} requested, universe {}, channel {})", c.address,
                           c.universe, c.channel);
    };
    texts.what = "sACN Listener";
    auto task = [sacn = std::move(sacn)](StartSacnListener c, net::ListenerArgs args) {
        return net::owned_by(sacn, sacn->control_listener(std::move(c), std::move(args)));
    };
    return std::make_shared<net::ListenerService<StartSacnListener, StopSacnListener>>(
        std::string(kControlListenerService), std::move(task), std::move(texts));
}

} // namespace qm::sacn
