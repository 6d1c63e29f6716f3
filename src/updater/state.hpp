// What the updater remembers between runs, one small text file per value in a folder per application
// (last_check, skipped_version), and the helper's environment reader. Reading never fails; a failed save
// prints one line and is otherwise ignored. No logging: the helper process uses these too.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "logging/environment.hpp"

namespace qm::updater {

// base/orvelcast/<app name with every character but ASCII letters, digits and '-' as '_'; "app" when
// empty>, where base is $XDG_CONFIG_HOME when set and not empty, else $HOME/.config; nothing without
// either. Thread-safe: yes.
std::optional<std::filesystem::path> updater_state_dir(const Environment& env, std::string_view app_name);

// The key's file, trimmed of Unicode white space; nothing when there is no state folder, the file is not
// a readable regular file of UTF-8 text, or the trimmed text is empty. Thread-safe: yes.
std::optional<std::string> read_updater_state(const Environment& env, std::string_view app_name,
                                              std::string_view key);

// Creates the state folder and replaces the key's file whole with `value` (atomically). Nothing when there
// is no state folder; on failure "orvelcast: couldn't save {key}: {error}" goes to `err`.
// Thread-safe: yes (for distinct keys).
void save_updater_state(const Environment& env, std::string_view app_name, std::string_view key,
                        std::string_view value, std::ostream& err);

// The variable's value; empty when it is unset or not valid UTF-8. Thread-safe: yes.
std::string read_env_string(const Environment& env, const std::string& name);

} // namespace qm::updater
