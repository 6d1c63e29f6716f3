// The service contract: each subsystem reads its own slice of the settings, says what a change restarts,
// and is started, restarted and stopped in the order it was registered.
#pragma once

#include "feed/live/live_view.hpp"
#include "messages/command_sender.hpp"
#include "messages/net_command.hpp"
#include "messages/service_command.hpp"
#include "net/manager/net_service.hpp"
#include "state/settings.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::services {

// The files a subsystem may read or write: in the configuration folder, or in the working directory
// when there is none.
struct FeaturePaths
{
    std::optional<std::filesystem::path> config_dir; // none: files live in the working directory
    std::filesystem::path project_ods;
    std::filesystem::path track_log;                   // track_log.jsonl
    std::optional<std::filesystem::path> midi_mapping; // none without a configuration folder
};

// What a service is given once at start-up, before the first restart.
struct StartContext
{
    std::shared_ptr<NetCommandSender> network; // null: nothing is posted
    FeaturePaths paths;
    const Settings* settings = nullptr; // the record start-up read; null: nothing to start from
    // Start-up's progress, for tests that check the order; empty in the program.
    std::function<void(std::string_view step)> on_step;
    std::shared_ptr<MediatorSender> mediator; // where control inputs post; null: nowhere
    // The live state the processing thread publishes; null: none (a service keeps its own).
    std::shared_ptr<const feed::LiveView> live;
    // The controller's queue into the UI thread; null: nothing is posted.
    std::shared_ptr<AppCommandSender> app_commands;

    void note(std::string_view step) const
    {
        if (on_step) {
            on_step(step);
        }
    }
};

// What a restart step drives: the network manager's queue, the network services (whose running flags
// say what runs there) and the live configuration the processing thread reads.
class RestartContext
{
  public:
    // `live_configuration`: where the live configuration goes (none: nowhere).
    RestartContext(std::shared_ptr<NetCommandSender> network, const net::NetServiceList& network_services,
                   feed::LiveConfigurationSink live_configuration)
        : network_(std::move(network)), network_services_(network_services),
          live_configuration_(std::move(live_configuration))
    {
    }

    // A network service's own command, to the service registered under that name. A refused command
    // means the network thread has ended: nothing to do but go on.
    template <typename Command>
    void post_to(std::string_view service, Command command,
                 CommandAdmission<Command> admission = &essential_admission<Command>) const
    {
        if (network_) {
            (void)post_to_service(*network_, service, std::move(command), admission);
        }
    }
    // Whether the network service of that name runs; one not registered reads as not running.
    bool is_running(std::string_view network_service) const;
    const std::shared_ptr<NetCommandSender>& network() const { return network_; }
    // Hands the configuration to the live state's writer: the processing thread, or start-up before that
    // thread runs.
    void apply_live_configuration(const feed::LiveConfiguration& configuration) const;

  private:
    std::shared_ptr<NetCommandSender> network_;
    const net::NetServiceList& network_services_;
    feed::LiveConfigurationSink live_configuration_;
};

// One subsystem's part in start-up, restart and shutdown. Thread-safe: no (start-up, the UI thread
// on Apply, shutdown).
class Service
{
  public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    virtual void start(const StartContext& context) { (void)context; }
    // Brings the service in line with its slice of the settings: stops what a change restarts, starts
    // it again, reconfigures the rest. Never waits for the service.
    virtual void restart(const Settings& settings, const RestartContext& context) = 0;
    virtual void stop() {}
};

// The registered services; registration order is the restart order, shutdown goes in reverse.
class ServiceList
{
  public:
    void add(std::shared_ptr<Service> service) { services_.push_back(std::move(service)); }
    void add_all(const ServiceList& other);
    const std::vector<std::shared_ptr<Service>>& services() const { return services_; }

    void start_all(const StartContext& context) const;
    void restart_all(const Settings& settings, const RestartContext& context) const;
    // In reverse order; `before_each`, when set, is told the name of each service about to stop.
    void stop_all(const std::function<void(std::string_view name)>& before_each = {}) const;

  private:
    std::vector<std::shared_ptr<Service>> services_;
};

} // namespace qm::services
