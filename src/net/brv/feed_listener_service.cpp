// The feed listener service and the real BRV listener run it starts.
#include "net/brv/feed_listener_service.hpp"

#include "logging/net_log.hpp"
#include "net/brv/brv_listener.hpp"

namespace asio = boost::asio;

namespace qm::brv {

using log::net_log;

namespace {

asio::awaitable<void> run_brv(net::NetWorld world, net_command::StartBrvListener command,
                              net::ListenerArgs args)
{
    BrvListenerSettings settings;
    settings.listen_ip = std::move(command.address);
    settings.port = command.port;
    settings.multicast_mode = static_cast<std::uint8_t>(command.mode);
    BrvListenerServices services;
    services.send_event = [events = std::move(args.brv_events)](feed::BrvEvent event) {
        return events && !events->post(std::move(event)).has_value();
    };
    services.interfaces = world.interfaces;
    services.clock = world.clock;
    services.worker = world.worker;
    services.config_dir = world.config_dir;
    services.known_source = world.known_source;
    services.on_bound = std::move(args.started);
    auto result = co_await run_brv_listener(std::move(settings), std::move(services), std::move(args.stop));
    if (!result) {
        net_log().error("BRV Listener error: {}", result.error());
    }
}

} // namespace

net::ListenerTask<net_command::StartBrvListener> brv_listener_task(const net::NetWorld& world)
{
    return [world](net_command::StartBrvListener command, net::ListenerArgs args) {
        return run_brv(world, std::move(command), std::move(args));
    };
}

std::shared_ptr<net::NetService>
make_feed_listener_service(net::ListenerTask<net_command::StartBrvListener> task)
{
    net::ListenerTexts<net_command::StartBrvListener> texts;
    texts.started = [](const net_command::StartBrvListener& c) {
        net_log().info("Started BRV Listener on {}:{} (multicast {})", c.address, c.port,
                       multicast_mode_text(c.mode));
    };
    texts.stopping = "Stopping BRV Listener";
    texts.what = "BRV Listener";
    return std::make_shared<
        net::ListenerService<net_command::StartBrvListener, net_command::StopBrvListener>>(
        std::string(kFeedListenerService), std::move(task), std::move(texts));
}

} // namespace qm::brv
