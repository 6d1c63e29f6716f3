// The services of this build: the real BRV listener and idle stand-ins for the services to come.
#include "net/manager/feed_senders.hpp"
#include "logging/net_log.hpp"
#include "net/manager/services.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace qm::net {

using log::net_log;

namespace {

// Takes feed messages and drops them until a shutdown arrives or the feed disconnects, so an
// unbounded feed cannot grow while nothing serves it.
asio::awaitable<void> idle_until_shutdown(QueueReceiver<FeedMessage> feed,
                                          std::shared_ptr<QueueReceiver<Unit>> shutdown)
{
    // Each round starts both receives and cancels the one that loses. Index 0 means the shutdown
    // side finished first, and an empty result at index 1 means the feed has ended. A feed message
    // just starts the next round.
    for (;;) {
        auto first = co_await (shutdown->receive() || feed.receive());
        if (first.index() == 0 || !std::get<1>(first)) {
            co_return;
        }
    }
}

// Every override drops its command and ends in skip, so callers can use the outputs without
// checking whether they exist.
class StandInOutputs final : public ShowControlOutputs
{
  public:
    void send_osc(net_command::SendOsc) override { skip("OSC output"); }
    void send_osc_to(net_command::SendOscTo) override { skip("OSC output"); }
    asio::awaitable<void> send_art_timecode(net_command::SendArtTimecode) override
    {
        skip("Art-Net timecode");
        // Makes this function a coroutine although it awaits nothing. The log line above is
        // written when the caller awaits the result, not when it makes the call.
        co_return;
    }
    void send_art_dmx(net_command::SendArtDmx) override { skip("Art-Net DMX output"); }
    void set_osc_target(net_command::SetOscTarget) override { skip("OSC output"); }
    void set_artnet_bind_address(net_command::SetArtnetBindAddress) override { skip("Art-Net output"); }
    void set_artnet_enabled(net_command::SetArtnetEnabled) override { skip("Art-Net output"); }
    void set_ma3_command(net_command::SetMa3Command) override { skip("grandMA3 output"); }
    void ma3_bpm(net_command::Ma3Bpm) override { skip("grandMA3 output"); }
    void set_ma3_target(net_command::SetMa3Target) override { skip("grandMA3 output"); }
    void set_ma3_address(net_command::SetMa3Address) override { skip("grandMA3 output"); }
    void set_ma3_enabled(net_command::SetMa3Enabled) override { skip("grandMA3 output"); }

  private:
    // Keeps no state, so a repeated command logs again each time. "OSC output" gives "OSC output
    // is not available in this build".
    static void skip(const char* what) { net_log().debug("{} is not available in this build", what); }
};

// Shared body of the OSC, Art-Net and sACN listeners. `what` is kept as a bare pointer across the
// coroutine's start, so it must outlive the call, as the string literals passed here do.
asio::awaitable<void> idle_listener(const char* what, ControlListenerArgs args)
{
    net_log().warn("{} is not available in this build; that input is off", what);
    // Holds the coroutine open until it is told to stop instead of ending right after the warning.
    // args is taken by value, so the token lives in this frame for the whole wait.
    co_await args.stop.wait();
}

} // namespace

// Translates the command into listener settings and lends the listener what it needs from world_,
// then lasts as long as the listener task does.
asio::awaitable<void> DefaultNetServices::brv_listener(net_command::StartBrvListener command,
                                                       BrvEventPoster events, io::StopToken stop)
{
    brv::BrvListenerSettings settings;
    settings.listen_ip = std::move(command.address);
    settings.port = command.port;
    // Only the low 8 bits of the mode's number are kept, so a mode must fit 0 to 255.
    settings.multicast_mode = static_cast<std::uint8_t>(command.mode);
    brv::BrvListenerServices services;
    // Reports true only when there is a poster and post returns an empty result; a missing poster
    // gives false instead of being dereferenced. The callback owns the poster, since `events` is
    // moved into it and must not be used afterwards.
    services.send_event = [events = std::move(events)](feed::BrvEvent event) {
        return events && !events->post(std::move(event)).has_value();
    };
    services.interfaces = world_.interfaces;
    services.clock = world_.clock;
    services.worker = world_.worker;
    services.config_dir = world_.config_dir;
    co_await run_brv_listener_task(std::move(settings), std::move(services), std::move(stop));
}

asio::awaitable<void> DefaultNetServices::osc_listener(net_command::StartOscListener,
                                                       ControlListenerArgs args)
{
    co_await idle_listener("OSC Listener", std::move(args));
}

asio::awaitable<void> DefaultNetServices::artnet_listener(net_command::StartArtnetListener,
                                                          ControlListenerArgs args)
{
    co_await idle_listener("Artnet Listener", std::move(args));
}

asio::awaitable<void> DefaultNetServices::sacn_listener(net_command::StartSacnListener,
                                                        ControlListenerArgs args)
{
    co_await idle_listener("sACN Listener", std::move(args));
}

asio::awaitable<void> DefaultNetServices::tcnet_master(std::string, std::shared_ptr<QueueReceiver<Unit>> stop)
{
    net_log().warn("TCNet master is not available in this build");
    // The result is not looked at, so whatever completes the receive ends the master. The shared
    // pointer held by this frame keeps the receiver alive meanwhile.
    co_await stop->receive();
}

asio::awaitable<void> DefaultNetServices::web_server(WebServerArgs args)
{
    net_log().warn("Web server is not available in this build");
    // Both queue ends move into the idle loop, which goes on emptying the feed; args must not be
    // used after this.
    co_await idle_until_shutdown(std::move(args.feed), std::move(args.shutdown));
}

std::string DefaultNetServices::load_or_create_room_code(bool regenerate)
{
    // A request to regenerate changes nothing but the log: the code returned below is the same one
    // as without it.
    if (regenerate) {
        net_log().warn("Regenerating the room code is not available in this build");
    }
    // Without a room code source the result is an empty string, so callers must be ready for one.
    return world_.room_code ? world_.room_code->get() : std::string();
}

asio::awaitable<void> DefaultNetServices::sharing_client(SharingClientArgs args)
{
    net_log().warn("Sharing client is not available in this build");
    co_await idle_until_shutdown(std::move(args.feed), std::move(args.shutdown));
}

asio::awaitable<std::unique_ptr<LinkSession>> DefaultNetServices::start_link()
{
    net_log().warn("Ableton Link is not available in this build");
    // A null session is also how ProtocolLink::start reports a failed start, so the caller needs a
    // null check in either case.
    co_return nullptr;
}

// Keeps taking commands so that they do not pile up in the queue, and ends at the first empty
// receive.
asio::awaitable<void> DefaultNetServices::sacn_sender(QueueReceiver<SacnCommand> commands)
{
    for (;;) {
        const auto command = co_await commands.receive();
        if (!command) {
            co_return;
        }
        net_log().debug("sACN output is not available in this build");
    }
}

// Each call gives a new object owned by the caller; the context is ignored.
std::unique_ptr<ShowControlOutputs> DefaultNetServices::outputs(OutputContext)
{
    return std::make_unique<StandInOutputs>();
}

// The record is dropped. The failure shows only in the log: the coroutine completes normally and
// throws nothing to its awaiter.
asio::awaitable<void> DefaultNetServices::submit_feedback(FeedbackRecord)
{
    net_log().error("Failed to submit feedback: not available in this build");
    co_return;
}

asio::awaitable<void> DefaultNetServices::resend_saved_feedback()
{
    net_log().debug("Resending saved feedback is not available in this build");
    co_return;
}

asio::awaitable<void> DefaultNetServices::download_support_client()
{
    // As with feedback, the awaiter gets a normal completion and cannot tell from it that nothing
    // was downloaded.
    net_log().error("Failed to download support client: not available in this build");
    co_return;
}

RunningFlags RunningFlags::make()
{
    // Called once per member so that each gets an atomic of its own; one shared pointer copied
    // seven times would make all the flags change together.
    auto flag = [] { return std::make_shared<std::atomic<bool>>(false); };
    return RunningFlags{flag(), flag(), flag(), flag(), flag(), flag(), flag()};
}

} // namespace qm::net
