// The network services with the real show-control inputs and outputs: OSC and Art-Net.
#pragma once

#include "io/interfaces.hpp"
#include "net/manager/services.hpp"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>

namespace qm::net {

// The runs of one listener slot. A start that replaces a running listener does not wait for it:
// the replaced run ends by itself afterwards. So a run clears the slot's shared running flag only
// while it is still the current run (else it would turn off the flag of the run that replaced it),
// and a run binds only once the run it replaced has ended and released its port.
// Thread-safe: no; used on the network thread.
class ListenerRuns
{
    struct RunState
    {
        bool ended = false;
        std::shared_ptr<boost::asio::steady_timer> waiter; // the replacing run, while it waits
    };

  public:
    class Run
    {
      public:
        bool is_current() const { return *current_ == id_; }
        // Completes once the run this one replaced (if any) has ended.
        boost::asio::awaitable<void> previous_ended();
        // Marks this run ended and wakes the run waiting for it.
        void end();

      private:
        friend class ListenerRuns;
        Run(std::shared_ptr<std::uint64_t> current, std::uint64_t id, std::shared_ptr<RunState> previous,
            std::shared_ptr<RunState> own)
            : current_(std::move(current)), id_(id), previous_(std::move(previous)), own_(std::move(own))
        {
        }
        std::shared_ptr<std::uint64_t> current_;
        std::uint64_t id_;
        std::shared_ptr<RunState> previous_;
        std::shared_ptr<RunState> own_;
    };

    // A new run; every earlier run stops being current.
    Run begin();

  private:
    std::shared_ptr<std::uint64_t> current_ = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<RunState> last_;
};

// DefaultNetServices with the OSC and Art-Net control listeners and the OSC, grandMA3 and Art-Net
// outputs. Thread-safe: no; called on the network thread.
class ShowControlServices : public DefaultNetServices
{
  public:
    explicit ShowControlServices(World world);

    // Start the run eagerly, when the manager asks for the task (before the replaced run can end).
    boost::asio::awaitable<void> osc_listener(net_command::StartOscListener command,
                                              ControlListenerArgs args) override;
    boost::asio::awaitable<void> artnet_listener(net_command::StartArtnetListener command,
                                                 ControlListenerArgs args) override;
    std::unique_ptr<ShowControlOutputs> outputs(OutputContext context) override;

  private:
    std::shared_ptr<const io::InterfaceSource> interfaces_;
    ListenerRuns osc_runs_;
    ListenerRuns artnet_runs_;
};

// What start-up hands to NetworkThreadConfig::make_services.
std::shared_ptr<NetServiceFactory> make_show_control_services(DefaultNetServices::World world);

} // namespace qm::net
