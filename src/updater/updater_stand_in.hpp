// The updater's stand-in: holds the configuration, checks keys and reads the remembered values, starts no
// helper.
#pragma once

#include <mutex>

#include "logging/environment.hpp"
#include "updater/updater.hpp"

namespace qm::updater {

// Stands in for the updater until it is built: holds the configuration, checks keys and reads the state
// folder found through `env`, starts no helper.
class UpdaterStandIn final : public Updater
{
  public:
    explicit UpdaterStandIn(const Environment& env = process_environment()) : env_(env) {}

    void update_config(const std::function<void(UpdaterConfig&)>& change) override;
    Result<std::string> parse_update_public_key(std::string_view base64) override;
    std::optional<std::string> read_updater_state(std::string_view app_name, std::string_view key) override;
    void check_for_updates(bool interactive) override;
    int run_updater_helper(const HelperRun& run) override;
    void reap_updater_helper() override;

    UpdaterConfig config_copy() const;

  private:
    const Environment& env_;
    mutable std::mutex mutex_;
    UpdaterConfig config_;
};

} // namespace qm::updater
