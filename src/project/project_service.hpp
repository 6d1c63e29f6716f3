// The project files and the track log as a registered service: their slice of the settings.
#pragma once

#include <memory>

#include "project/project_files.hpp"
#include "project/track_log.hpp"
#include "services/service.hpp"

namespace qm::project {

// Restart: the track log (pending entries dropped when logging goes off) and the setlist's matching.
// Thread-safe: no.
class ProjectService final : public services::Service
{
  public:
    ProjectService(std::shared_ptr<TrackLog> track_log, std::shared_ptr<ProjectFiles> project)
        : track_log_(std::move(track_log)), project_(std::move(project))
    {
    }
    std::string_view name() const override { return "project"; }
    void restart(const Settings& settings, const services::RestartContext& context) override;

  private:
    std::shared_ptr<TrackLog> track_log_;
    std::shared_ptr<ProjectFiles> project_;
};

} // namespace qm::project
