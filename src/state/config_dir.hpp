// The program's configuration directory, found through the environment and the password database.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qm {

inline constexpr const char* kAppFolderName = "QuillmarshViewerPro";

// What the lookup reads of the world; tests give their own.
struct ConfigEnvironment
{
    // The value of an environment variable, or none when unset.
    std::function<std::optional<std::string>(const char* name)> get_env;
    // The home directory of the real user's password database entry, or none.
    std::function<std::optional<std::string>()> password_home;
};

// The process environment and the password database. Thread-safe: yes.
ConfigEnvironment system_config_environment();

// "<config>/QuillmarshViewerPro", where <config> is $XDG_CONFIG_HOME when it is an absolute path,
// else the home directory ($HOME when set and not empty, else the password database's) joined with
// ".config"; none when no home can be found. Nothing is created. Thread-safe: yes.
std::optional<std::filesystem::path> app_config_dir(const ConfigEnvironment& environment);
std::optional<std::filesystem::path> app_config_dir();

} // namespace qm
