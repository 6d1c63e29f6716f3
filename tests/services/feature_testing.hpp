// What the features' tests share: a network service that is only a name and a running flag, rigs that
// restart a feature's services over a recording sender, and readers of what they posted.
#pragma once

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/manager/net_service.hpp"
#include "services/feature.hpp"
#include "services/service.hpp"

#include <gtest/gtest.h>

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
        list.restart_all(settings, services::RestartContext(network, network_services, {}));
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
};

// A feature with its own network services (whose running flags the test sets), its services restarted
// on one settings record, what they post recorded.
struct OwnServicesRig
{
    explicit OwnServicesRig(std::shared_ptr<const services::Feature> f) : feature(std::move(f))
    {
        feature->add_net_services({}, network);
        feature->add_services(services);
    }
    void restart(const Settings& settings)
    {
        services.restart_all(settings, services::RestartContext(sender, network, {}));
    }

    std::shared_ptr<const services::Feature> feature;
    std::shared_ptr<testing::RecordingNetSender> sender = std::make_shared<testing::RecordingNetSender>();
    net::NetServiceList network;
    services::ServiceList services;
};

// One posted command read back: where it went, how it waits, what it says.
template <typename Command> struct ServicePost
{
    std::string service;
    QueueAdmission admission = QueueAdmission::essential;
    Command command;
    bool operator==(const ServicePost&) const = default;
};

// Every post, read as a command of type `Command`; a post of another kind fails the test.
template <typename Command>
std::vector<ServicePost<Command>> service_posts(const std::vector<NetCommand>& posted)
{
    std::vector<ServicePost<Command>> out;
    for (const auto& command : posted) {
        const auto* to = std::get_if<net_command::ToService>(&command);
        const auto* typed = service_command<Command>(command);
        EXPECT_NE(typed, nullptr) << "a post that is not of the service's own command type";
        if (to != nullptr && typed != nullptr) {
            out.push_back({to->service, to->admission, *typed});
        }
    }
    return out;
}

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
