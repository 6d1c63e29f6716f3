// The program's updater.
#include "updater/updater.hpp"

#include <cstdio>
#include <utility>

#include "updater/helper_launch.hpp"
#include "updater/key.hpp"
#include "updater/state.hpp"

namespace qm::updater {

ProgramUpdater::ProgramUpdater(HelperRunner run_helper, const Environment& env,
                               std::shared_ptr<const HelperLauncher> launcher)
    : run_helper_(std::move(run_helper)), env_(env),
      launcher_(launcher ? std::move(launcher) : std::make_shared<const HelperLauncher>())
{
}

void ProgramUpdater::update_config(const std::function<void(UpdaterConfig&)>& change)
{
    std::lock_guard lock(mutex_);
    change(config_);
}

UpdaterConfig ProgramUpdater::config_copy() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

Result<std::string> ProgramUpdater::parse_update_public_key(std::string_view base64)
{
    auto key = updater::parse_update_public_key(base64);
    if (!key) {
        return make_error(key.error());
    }
    return key->raw();
}

std::optional<std::string> ProgramUpdater::read_updater_state(std::string_view app_name, std::string_view key)
{
    return updater::read_updater_state(env_, app_name, key);
}

void ProgramUpdater::check_for_updates(bool interactive)
{
    std::lock_guard lock(mutex_);
    launcher_->check_for_updates(config_, interactive);
}

int ProgramUpdater::run_updater_helper(const HelperRun& run)
{
    if (!run_helper_) {
        std::fputs("orvelcast: the updater helper is not part of this build\n", stderr);
        return 1;
    }
    return run_helper_(run);
}

void ProgramUpdater::reap_updater_helper()
{
    std::lock_guard lock(mutex_);
    HelperLauncher::reap_updater_helper(config_);
}

} // namespace qm::updater
