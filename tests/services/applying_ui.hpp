// A UI whose event loop is where the user presses Apply: a changed setting, then the restart.
#pragma once

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "services/feature.hpp"

#include <functional>
#include <memory>
#include <utility>

namespace qm::services::test {

class ApplyingUi final : public app::Ui
{
  public:
    // `journal` (when given) records "apply" before the restart.
    ApplyingUi(std::function<void(Settings&)> change, std::shared_ptr<app::test::Journal> journal)
        : change_(std::move(change)), journal_(std::move(journal))
    {
    }
    Result<void> create_backend() override { return {}; }
    Result<void> create_windows(app::ProgramParts& parts, const Environment&) override
    {
        parts_ = &parts;
        return {};
    }
    void run_event_loop() override
    {
        {
            std::lock_guard lock(parts_->settings->mutex);
            change_(parts_->settings->record);
        }
        if (journal_) {
            journal_->add("apply");
        }
        parts_->apply_settings();
    }

  private:
    std::function<void(Settings&)> change_;
    std::shared_ptr<app::test::Journal> journal_;
    app::ProgramParts* parts_ = nullptr;
};

// A test's feature of one service and one network service (either may be null).
class TestFeature final : public Feature
{
  public:
    TestFeature(std::shared_ptr<Service> service, std::shared_ptr<net::NetService> net_service = nullptr)
        : service_(std::move(service)), net_service_(std::move(net_service))
    {
    }
    std::string_view name() const override { return "test"; }
    void add_net_services(const net::NetWorld&, net::NetServiceList& list) const override
    {
        if (net_service_) {
            list.add(net_service_);
        }
    }
    void add_services(ServiceList& list) const override
    {
        if (service_) {
            list.add(service_);
        }
    }

  private:
    std::shared_ptr<Service> service_;
    std::shared_ptr<net::NetService> net_service_;
};

} // namespace qm::services::test
