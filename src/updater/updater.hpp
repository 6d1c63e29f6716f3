// What start-up uses of the updater: its configuration record and operations, behind an interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "updater/text.hpp"
#include "util/result.hpp"

namespace qm::updater {

// Asks the host to quit so that an installed update can start; called on the helper's watcher thread.
using RelaunchHandler = std::function<void()>;

struct HelperChild; // helper_launch.hpp

// The process-wide updater configuration (the updater keeps it behind its mutex).
struct UpdaterConfig
{
    std::string appcast_url;
    std::optional<std::string> public_key; // base64 text; absent when the built-in key was rejected
    std::string app_name;
    std::string app_version;
    std::function<void(log::Level, std::string_view)>
        log_hook; // the updater's diagnostics into the program's log
    bool automatic_checks = false;
    std::chrono::seconds automatic_check_interval{86'400};
    // Shared with each watcher thread, so that replacing it leaves a running watcher its own.
    std::shared_ptr<const RelaunchHandler> relaunch_handler;
    // Set: the install target is `install_path` (none stays none); unset: $APPIMAGE when not empty.
    bool install_path_override = false;
    std::optional<std::string> install_path;
    // The helper's window icon; none or empty: the helper finds the AppImage's own.
    std::optional<std::string> icon_path;
    // The helper started last, until it is reaped.
    std::shared_ptr<HelperChild> helper_child;
};

// The helper run's parameters, read from the ORVELCAST_ variables.
struct HelperConfig
{
    std::string appcast_url;
    // The key the environment offered; downloads are verified with builtin_public_key, and an offered key
    // that differs is refused by the updater.
    std::string env_public_key;
    std::string builtin_public_key;
    std::string app_name;
    std::string app_version;
    std::optional<std::string> install_path;
    std::optional<std::string> icon;

    const std::string& verification_key() const { return builtin_public_key; }
    // Surrounding white space is no difference: the keys are compared trimmed.
    bool env_key_refused() const
    {
        return !env_public_key.empty() &&
               trim_unicode_space(env_public_key) != trim_unicode_space(builtin_public_key);
    }
};

struct HelperRun
{
    HelperConfig config;
    bool interactive = false;
    std::uint32_t host_pid = 0;
    bool can_relaunch = false;
};

// Thread-safe: yes (the configuration is shared with the updater's own threads).
class Updater
{
  public:
    virtual ~Updater() = default;
    // Runs `change` on the configuration under the updater's lock.
    virtual void update_config(const std::function<void(UpdaterConfig&)>& change) = 0;
    // The key's 32 bytes, or "the public key isn't valid base64: {}" / "the public key is {} bytes, not 32" /
    // "the public key isn't a valid Ed25519 key: {}".
    virtual Result<std::string> parse_update_public_key(std::string_view base64) = 0;
    virtual std::optional<std::string> read_updater_state(std::string_view app_name,
                                                          std::string_view key) = 0;
    // Starts this executable again as the helper; failures are the updater's own to handle.
    virtual void check_for_updates(bool interactive) = 0;
    // Runs the helper's flow to its end and returns the process exit status.
    virtual int run_updater_helper(const HelperRun& run) = 0;
    // Kills a started helper and waits for it; nothing when none was started.
    virtual void reap_updater_helper() = 0;
};

// Runs the helper's whole dialogue and returns the exit status; the Qt side (updater/ui/) provides it, so
// that this library stays without Qt.
using HelperRunner = std::function<int(const HelperRun& run)>;

class HelperLauncher; // helper_launch.hpp

// The program's updater: the configuration behind its lock, the key check, the remembered values of the
// state folder found through `env`, the helper run through `run_helper`, and the helper started, watched
// and reaped through `launcher` (null: with this process's executable, environment and standard error).
// `check_for_updates` and `reap_updater_helper` hold the lock for their whole run.
class ProgramUpdater final : public Updater
{
  public:
    explicit ProgramUpdater(HelperRunner run_helper, const Environment& env = process_environment(),
                            std::shared_ptr<const HelperLauncher> launcher = nullptr);

    void update_config(const std::function<void(UpdaterConfig&)>& change) override;
    Result<std::string> parse_update_public_key(std::string_view base64) override;
    std::optional<std::string> read_updater_state(std::string_view app_name, std::string_view key) override;
    void check_for_updates(bool interactive) override;
    // Without a runner: "orvelcast: the updater helper is not part of this build" and 1.
    int run_updater_helper(const HelperRun& run) override;
    void reap_updater_helper() override;

    UpdaterConfig config_copy() const;

  private:
    HelperRunner run_helper_;
    const Environment& env_;
    std::shared_ptr<const HelperLauncher> launcher_;
    mutable std::mutex mutex_;
    UpdaterConfig config_;
};

} // namespace qm::updater
