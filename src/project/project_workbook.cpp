// The project files' loads and saves of the two lists.
#include "project/project_workbook.hpp"

#include "project/cue_sheet.hpp"
#include "project/project_transfer.hpp"
#include "project/setlist_sheet.hpp"

#include <mutex>
#include <shared_mutex>

namespace qm::project {

std::shared_ptr<ProjectMetadata> ProjectWorkbook::load_project_metadata(const std::filesystem::path& workbook)
{
    metadata_ = project::load_project_metadata(workbook);
    return metadata_;
}

void ProjectWorkbook::load_lists(const std::filesystem::path& workbook, double frame_rate)
{
    Setlist setlist = load_setlist_sheet(workbook, frame_rate);
    {
        std::lock_guard lock(setlist_->mutex);
        setlist_->manager.replace_entries(std::move(setlist.titles()), std::move(setlist.offsets()));
    }
    CueList cues = load_cuelist_sheet(workbook);
    std::unique_lock lock(cues_->mutex);
    cues_->manager = std::move(cues);
}

void ProjectWorkbook::migrate_legacy_storage(const std::optional<std::filesystem::path>& config_dir)
{
    project::migrate_legacy_storage(config_dir, *cues_, *setlist_);
}

std::vector<std::uint32_t> ProjectWorkbook::cue_ids()
{
    std::shared_lock lock(cues_->mutex);
    return cues_->manager.cue_ids();
}

void ProjectWorkbook::set_fuzzy_matching(bool enabled, float threshold)
{
    std::lock_guard lock(setlist_->mutex);
    setlist_->manager.fuzzy_matching = enabled;
    setlist_->manager.fuzzy_threshold = threshold;
}

Result<void> ProjectWorkbook::save_setlist_sheet(const std::filesystem::path& workbook, double frame_rate)
{
    std::lock_guard lock(setlist_->mutex);
    return project::save_setlist_sheet(setlist_->manager, workbook, frame_rate);
}

Result<void> ProjectWorkbook::save_cuelist_sheet(const std::filesystem::path& workbook)
{
    std::shared_lock lock(cues_->mutex);
    return project::save_cuelist_sheet(cues_->manager, workbook);
}

// Nothing loaded, nothing to write: an empty "meta" sheet would lose a real one.
Result<void> ProjectWorkbook::save_project_metadata_sheet(const std::filesystem::path& workbook)
{
    if (metadata_) {
        project::save_project_metadata_sheet(*metadata_, workbook);
    }
    return {};
}

} // namespace qm::project
