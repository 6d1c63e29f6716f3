// The project service's restart step.
#include "project/project_service.hpp"

namespace qm::project {

// Hands the logging and matching settings to the track log and the project files, discarding
// pending entries before logging goes off.
void ProjectService::restart(const Settings& s, const services::RestartContext&)
{
    if (!s.track_logging_enabled) {
        track_log_->discard_pending();
    }
    track_log_->set_enabled(s.track_logging_enabled);
    project_->set_fuzzy_matching(s.fuzzy_matching, s.fuzzy_threshold);
}

} // namespace qm::project
