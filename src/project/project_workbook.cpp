// The project files' loads and saves of the two lists.
#include "project/project_workbook.hpp"

#include "project/cue_sheet.hpp"
#include "project/project_transfer.hpp"
#include "project/setlist_sheet.hpp"
#include "sheets/workbook_reads.hpp"

#include <mutex>
#include <shared_mutex>

namespace qm::project {

// Moves the setlist, the cue list and the metadata between a workbook file and the shared objects
// in memory. Loads read the file first and then swap the result in under the list's lock. The
// single-list saves hold their lock for the whole write, while the joint save holds it just long
// enough to build that list's step. The metadata has no lock here: the load hands out the same
// object it keeps, so a later save writes whatever its holders have changed in it since.
std::shared_ptr<ProjectMetadata> ProjectWorkbook::load_project_metadata(const std::filesystem::path& workbook)
{
    metadata_ = project::load_project_metadata(workbook);
    return metadata_;
}

void ProjectWorkbook::load_lists(const std::filesystem::path& workbook, double frame_rate)
{
    // Read before the lock is taken, so a slow disk keeps nobody waiting for the setlist. A
    // workbook without a readable setlist sheet leaves the setlist empty.
    Setlist setlist = load_setlist_sheet(workbook, frame_rate);
    {
        std::lock_guard lock(setlist_->mutex);
        setlist_->manager.replace_entries(std::move(setlist.titles()), std::move(setlist.offsets()));
    }
    // The setlist's lock is already released here, so the two locks are not held together. The cue
    // list object is replaced whole, whereas the setlist keeps its matching settings.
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

ProjectSheetsSaved ProjectWorkbook::save_project_sheets(const std::filesystem::path& workbook,
                                                        double frame_rate)
{
    // Each sheet is made under its list's lock; the file is written with no lock held.
    std::vector<sheets::WorkbookStep> steps;
    {
        std::lock_guard lock(setlist_->mutex);
        steps.push_back(setlist_save_step(setlist_->manager, frame_rate));
    }
    {
        std::shared_lock lock(cues_->mutex);
        steps.push_back(cuelist_save_step(cues_->manager));
    }
    if (metadata_) {
        steps.push_back(metadata_save_step(*metadata_));
    }
    // The outcomes are read by the order of the pushes above: 0 the setlist, 1 the cue list, 2 the
    // metadata. A step added before these shifts the indexes below.
    const auto outcomes = sheets::update_workbook_file(workbook, steps);
    ProjectSheetsSaved saved;
    saved.setlist = setlist_save_result(workbook, outcomes[0]);
    if (!outcomes[1]) {
        saved.cuelist = make_error(outcomes[1].error());
    }
    // Index 2 exists just when the same test pushed a step. A metadata failure is passed to the
    // log and does not show in the returned result.
    if (metadata_) {
        log_metadata_save_result(workbook, outcomes[2]);
    }
    return saved;
}

std::shared_ptr<void> ProjectWorkbook::share_reads(const std::filesystem::path& workbook)
{
    return sheets::share_workbook_reads(workbook);
}

} // namespace qm::project
