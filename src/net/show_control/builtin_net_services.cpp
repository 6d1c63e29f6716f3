// The show-control services: OSC and Art-Net listeners and outputs behind the manager's factory.
#include "net/show_control/show_control_services.hpp"

#include "net/artnet/artnet_listener.hpp"
#include "net/artnet/artnet_output.hpp"
#include "net/osc/osc_listener.hpp"
#include "net/osc/osc_output.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace asio = boost::asio;

namespace qm::net {

namespace {

// Ends a run however it ends (an exception or a dropped runtime included): clears the slot's
// running flag unless a newer run has taken the slot, and wakes the run that replaced it.
struct EndOfRun
{
    ListenerRuns::Run run;
    SharedFlag running;
    ~EndOfRun()
    {
        if (running && run.is_current()) {
            running->store(false);
        }
        run.end();
    }
};

// The listeners' own flag argument is left empty: they would clear it whichever run is current.
asio::awaitable<void> run_osc(net_command::StartOscListener c, ControlListenerArgs args, ListenerRuns::Run run)
{
    EndOfRun end{std::move(run), std::move(args.running)};
    co_await end.run.previous_ended();
    (void)co_await osc::run_osc_listener(std::move(c.address), c.port, std::move(args.mediator),
                                         std::move(args.stop), nullptr);
}

asio::awaitable<void> run_artnet(net_command::StartArtnetListener c, ControlListenerArgs args,
                                 ListenerRuns::Run run)
{
    EndOfRun end{std::move(run), std::move(args.running)};
    co_await end.run.previous_ended();
    // A named local, not a braced temporary inside the co_await: GCC 12 destroys such a
    // temporary twice (heap corruption seen in the tests).
    artnet::ArtnetControlSettings settings{std::move(c.address), c.subnet, c.universe, c.channel};
    (void)co_await artnet::run_artnet_control_listener(std::move(settings), std::move(args.mediator),
                                                       std::move(args.stop), nullptr);
}

class RealOutputs final : public ShowControlOutputs
{
  public:
    RealOutputs(OutputContext context, std::shared_ptr<const io::InterfaceSource> interfaces)
        : context_(std::move(context)), interfaces_(std::move(interfaces)), artnet_(*interfaces_)
    {
    }

    void send_osc(net_command::SendOsc c) override
    {
        const bool listening = context_.osc_listener_running && context_.osc_listener_running->load();
        osc_.send_osc(c, listening, context_.send_socket);
    }
    void send_osc_to(net_command::SendOscTo c) override { osc_.send_osc_to(c, context_.send_socket); }
    asio::awaitable<void> send_art_timecode(net_command::SendArtTimecode c) override
    {
        co_await artnet_.send_timecode(c, context_.send_socket);
    }
    void send_art_dmx(net_command::SendArtDmx c) override { artnet_.send_dmx(c, context_.send_socket); }
    void set_osc_target(net_command::SetOscTarget c) override { osc_.set_osc_target(c); }
    void set_artnet_bind_address(net_command::SetArtnetBindAddress c) override
    {
        // sACN output follows the Art-Net interface; once the sACN sender has gone this is moot.
        (void)context_.sacn_commands.try_send(
            sacn_command::SetInterface{artnet::sacn_interface_for_bind_address(c.address)});
        artnet_.set_bind_address(c.address, context_.executor);
    }
    void set_artnet_enabled(net_command::SetArtnetEnabled c) override { artnet_.set_enabled(c.enabled); }
    void set_ma3_command(net_command::SetMa3Command c) override { osc_.set_ma3_command(c); }
    void ma3_bpm(net_command::Ma3Bpm c) override { osc_.send_ma3_bpm(c, context_.send_socket); }
    void set_ma3_target(net_command::SetMa3Target c) override { osc_.set_ma3_target(c); }
    void set_ma3_address(net_command::SetMa3Address c) override { osc_.set_ma3_address(c); }
    void set_ma3_enabled(net_command::SetMa3Enabled c) override { osc_.set_ma3_enabled(c); }

  private:
    OutputContext context_;
    std::shared_ptr<const io::InterfaceSource> interfaces_; // outlives artnet_, which refers to it
    osc::OscOutputs osc_;
    artnet::ArtnetOutput artnet_;
};

} // namespace

ListenerRuns::Run ListenerRuns::begin()
{
    auto own = std::make_shared<RunState>();
    Run run(current_, ++*current_, std::exchange(last_, own), own);
    return run;
}

asio::awaitable<void> ListenerRuns::Run::previous_ended()
{
    if (!previous_ || previous_->ended) {
        previous_.reset();
        co_return;
    }
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    previous_->waiter = timer;
    while (!previous_->ended) {
        (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable)); // woken by cancel()
    }
    previous_.reset();
}

void ListenerRuns::Run::end()
{
    if (own_ && !own_->ended) {
        own_->ended = true;
        if (own_->waiter) {
            own_->waiter->cancel();
        }
    }
}

ShowControlServices::ShowControlServices(World world) : DefaultNetServices(std::move(world))
{
    if (this->world().interfaces != nullptr) {
        interfaces_ = std::shared_ptr<const io::InterfaceSource>(std::shared_ptr<void>(), this->world().interfaces);
    } else {
        interfaces_ = std::make_shared<io::SystemInterfaces>();
    }
}

asio::awaitable<void> ShowControlServices::osc_listener(net_command::StartOscListener command,
                                                        ControlListenerArgs args)
{
    return run_osc(std::move(command), std::move(args), osc_runs_.begin());
}

asio::awaitable<void> ShowControlServices::artnet_listener(net_command::StartArtnetListener command,
                                                           ControlListenerArgs args)
{
    return run_artnet(std::move(command), std::move(args), artnet_runs_.begin());
}

std::unique_ptr<ShowControlOutputs> ShowControlServices::outputs(OutputContext context)
{
    return std::make_unique<RealOutputs>(std::move(context), interfaces_);
}

std::shared_ptr<NetServiceFactory> make_show_control_services(DefaultNetServices::World world)
{
    return std::make_shared<ShowControlServices>(std::move(world));
}

} // namespace qm::net
