// Paths inside the configuration folder and the folders made at start-up.
#include "app/config_paths.hpp"

#include <system_error>

#include "util/paths.hpp"

namespace qm::app {

namespace {

// Works out where the program's files lie and makes the folders for them. compute_config_paths
// looks the configuration folder up once and derives the other paths from that result, mostly
// through join_or_bare; the folder functions then work on the finished ConfigPaths without another
// lookup.
std::filesystem::path join_or_bare(const std::optional<std::filesystem::path>& folder, const char* name)
{
    return folder ? *folder / name : std::filesystem::path(name);
}

} // namespace

std::filesystem::path join_settings_json_path(const std::optional<std::filesystem::path>& folder)
{
    return join_or_bare(folder, "settings.json");
}

std::filesystem::path join_project_ods_path(const std::optional<std::filesystem::path>& folder)
{
    return join_or_bare(folder, "project.ods");
}

std::filesystem::path join_state_json_path(const std::optional<std::filesystem::path>& folder)
{
    return join_or_bare(folder, "state.json");
}

std::filesystem::path build_project_ods_path(const ConfigEnvironment& environment)
{
    return join_project_ods_path(app_config_dir(environment));
}

ConfigPaths compute_config_paths(const ConfigEnvironment& environment)
{
    ConfigPaths paths;
    paths.config_dir = app_config_dir(environment);
    paths.settings_json = join_settings_json_path(paths.config_dir);
    paths.project_ods = join_project_ods_path(paths.config_dir);
    paths.state_json = join_state_json_path(paths.config_dir);
    paths.track_log = join_or_bare(paths.config_dir, "track_log.jsonl");
    paths.midi_mapping = build_midi_mapping_path(paths.config_dir);
    paths.logs_dir = join_or_bare(paths.config_dir, "logs");
    // Built on logs_dir, so it must come after the line that sets it. Without a configuration
    // folder it is the relative "logs/panic.log".
    paths.panic_log = paths.logs_dir / "panic.log";
    return paths;
}

std::vector<std::filesystem::path> saving_folders(const ConfigPaths& paths)
{
    // Must come before the dereferences below, which need a folder to be present.
    if (!paths.config_dir) {
        return {};
    }
    return {*paths.config_dir, *paths.config_dir / "cache", *paths.config_dir / "scripts",
            *paths.config_dir / "backups"};
}

void create_config_folders(const ConfigPaths& paths)
{
    // Passing an error code keeps create_directories from throwing on a file system error, so one
    // folder that fails does not stop the rest.
    std::error_code ignored;
    for (const auto& folder : saving_folders(paths)) {
        std::filesystem::create_directories(folder, ignored);
    }
    // Made apart from saving_folders, whose list is empty without a configuration folder, while
    // logs are wanted in that case too.
    std::filesystem::create_directories(paths.logs_dir, ignored);
}

} // namespace qm::app
