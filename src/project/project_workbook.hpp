// The project files until the workbook codec lands: reads nothing, writes nothing, shares the cue list.
#pragma once

#include "project/cue_list.hpp"
#include "project/project_files.hpp"

#include <memory>

namespace qm::project {

class ProjectFilesStandIn final : public ProjectFiles
{
  public:
    explicit ProjectFilesStandIn(std::shared_ptr<SharedCueList> cues) : cues_(std::move(cues)) {}
    std::string load_project_metadata(const std::filesystem::path& workbook) override;
    void load_lists(const std::filesystem::path& workbook, double frame_rate) override;
    void migrate_legacy_storage() override;
    std::vector<std::uint32_t> cue_ids() override;
    void set_fuzzy_matching(bool enabled, float threshold) override;
    Result<void> save_setlist_sheet(const std::filesystem::path& workbook, double frame_rate) override;
    Result<void> save_cuelist_sheet(const std::filesystem::path& workbook) override;
    Result<void> save_project_metadata_sheet(const std::filesystem::path& workbook) override;

  private:
    std::shared_ptr<SharedCueList> cues_;
};

} // namespace qm::project
