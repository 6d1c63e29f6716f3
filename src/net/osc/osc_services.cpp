// The OSC listener's slot and the OSC and grandMA3 outputs as network services.
#include "net/osc/osc_services.hpp"

#include "logging/log.hpp"
#include "net/osc/osc_listener.hpp"
#include "net/osc/osc_output.hpp"

namespace asio = boost::asio;

namespace qm::osc {

namespace {

// The listener's own flag argument is left empty: it would clear it whichever run is current.
asio::awaitable<void> run_osc(StartOscListener c, net::ListenerArgs args, net::ListenerRuns::Run run)
{
    // Built before the first wait and kept in the coroutine frame, so it is destroyed however the
    // task ends, including while it still waits for the previous run.
    net::EndOfRun end{std::move(run), std::move(args.running)};
    // A replaced run may still hold the same address and port, and binding before it ends could
    // fail. The listener's result is discarded afterwards because run_osc_listener logs its own
    // errors.
    co_await end.run.previous_ended();
    (void)co_await run_osc_listener(std::move(c.address), c.port, std::move(args.mediator),
                                    std::move(args.stop), nullptr, std::move(args.started));
}

// Applies the OSC output commands to one OscOutputs. attach must come first, and no send may
// follow release, because sending dereferences socket_.
class OutputService final : public net::TypedNetService<OscOutputCommand>
{
  public:
    std::string_view name() const override { return kOutputService; }
    void attach(const net::NetServiceContext& context) override
    {
        socket_ = context.send_socket;
        // The flag is fetched once by service name and read again at each SendOsc, so later starts
        // and stops of the listener take effect without another lookup.
        listener_running_ = context.services->running(kListenerService);
    }
    asio::awaitable<void> on_command(OscOutputCommand command) override
    {
        // A null flag counts as not listening, so SendOsc is then dropped silently. SendOscTo and
        // SetOscTarget do not consult the flag.
        if (auto* c = std::get_if<SendOsc>(&command)) {
            // OSC output goes out only while the OSC input runs.
            const bool listening = listener_running_ && listener_running_->load();
            outputs_.send_osc(*c, listening, socket_);
        } else if (auto* c = std::get_if<SendOscTo>(&command)) {
            outputs_.send_osc_to(*c, socket_);
        } else if (auto* c = std::get_if<SetOscTarget>(&command)) {
            outputs_.set_osc_target(*c);
        }
        // Nothing above suspends: a send either finishes in sendto or is queued by send_now, so a
        // command is fully applied before the coroutine returns.
        co_return;
    }
    void release() override { socket_.reset(); }

  private:
    io::SharedUdpSocket socket_;
    net::SharedFlag listener_running_;
    OscOutputs outputs_;
};

// Keeps its own OscOutputs, so its settings, encoder buffer and queue count are separate from
// those of OutputService. Send order is thus kept within each service, not between them, and the
// listener's state does not gate this output.
class Ma3OutputService final : public net::TypedNetService<Ma3Command>
{
  public:
    std::string_view name() const override { return kMa3OutputService; }
    void attach(const net::NetServiceContext& context) override { socket_ = context.send_socket; }
    asio::awaitable<void> on_command(Ma3Command command) override
    {
        if (auto* c = std::get_if<SetMa3Command>(&command)) {
            outputs_.set_ma3_command(*c);
        } else if (auto* c = std::get_if<Ma3Bpm>(&command)) {
            outputs_.send_ma3_bpm(*c, socket_);
        } else if (auto* c = std::get_if<SetMa3Target>(&command)) {
            outputs_.set_ma3_target(*c);
        } else if (auto* c = std::get_if<SetMa3Address>(&command)) {
            outputs_.set_ma3_address(*c);
        } else if (auto* c = std::get_if<SetMa3Enabled>(&command)) {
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

net::ListenerTask<StartOscListener> osc_listener_task()
{
    // Start the run eagerly, when the slot asks for the task (before the replaced run can end).
    auto runs = std::make_shared<net::ListenerRuns>();
    // Copies of this function share one ListenerRuns through the captured pointer, so successive
    // starts wait for each other. A second call to osc_listener_task would begin an unrelated
    // chain.
    return [runs](StartOscListener c, net::ListenerArgs args) {
        return run_osc(std::move(c), std::move(args), runs->begin());
    };
}

std::shared_ptr<net::NetService> make_listener_service(net::ListenerTask<StartOscListener> task)
{
    net::ListenerTexts<StartOscListener> texts;
    texts.requested = [](const StartOscListener& c) {
        return fmt::format("Starting OSC Listener ({}:{} requested)", c.address, c.port);
    };
    texts.started = [](const StartOscListener& c) {
        log::logger()->info("Started OSC listener on {}:{}", c.address, c.port);
    };
    texts.what = "OSC Listener";
    // OutputService looks up the running flag under this same kListenerService name, so the two
    // must stay equal.
    return std::make_shared<net::ListenerService<StartOscListener, StopOscListener>>(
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
