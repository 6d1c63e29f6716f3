// What the features' tests share: a network service that is only a name and a running flag, and a
// restart context over a recording sender.
#pragma once

#include "messages/testing/recording_sender.hpp"
#include "net/manager/net_service.hpp"
#include "services/feature.hpp"
#include "services/service.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qm::test {

// A registered network service of that name whose running flag the test sets.
class FlagService final : public net::NetService
{
  public:
    explicit FlagService(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    net::SharedFlag running() const override { return running_; }
    void attach(const net::NetServiceContext&) override {}
    boost::asio::awaitable<void> handle(NetCommand) override { co_return; }
    void set_running(bool on) { running_->store(on); }

  private:
    std::string name_;
    net::SharedFlag running_ = std::make_shared<std::atomic<bool>>(false);
};

// A feature's services restarted on one settings record, what they post recorded.
struct FeatureRig
{
    explicit FeatureRig(std::string_view service_name)
        : flag(std::make_shared<FlagService>(std::string(service_name)))
    {
        network_services.add(flag);
    }

    std::vector<NetCommand> restart(const services::Feature& feature, const Settings& settings)
    {
        services::ServiceList list;
        feature.add_services(list);
        list.restart_all(settings, services::RestartContext(network, network_services, live));
        return network->take();
    }

    services::FeedListeners listeners(const services::Feature& feature)
    {
        services::FeatureContext context;
        context.network = network;
        context.network_services = &network_services;
        services::FeedListeners out;
        feature.add_feed_listeners(context, out);
        return out;
    }

    std::shared_ptr<testing::RecordingNetSender> network = std::make_shared<testing::RecordingNetSender>();
    std::shared_ptr<FlagService> flag;
    net::NetServiceList network_services;
    feed::LiveDeckState live;
};

// The service and admission of a posted ToService, then its command of type `Command`; null when it
// carries another.
template <typename Command> const Command* posted_to(const NetCommand& command, std::string_view service)
{
    const auto* to = std::get_if<net_command::ToService>(&command);
    if (to == nullptr || to->service != service) {
        return nullptr;
    }
    return service_command<Command>(command);
}

inline QueueAdmission admission_of(const NetCommand& command)
{
    return std::get<net_command::ToService>(command).admission;
}

} // namespace qm::test
