// The project as a feature: its lists and the track log, their restart and their saves at shutdown.
#pragma once

#include "project/project_files.hpp"
#include "project/track_log.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::project {

// Services: the track log's switch (ProjectService). Shutdown saves, in order: the track log, the
// setlist (at the live frame rate), the cue list and the project's metadata, the three sheets written
// into project.ods in one update (ProjectFiles::save_project_sheets).
std::shared_ptr<const services::Feature> make_project_feature(std::shared_ptr<TrackLog> track_log,
                                                              std::shared_ptr<ProjectFiles> project);

} // namespace qm::project
