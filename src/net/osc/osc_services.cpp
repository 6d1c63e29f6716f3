// The OSC listener's slot and the OSC and grandMA3 outputs as network services.
#include "net/osc/osc_services.hpp"

#include "logging/log.hpp"
#include "net/osc/osc_listener.hpp"
#include "net/osc/osc_output.hpp"

namespace asio = boost::asio;
namespace nc = qm::net_command;

namespace qm::osc {

namespace {

// The listener's own flag argument is left empty: it would clear it whichever run is current.
asio::awaitable<void> run_osc(nc::StartOscListener c, net::ListenerArgs args, net::ListenerRuns::Run run)
{
    net::EndOfRun end{std::move(run), std::move(args.running)};
    co_await end.run.previous_ended();
    (void)co_await run_osc_listener(std::move(c.address), c.port, std::move(args.mediator),
                                    std::move(args.stop), nullptr, std::move(args.started));
}

class OutputService final : public net::NetService
{
  public:
    std::string_view name() const override { return kOutputService; }
    std::vector<std::size_t> handled() const override
    {
        return net::net_command_indices<nc::SendOsc, nc::SendOscTo, nc::SetOscTarget>();
    }
    void attach(const net::NetServiceContext& context) override
    {
        socket_ = context.send_socket;
        listener_running_ = context.services->running(kListenerService);
    }
    asio::awaitable<void> handle(NetCommand command) override
    {
        if (auto* c = std::get_if<nc::SendOsc>(&command)) {
            // OSC output goes out only while the OSC input runs.
            const bool listening = listener_running_ && listener_running_->load();
            outputs_.send_osc(*c, listening, socket_);
        } else if (auto* c = std::get_if<nc::SendOscTo>(&command)) {
            outputs_.send_osc_to(*c, socket_);
        } else if (auto* c = std::get_if<nc::SetOscTarget>(&command)) {
            outputs_.set_osc_target(*c);
        }
        co_return;
    }
    void release() override { socket_.reset(); }

  private:
    io::SharedUdpSocket socket_;
    net::SharedFlag listener_running_;
    OscOutputs outputs_;
};

class Ma3OutputService final : public net::NetService
{
  public:
    std::string_view name() const override { return kMa3OutputService; }
    std::vector<std::size_t> handled() const override
    {
        return net::net_command_indices<nc::SetMa3Command, nc::Ma3Bpm, nc::SetMa3Target, nc::SetMa3Address,
                                        nc::SetMa3Enabled>();
    }
    void attach(const net::NetServiceContext& context) override { socket_ = context.send_socket; }
    asio::awaitable<void> handle(NetCommand command) override
    {
        if (auto* c = std::get_if<nc::SetMa3Command>(&command)) {
            outputs_.set_ma3_command(*c);
        } else if (auto* c = std::get_if<nc::Ma3Bpm>(&command)) {
            outputs_.send_ma3_bpm(*c, socket_);
        } else if (auto* c = std::get_if<nc::SetMa3Target>(&command)) {
            outputs_.set_ma3_target(*c);
        } else if (auto* c = std::get_if<nc::SetMa3Address>(&command)) {
            outputs_.set_ma3_address(*c);
        } else if (auto* c = std::get_if<nc::SetMa3Enabled>(&command)) {
            outputs_.set_ma3_enabled(*c);
        }
        co_return;
    }
    void release() override { socket_.reset(); }

  private:
    io::SharedUdpSocket socket_;
    OscOutputs outputs_;
};

} // namespace

net::ListenerTask<nc::StartOscListener> osc_listener_task()
{
    // Start the run eagerly, when the slot asks for the task (before the replaced run can end).
    auto runs = std::make_shared<net::ListenerRuns>();
    return [runs](nc::StartOscListener c, net::ListenerArgs args) {
        return run_osc(std::move(c), std::move(args), runs->begin());
    };
}

std::shared_ptr<net::NetService> make_listener_service(net::ListenerTask<nc::StartOscListener> task)
{
    net::ListenerTexts<nc::StartOscListener> texts;
    texts.requested = [](const nc::StartOscListener& c) {
        return fmt::format("Starting OSC Listener ({}:{} requested)", c.address, c.port);
    };
    texts.started = [](const nc::StartOscListener& c) {
        log::logger()->info("Started OSC listener on {}:{}", c.address, c.port);
    };
    texts.what = "OSC Listener";
    return std::make_shared<net::ListenerService<nc::StartOscListener, nc::StopOscListener>>(
        std::string(kListenerService), std::move(task), std::move(texts));
}

std::shared_ptr<net::NetService> make_output_service()
{
    return std::make_shared<OutputService>();
}

std::shared_ptr<net::NetService> make_ma3_output_service()
{
    return std::make_shared<Ma3OutputService>();
}

} // namespace qm::osc
