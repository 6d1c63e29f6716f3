// The project workbook (project.ods): metadata, setlist and cue list, with the setlist's matching.
#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::project {

// Thread-safe: yes.
class ProjectFiles
{
  public:
    virtual ~ProjectFiles() = default;
    // The project name of the "meta" sheet; empty when there is none. Never fails.
    virtual std::string load_project_metadata(const std::filesystem::path& workbook) = 0;
    // The setlist (timecodes read at `frame_rate`) and the cue list; missing sheets give empty lists.
    virtual void load_lists(const std::filesystem::path& workbook, double frame_rate) = 0;
    virtual void migrate_legacy_storage() = 0;
    // Every cue's id, for loading the stored cue scripts.
    virtual std::vector<std::uint32_t> cue_ids() = 0;
    virtual void set_fuzzy_matching(bool enabled, float threshold) = 0;
    virtual Result<void> save_setlist_sheet(const std::filesystem::path& workbook, double frame_rate) = 0;
    virtual Result<void> save_cuelist_sheet(const std::filesystem::path& workbook) = 0;
    virtual Result<void> save_project_metadata_sheet(const std::filesystem::path& workbook) = 0;
};

} // namespace qm::project
