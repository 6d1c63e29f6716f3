// The project files over project.ods: the setlist, cue list and metadata sheets and the legacy files.
#pragma once

#include "project/cue_list.hpp"
#include "project/project_files.hpp"
#include "project/setlist.hpp"

#include <memory>

namespace qm::project {

// Loads into and saves from the program's one cue list and setlist, each under its own lock.
class ProjectWorkbook final : public ProjectFiles
{
  public:
    ProjectWorkbook(std::shared_ptr<SharedCueList> cues, std::shared_ptr<SharedSetlist> setlist)
        : cues_(std::move(cues)), setlist_(std::move(setlist))
    {
    }
    std::shared_ptr<ProjectMetadata> load_project_metadata(const std::filesystem::path& workbook) override;
    void load_lists(const std::filesystem::path& workbook, double frame_rate) override;
    void migrate_legacy_storage(const std::optional<std::filesystem::path>& config_dir) override;
    std::vector<std::uint32_t> cue_ids() override;
    void set_fuzzy_matching(bool enabled, float threshold) override;
    Result<void> save_setlist_sheet(const std::filesystem::path& workbook, double frame_rate) override;
    Result<void> save_cuelist_sheet(const std::filesystem::path& workbook) override;
    Result<void> save_project_metadata_sheet(const std::filesystem::path& workbook) override;
    // One read and one write of the workbook for the three sheets.
    ProjectSheetsSaved save_project_sheets(const std::filesystem::path& workbook, double frame_rate) override;
    std::shared_ptr<void> share_reads(const std::filesystem::path& workbook) override;

  private:
    std::shared_ptr<SharedCueList> cues_;
    std::shared_ptr<SharedSetlist> setlist_;
    std::shared_ptr<ProjectMetadata> metadata_; // none until loaded: nothing to save
};

} // namespace qm::project
