// The project's feature.
#include "project/project_feature.hpp"

#include "project/project_service.hpp"

#include <fmt/format.h>

#include <optional>

namespace qm::project {

namespace {

// A failed save names the file it could not write.
Result<void> naming(const std::filesystem::path& file, Result<void> result)
{
    if (!result) {
        return make_error(fmt::format("{}: {}", file.string(), result.error()));
    }
    return result;
}

class ProjectFeature final : public services::Feature
{
  public:
    ProjectFeature(std::shared_ptr<TrackLog> track_log, std::shared_ptr<ProjectFiles> project)
        : track_log_(std::move(track_log)), project_(std::move(project))
    {
    }
    std::string_view name() const override { return "project"; }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<ProjectService>(track_log_, project_));
    }
    void add_shutdown_saves(const services::FeatureContext& context,
                            std::vector<services::ShutdownSave>& saves) const override
    {
        const auto file = context.paths.project_ods;
        saves.push_back({"write the track log", [log = track_log_] { return log->flush_to_file(); }});
        // The three sheets go into the workbook in one update, made by the first of their saves; the
        // other two report their part of it (or save on their own if that one did not run).
        auto joint = std::make_shared<std::optional<ProjectSheetsSaved>>();
        saves.push_back({"save the setlist", [project = project_, live = context.live, file, joint] {
                             *joint = project->save_project_sheets(file, live->configuration().frame_rate);
                             return naming(file, (*joint)->setlist);
                         }});
        saves.push_back({"save the cue list", [project = project_, file, joint] {
                             return naming(file,
                                           *joint ? (*joint)->cuelist : project->save_cuelist_sheet(file));
                         }});
        saves.push_back({"save the project metadata", [project = project_, file, joint] {
                             return naming(file, *joint ? (*joint)->metadata
                                                        : project->save_project_metadata_sheet(file));
                         }});
    }

  private:
    std::shared_ptr<TrackLog> track_log_;
    std::shared_ptr<ProjectFiles> project_;
};

} // namespace

std::shared_ptr<const services::Feature> make_project_feature(std::shared_ptr<TrackLog> track_log,
                                                              std::shared_ptr<ProjectFiles> project)
{
    return std::make_shared<ProjectFeature>(std::move(track_log), std::move(project));
}

} // namespace qm::project
