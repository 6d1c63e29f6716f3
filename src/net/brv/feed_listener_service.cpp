// The feed listener service and the real BRV listener run it starts.
#include "net/brv/feed_listener_service.hpp"

#include "logging/net_log.hpp"
#include "net/brv/brv_listener.hpp"

namespace asio = boost::asio;

namespace qm::brv {

using log::net_log;

// Connects the generic listener slot to the BRV listener. The factory wraps a task with its log
// texts; when the slot starts that task, run_brv translates the command and the slot's arguments
// into the listener's settings and services, then waits for the run to end. Events flow back
// through the queue passed in the arguments.
std::string_view multicast_mode_text(MulticastMode mode)
{
    switch (mode) {
    case MulticastMode::Off:
        return "Off";
    case MulticastMode::Listen:
        return "Listen";
    case MulticastMode::Broadcast:
        return "Broadcast";
    }
    // Reached only by a value outside the enum, which is shown as Off.
    return "Off";
}

namespace {

asio::awaitable<void> run_brv(net::NetWorld world, StartBrvListener command, net::ListenerArgs args)
{
    BrvListenerSettings settings;
    settings.listen_ip = std::move(command.address);
    settings.port = command.port;
    settings.multicast_mode = static_cast<std::uint8_t>(command.mode);
    BrvListenerServices services;
    // The post yields a value when it fails, so the test is inverted to give true for a queued
    // event. Without a queue the result is false and the event is dropped.
    services.send_event = [events = std::move(args.brv_events)](feed::BrvEvent event) {
        return events && !events->post(std::move(event)).has_value();
    };
    services.interfaces = world.interfaces;
    services.clock = world.clock;
    services.worker = world.worker;
    services.config_dir = world.config_dir;
    services.known_source = world.known_source;
    // Handed over as the bound callback, so a run whose bind fails does not report itself as
    // started.
    services.on_bound = std::move(args.started);
    auto result = co_await run_brv_listener(std::move(settings), std::move(services), std::move(args.stop));
    if (!result) {
        net_log().error("BRV Listener error: {}", result.error());
    }
}

} // namespace

net::ListenerTask<StartBrvListener> brv_listener_task(const net::NetWorld& world)
{
    // run_brv takes its parameters by value, so the coroutine frame owns them and does not rely on
    // this lambda staying alive. The pointers inside world are copied as pointers; what they point
    // to must outlive the run.
    return [world](StartBrvListener command, net::ListenerArgs args) {
        return run_brv(world, std::move(command), std::move(args));
    };
}

std::shared_ptr<net::NetService> make_feed_listener_service(net::ListenerTask<StartBrvListener> task)
{
    net::ListenerTexts<StartBrvListener> texts;
    texts.started = [](const StartBrvListener& c) {
        net_log().info("Started BRV Listener on {}:{} (multicast {})", c.address, c.port,
                       multicast_mode_text(c.mode));
    };
    texts.stopping = "Stopping BRV Listener";
    texts.what = "BRV Listener";
    return std::make_shared<net::ListenerService<StartBrvListener, StopBrvListener>>(
        std::string(kFeedListenerService), std::move(task), std::move(texts));
}

} // namespace qm::brv
