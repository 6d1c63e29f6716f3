// The configuration directory lookup.
#include "state/config_dir.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qm {

ConfigEnvironment system_config_environment()
{
    ConfigEnvironment environment;
    environment.get_env = [](const char* name) -> std::optional<std::string> {
        // The text is copied because the returned pointer may stop being valid when the
        // environment changes. A variable set to nothing yields an empty string, not none.
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    environment.password_home = []() -> std::optional<std::string> {
        // sysconf() returns -1 when the system names no size, hence the 16384.
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
        passwd entry{};
        passwd* found = nullptr;
        // getpwuid_r() also returns 0 when there is no entry for the user, leaving `found` null,
        // so both are checked. The strings of the entry lie in `buffer`, which is why the result
        // is copied out.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
            found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    };
    return environment;
}

std::optional<std::filesystem::path> app_config_dir(const ConfigEnvironment& environment)
{
    std::optional<std::filesystem::path> config;
    // An XDG_CONFIG_HOME of "conf" is relative and is passed over in favour of the home directory.
    if (auto xdg = environment.get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        config = std::filesystem::path(*xdg);
    } else {
        std::optional<std::string> home = environment.get_env("HOME");
        if (!home || home->empty()) {
            // password_home may be left unset, as calling an empty std::function throws; get_env
            // must be given.
            home = environment.password_home ? environment.password_home() : std::nullopt;
        }
        if (home && !home->empty()) {
            config = std::filesystem::path(*home) / ".config";
        }
    }
    if (!config) {
        return std::nullopt;
    }
    return *config / kAppFolderName;
}

std::optional<std::filesystem::path> app_config_dir()
{
    return app_config_dir(system_config_environment());
}

} // namespace qm
