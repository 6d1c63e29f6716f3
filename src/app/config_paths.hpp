// The configuration folder's layout: the folders made at start-up and the paths of the files kept there.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "state/config_dir.hpp"

namespace qm::app {

// folder joined with the file's name, or the bare name (relative to the working directory) when there
// is no configuration folder. Thread-safe: yes.
std::filesystem::path join_settings_json_path(const std::optional<std::filesystem::path>& folder);
std::filesystem::path join_project_ods_path(const std::optional<std::filesystem::path>& folder);
std::filesystem::path join_state_json_path(const std::optional<std::filesystem::path>& folder);

// "<config>/QuillmarshViewerPro/project.ods", or "project.ods"; nothing is created. Thread-safe: yes.
std::filesystem::path build_project_ods_path(const ConfigEnvironment& environment);

// Every path start-up and shutdown compute from one lookup of the configuration folder.
struct ConfigPaths
{
    std::optional<std::filesystem::path> config_dir; // none: files live in the working directory
    std::filesystem::path settings_json;
    std::filesystem::path project_ods;
    std::filesystem::path state_json;
    std::filesystem::path track_log;                   // track_log.jsonl
    std::optional<std::filesystem::path> midi_mapping; // none without a configuration folder
    std::filesystem::path logs_dir;
    std::filesystem::path panic_log;
};

// Looks the configuration folder up afresh (shutdown does so for every save). Thread-safe: yes.
ConfigPaths compute_config_paths(const ConfigEnvironment& environment);

// Creates the program folder and its cache, scripts, backups and logs folders (only logs, in the
// working directory, when there is no configuration folder). Existing folders are fine; errors are
// left to the first use of the folder.
void create_config_folders(const ConfigPaths& paths);

// The folders the program saves files into: the configuration folder and its cache, scripts and backups
// folders; none without a configuration folder. Thread-safe: yes.
std::vector<std::filesystem::path> saving_folders(const ConfigPaths& paths);

} // namespace qm::app
