// The Art-Net control listener's slot and the Art-Net output as network services.
#include "net/artnet/artnet_services.hpp"

#include "logging/log.hpp"
#include "net/artnet/artnet_listener.hpp"
#include "net/artnet/artnet_output.hpp"
#include "net/sacn/sacn_services.hpp"

namespace asio = boost::asio;

namespace qm::artnet {

namespace {

// Provides two network services, one running the Art-Net control listener and one carrying out
// output commands. A start command reaches this coroutine through the task from
// control_listener_task(); it waits for the previous run to end, then listens with the command's
// settings. The output service takes its executor, socket and sACN sender in attach(), uses them
// in on_command() and lets go of the last two in release().
asio::awaitable<void> run_artnet(StartArtnetListener c, net::ListenerArgs args, net::ListenerRuns::Run run)
{
    // Declared before the settings, so it is destroyed after them, however the coroutine ends, by
    // return or by exception.
    net::EndOfRun end{std::move(run), std::move(args.running)};
    co_await end.run.previous_ended();
    // A named local, not a braced temporary inside the co_await: GCC 12 destroys such a
    // temporary twice (heap corruption seen in the tests).
    ArtnetControlSettings settings{std::move(c.address), c.subnet, c.universe, c.channel};
    (void)co_await run_artnet_control_listener(std::move(settings), std::move(args.mediator),
                                               std::move(args.stop), nullptr, std::move(args.started));
}

class OutputService final : public net::TypedNetService<ArtnetOutputCommand>
{
  public:
    // The output is built from the member because the parameter has already been moved from; this
    // relies on interfaces_ being declared before artnet_.
    explicit OutputService(std::shared_ptr<const io::InterfaceSource> interfaces)
        : interfaces_(std::move(interfaces)), artnet_(*interfaces_)
    {
    }
    std::string_view name() const override { return kOutputService; }
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        socket_ = context.send_socket;
        sacn_ = context.services->find_as<sacn::SacnSenderService>(sacn::kSenderService);
    }
    asio::awaitable<void> on_command(ArtnetOutputCommand command) override
    {
        // The pointer stays valid across the await because the command is a by-value parameter,
        // held in the coroutine's frame. Only this branch awaits its send.
        if (auto* c = std::get_if<SendArtTimecode>(&command)) {
            co_await artnet_.send_timecode(*c, socket_);
        } else if (auto* c = std::get_if<SendArtDmx>(&command)) {
            artnet_.send_dmx(*c, socket_);
        } else if (auto* c = std::get_if<SetArtnetBindAddress>(&command)) {
            // sACN output follows the Art-Net interface; once the sACN sender has gone this is moot.
            if (sacn_) {
                sacn_->post(sacn::sacn_command::SetInterface{sacn_interface_for_bind_address(c->address)});
            }
            artnet_.set_bind_address(c->address, executor_);
        } else if (auto* c = std::get_if<SetArtnetEnabled>(&command)) {
            artnet_.set_enabled(c->enabled);
        }
    }
    // After this a bind address change still reaches artnet_ but is no longer passed on to sACN.
    void release() override
    {
        socket_.reset();
        sacn_.reset();
    }

  private:
    std::shared_ptr<const io::InterfaceSource> interfaces_; // outlives artnet_, which refers to it
    ArtnetOutput artnet_;
    asio::any_io_executor executor_;
    io::SharedUdpSocket socket_;
    std::shared_ptr<sacn::SacnSenderService> sacn_;
};

} // namespace

net::ListenerTask<StartArtnetListener> control_listener_task()
{
    // Start the run eagerly, when the slot asks for the task (before the replaced run can end).
    auto runs = std::make_shared<net::ListenerRuns>();
    return [runs](StartArtnetListener c, net::ListenerArgs args) {
        // begin() is evaluated as an argument, at the call itself; inside run_artnet it would wait
        // until the coroutine is first resumed. The captured pointer makes every copy of the task
        // share one ListenerRuns.
        return run_artnet(std::move(c), std::move(args), runs->begin());
    };
}

std::shared_ptr<net::NetService> make_control_listener_service(net::ListenerTask<StartArtnetListener> task)
{
    net::ListenerTexts<StartArtnetListener> texts;
    texts.requested = [](const StartArtnetListener& c) {
        return fmt::format("Starting Artnet Listener ({} requested, subnet {}, universe {}, channel {})",
                           c.address, c.subnet, c.universe, c.channel);
    };
    // Unlike the requested text, which is returned, this one writes its own log line.
    texts.started = [](const StartArtnetListener& c) {
        log::logger()->info("Started Artnet control listener (subnet {}, universe {}, channel {})", c.subnet,
                            c.universe, c.channel);
    };
    texts.what = "Artnet Listener";
    return std::make_shared<net::ListenerService<StartArtnetListener, StopArtnetListener>>(
        std::string(kControlListenerService), std::move(task), std::move(texts));
}

std::shared_ptr<net::NetService> make_output_service(const io::InterfaceSource* interfaces)
{
    std::shared_ptr<const io::InterfaceSource> source;
    if (interfaces != nullptr) {
        // Sharing ownership with an empty pointer gives a non-owning one: nothing is deleted
        // through it, so the caller's object must outlive the service. The fallback below is owned
        // by the service instead.
        source = std::shared_ptr<const io::InterfaceSource>(std::shared_ptr<void>(), interfaces);
    } else {
        source = std::make_shared<io::SystemInterfaces>();
    }
    return std::make_shared<OutputService>(std::move(source));
}

} // namespace qm::artnet
