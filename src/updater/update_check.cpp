// Helper mode, the start-up update check and reaping the helper at shutdown.
#include "updater/update_check.hpp"
#include "util/text.hpp"

#include <charconv>

#include "logging/build_info.hpp"
#include "logging/log.hpp"
#include "updater/state.hpp"

namespace qm::updater {

namespace {

template <typename T> std::optional<T> parse_decimal(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> env_path(const Environment& env, const char* name)
{
    auto value = read_env_utf8(env, name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text)
{
    return parse_decimal<std::uint32_t>(text);
}
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text)
{
    return parse_decimal<std::uint64_t>(text);
}

std::optional<HelperRun> parse_helper_environment(const Environment& env, std::string_view builtin_public_key)
{
    const auto mode = read_env_utf8(env, "ORVELCAST_HELPER");
    if (!mode) {
        return std::nullopt;
    }
    HelperRun run;
    run.config.appcast_url = read_env_string(env, "ORVELCAST_APPCAST_URL");
    run.config.env_public_key = read_env_string(env, "ORVELCAST_PUBLIC_KEY");
    run.config.builtin_public_key = std::string(trim_ascii_space(builtin_public_key));
    run.config.app_name = read_env_string(env, "ORVELCAST_APP_NAME");
    run.config.app_version = read_env_string(env, "ORVELCAST_APP_VERSION");
    run.config.install_path = env_path(env, "ORVELCAST_INSTALL_PATH");
    run.config.icon = env_path(env, "ORVELCAST_ICON");
    run.interactive = *mode == "interactive";
    run.host_pid = parse_decimal_u32(read_env_string(env, "ORVELCAST_HOST_PID")).value_or(0);
    run.can_relaunch = read_env_string(env, "ORVELCAST_CAN_RELAUNCH") == "1";
    return run;
}

std::optional<int> run_updater_helper_mode(const Environment& env, Updater& updater,
                                           std::string_view builtin_public_key)
{
    auto run = parse_helper_environment(env, builtin_public_key);
    if (!run) {
        return std::nullopt;
    }
    return updater.run_updater_helper(*run);
}

bool update_check_due(const std::optional<std::string>& last_check, std::chrono::system_clock::time_point now,
                      std::chrono::seconds interval)
{
    if (!last_check) {
        return true;
    }
    const auto stamp = parse_decimal_u64(*last_check);
    if (!stamp) {
        return true;
    }
    const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    std::uint64_t elapsed = 0;
    if (now_seconds > 0 && static_cast<std::uint64_t>(now_seconds) > *stamp) {
        elapsed = static_cast<std::uint64_t>(now_seconds) - *stamp;
    }
    return elapsed >= static_cast<std::uint64_t>(interval.count());
}

bool check_automatically(Updater& updater, std::chrono::system_clock::time_point now)
{
    bool automatic = false;
    std::chrono::seconds interval{};
    std::string app_name;
    updater.update_config([&](UpdaterConfig& config) {
        automatic = config.automatic_checks;
        interval = config.automatic_check_interval;
        app_name = config.app_name;
    });
    if (!automatic || !update_check_due(updater.read_updater_state(app_name, "last_check"), now, interval)) {
        return false;
    }
    updater.check_for_updates(false);
    return true;
}

UpdateCheckState start_update_check(const UpdateCheckInputs& inputs)
{
    UpdateCheckState state;
    auto& updater = inputs.updater;
    updater.update_config([&](UpdaterConfig& config) { config.appcast_url = inputs.appcast_url; });

    const auto key = std::string(trim_ascii_space(inputs.public_key));
    if (auto parsed = updater.parse_update_public_key(key); !parsed) {
        inputs.err << "orvelcast: " << parsed.error() << '\n';
    } else {
        updater.update_config([&](UpdaterConfig& config) { config.public_key = key; });
    }

    const auto updates = log::target_logger(kUpdateLogTarget);
    if (!inputs.env.get("APPIMAGE")) {
        updates->info("Updates off: not running as an AppImage");
        return state;
    }

    updater.update_config([&](UpdaterConfig& config) {
        config.app_name = std::string(kAppName);
        config.app_version = std::string(kProgramVersion);
        config.log_hook = [](log::Level level, std::string_view message) {
            log::target_logger(kUpdateLogTarget)->log(log::to_spdlog(level), "{}", message);
        };
        if (inputs.relaunch) {
            config.relaunch_handler = std::make_shared<const RelaunchHandler>(inputs.relaunch);
        }
        config.automatic_checks = true;
    });
    state.check_started = check_automatically(updater, inputs.clock.now());
    state.updater_in_use = true;
    updates->info("Updates on: Orvelcast, version {}", kProgramVersion);
    return state;
}

void reap_updater_helper_if_used(const UpdateCheckState& state, Updater& updater)
{
    if (state.updater_in_use) {
        updater.reap_updater_helper();
    }
}

} // namespace qm::updater
