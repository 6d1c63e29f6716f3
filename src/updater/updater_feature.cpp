// The updater's feature.
#include "updater/updater_feature.hpp"

#include "logging/clock.hpp"
#include "services/ui_side.hpp"
#include "services/update_checks.hpp"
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
    UpdateCheckService(std::shared_ptr<Updater> updater, std::shared_ptr<UpdateRun> run,
                       RelaunchHandler relaunch, BuiltInUpdateValues values)
        : updater_(std::move(updater)), run_(std::move(run)), relaunch_(std::move(relaunch)),
          values_(std::move(values))
    {
    }
    std::string_view name() const override { return "updater"; }
    void start(const services::StartContext&) override
    {
        // A list whose hook before start-up did not run has no environment to check.
        if (run_->env != nullptr) {
            UpdateCheckInputs inputs{*run_->env,          system_wall_clock(), *updater_, *run_->err,
                                     values_.appcast_url, values_.public_key,  relaunch_};
            run_->state = start_update_check(inputs);
        }
    }
    // The updater reads no settings.
    void restart(const Settings&, const services::RestartContext&) override {}

  private:
    std::shared_ptr<Updater> updater_;
    std::shared_ptr<UpdateRun> run_;
    RelaunchHandler relaunch_;
    BuiltInUpdateValues values_;
};

class UpdaterFeature final : public services::Feature
{
  public:
    UpdaterFeature(std::shared_ptr<Updater> updater, RelaunchHandler relaunch, BuiltInUpdateValues values)
        : updater_(std::move(updater)), relaunch_(std::move(relaunch)), values_(std::move(values))
    {
    }
    std::string_view name() const override { return "updater"; }
    std::optional<int> before_start(const services::BeforeStartContext& context) const override
    {
        if (auto status = run_updater_helper_mode(context.env, *updater_, values_.public_key)) {
            return status;
        }
        run_->env = &context.env;
        run_->err = &context.err;
        return std::nullopt;
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<UpdateCheckService>(updater_, run_, relaunch_, values_));
    }
    // Updates are on for every AppImage start, also one that found the last check too recent to check.
    void start_ui(services::UiSideContext& context) const override
    {
        auto checks = std::make_shared<services::UpdateChecks>();
        checks->updates_on = [run = run_] { return run->state.updater_in_use; };
        checks->check_interactively = [updater = updater_] { updater->check_for_updates(true); };
        context.objects.provide<services::UpdateChecks>(std::move(checks));
    }
    void add_releases(std::vector<services::ReleaseStep>& steps) const override
    {
        steps.push_back({"reaping the updater helper", [updater = updater_, run = run_] {
                             reap_updater_helper_if_used(run->state, *updater);
                         }});
    }

  private:
    std::shared_ptr<Updater> updater_;
    RelaunchHandler relaunch_;
    BuiltInUpdateValues values_;
    std::shared_ptr<UpdateRun> run_ = std::make_shared<UpdateRun>();
};

} // namespace

std::shared_ptr<const services::Feature>
make_updater_feature(std::shared_ptr<Updater> updater, RelaunchHandler relaunch, BuiltInUpdateValues values)
{
    return std::make_shared<UpdaterFeature>(std::move(updater), std::move(relaunch), std::move(values));
}

} // namespace qm::updater
