// The project files stand-in's (empty) behaviour.
#include "project/project_files_stand_in.hpp"

#include <shared_mutex>

namespace qm::project {

std::string ProjectFilesStandIn::load_project_metadata(const std::filesystem::path&)
{
    return {};
}
void ProjectFilesStandIn::load_lists(const std::filesystem::path&, double) {}
void ProjectFilesStandIn::migrate_legacy_storage() {}
std::vector<std::uint32_t> ProjectFilesStandIn::cue_ids()
{
    if (!cues_) {
        return {};
    }
    std::shared_lock lock(cues_->mutex);
    return cues_->manager.cue_ids();
}
void ProjectFilesStandIn::set_fuzzy_matching(bool, float) {}
// Nothing was loaded, so there is nothing to write: writing empty sheets would empty a real workbook.
Result<void> ProjectFilesStandIn::save_setlist_sheet(const std::filesystem::path&, double)
{
    return {};
}
Result<void> ProjectFilesStandIn::save_cuelist_sheet(const std::filesystem::path&)
{
    return {};
}
Result<void> ProjectFilesStandIn::save_project_metadata_sheet(const std::filesystem::path&)
{
    return {};
}

} // namespace qm::project
