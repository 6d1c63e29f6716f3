// The program's side of the updater: helper mode, the start-up update check and reaping the helper at
// shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "logging/clock.hpp"
#include "logging/environment.hpp"
#include "updater/updater.hpp"

namespace qm::updater {

inline constexpr std::string_view kAppName = "Quillmarsh Viewer Pro";
inline constexpr std::string_view kUpdateLogTarget = "QuillmarshViewer3::sparkle::platform";

// What an executable builds in, in a translation unit of its own (its main): the appcast URL, the update
// public key (base64 text, untrimmed) and the CA file the helper's HTTP agent trusts (none: the system's
// roots).
struct BuiltInUpdateValues
{
    std::string appcast_url;
    std::string public_key;
    std::optional<std::string> ca_file;
};

// Unsigned decimal: one optional leading "+", then digits only, within the type's range.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// The helper run's parameters when ORVELCAST_HELPER is set (to any valid UTF-8 text, also empty), else
// nothing.
std::optional<HelperRun> parse_helper_environment(const Environment& env,
                                                  std::string_view builtin_public_key);

// When the process is the updater's helper: runs it and returns the status the process must exit with at once
// (nothing else of start-up may run). Nothing when the process is not a helper.
std::optional<int> run_updater_helper_mode(const Environment& env, Updater& updater,
                                           std::string_view builtin_public_key);

// Whether a background check is due: true without a readable "last_check", or when at least `interval` has
// passed since it; a "last_check" in the future counts as no time passed.
bool update_check_due(const std::optional<std::string>& last_check, std::chrono::system_clock::time_point now,
                      std::chrono::seconds interval);

// With automatic checks on and a check due by the "last_check" read through `updater` (the rule of
// update_check_due, on the configured interval): asks `updater` for a background check. Returns whether
// it did.
bool check_automatically(Updater& updater, std::chrono::system_clock::time_point now);

struct UpdateCheckInputs
{
    const Environment& env;
    const WallClock& clock;
    Updater& updater;
    std::ostream& err; // the rejected-key line goes here, not to the log
    std::string appcast_url;
    std::string public_key;
    // Registered for an AppImage: how the host quits once the helper has installed an update.
    RelaunchHandler relaunch;
};

struct UpdateCheckState
{
    bool updater_in_use = false; // running as an AppImage: shutdown reaps the helper
    bool check_started = false;
};

// Start-up's step, once logging is installed (the updater feature's service start).
UpdateCheckState start_update_check(const UpdateCheckInputs& inputs);

// Shutdown's step: reaps the helper when the updater is in use.
void reap_updater_helper_if_used(const UpdateCheckState& state, Updater& updater);

} // namespace qm::updater
