// The project workbook (project.ods): metadata, setlist and cue list, the legacy files, and the
// setlist's matching.
#pragma once

#include "project/project_metadata.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::project {

// The outcomes of the setlist, cue list and metadata saves into one workbook.
struct ProjectSheetsSaved
{
    Result<void> setlist;
    Result<void> cuelist;
    Result<void> metadata;
};

// Thread-safe: yes.
class ProjectFiles
{
  public:
    virtual ~ProjectFiles() = default;
    // The record of the "meta" sheet's project name (empty when there is none), which the metadata
    // save writes back. Never fails.
    virtual std::shared_ptr<ProjectMetadata> load_project_metadata(const std::filesystem::path& workbook) = 0;
    // The setlist (timecodes read at `frame_rate`) and the cue list; missing sheets give empty lists.
    virtual void load_lists(const std::filesystem::path& workbook, double frame_rate) = 0;
    // The old separate files of the configuration directory into its project.ods, once (none: nothing).
    virtual void migrate_legacy_storage(const std::optional<std::filesystem::path>& config_dir) = 0;
    // Every cue's id, for loading the stored cue scripts.
    virtual std::vector<std::uint32_t> cue_ids() = 0;
    virtual void set_fuzzy_matching(bool enabled, float threshold) = 0;
    virtual Result<void> save_setlist_sheet(const std::filesystem::path& workbook, double frame_rate) = 0;
    virtual Result<void> save_cuelist_sheet(const std::filesystem::path& workbook) = 0;
    // The loaded record's "meta" sheet; a failure is logged here and not returned.
    virtual Result<void> save_project_metadata_sheet(const std::filesystem::path& workbook) = 0;
    // The three saves above, each with the outcome it has on its own; the workbook's form reads and
    // writes the file once for all three.
    virtual ProjectSheetsSaved save_project_sheets(const std::filesystem::path& workbook, double frame_rate)
    {
        ProjectSheetsSaved saved;
        saved.setlist = save_setlist_sheet(workbook, frame_rate);
        saved.cuelist = save_cuelist_sheet(workbook);
        saved.metadata = save_project_metadata_sheet(workbook);
        return saved;
    }
    // While the returned hold lives, the loads above (and the scripts sheet's reader) share one read of
    // the workbook as long as the file stays the same. None: each load reads it.
    virtual std::shared_ptr<void> share_reads(const std::filesystem::path& workbook)
    {
        (void)workbook;
        return nullptr;
    }
};

} // namespace qm::project
