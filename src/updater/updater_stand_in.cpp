// The updater's stand-in: configuration, key check and the remembered values only.
#include "updater/updater_stand_in.hpp"

#include <cstdio>

#include "logging/log.hpp"
#include "updater/key.hpp"
#include "updater/state.hpp"

namespace qm::updater {

void UpdaterStandIn::update_config(const std::function<void(UpdaterConfig&)>& change)
{
    std::lock_guard lock(mutex_);
    change(config_);
}

UpdaterConfig UpdaterStandIn::config_copy() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

Result<std::string> UpdaterStandIn::parse_update_public_key(std::string_view base64)
{
    auto key = updater::parse_update_public_key(base64);
    if (!key) {
        return make_error(key.error());
    }
    return key->raw();
}

std::optional<std::string> UpdaterStandIn::read_updater_state(std::string_view app_name, std::string_view key)
{
    return updater::read_updater_state(env_, app_name, key);
}

void UpdaterStandIn::check_for_updates(bool)
{
    log::logger("sparkle::platform")->debug("The update check is not part of this build");
}

int UpdaterStandIn::run_updater_helper(const HelperRun&)
{
    std::fputs("orvelcast: the updater helper is not part of this build\n", stderr);
    return 1;
}

void UpdaterStandIn::reap_updater_helper() {}

} // namespace qm::updater
