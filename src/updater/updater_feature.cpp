// The updater's feature.
#include "updater/updater_feature.hpp"

#include "logging/clock.hpp"
#include "updater/update_check.hpp"

#include <ostream>
#include <utility>

namespace qm::updater {

namespace {

// The program's environment and standard error as before start-up had them (both outlive the program's
// features), and what the update check found, which the reap reads.
struct UpdateRun
{
    const Environment* env = nullptr;
    std::ostream* err = nullptr;
    UpdateCheckState state;
};

class UpdateCheckService final : public services::Service
{
  public:
    UpdateCheckService(std::shared_ptr<Updater> updater, std::shared_ptr<UpdateRun> run)
        : updater_(std::move(updater)), run_(std::move(run))
    {
    }
    std::string_view name() const override { return "updater"; }
    void start(const services::StartContext&) override
    {
        // A list whose hook before start-up did not run has no environment to check.
        if (run_->env != nullptr) {
            run_->state = start_update_check({*run_->env, system_wall_clock(), *updater_, *run_->err});
        }
    }
    // The updater reads no settings.
    void restart(const Settings&, const services::RestartContext&) override {}

  private:
    std::shared_ptr<Updater> updater_;
    std::shared_ptr<UpdateRun> run_;
};

class UpdaterFeature final : public services::Feature
{
  public:
    explicit UpdaterFeature(std::shared_ptr<Updater> updater) : updater_(std::move(updater)) {}
    std::string_view name() const override { return "updater"; }
    std::optional<int> before_start(const services::BeforeStartContext& context) const override
    {
        if (auto status = run_updater_helper_mode(context.env, *updater_)) {
            return status;
        }
        run_->env = &context.env;
        run_->err = &context.err;
        return std::nullopt;
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<UpdateCheckService>(updater_, run_));
    }
    void add_releases(std::vector<services::ReleaseStep>& steps) const override
    {
        steps.push_back({"reaping the updater helper", [updater = updater_, run = run_] {
                             reap_updater_helper_if_used(run->state, *updater);
                         }});
    }

  private:
    std::shared_ptr<Updater> updater_;
    std::shared_ptr<UpdateRun> run_ = std::make_shared<UpdateRun>();
};

} // namespace

std::shared_ptr<const services::Feature> make_updater_feature(std::shared_ptr<Updater> updater)
{
    return std::make_shared<UpdaterFeature>(std::move(updater));
}

} // namespace qm::updater
