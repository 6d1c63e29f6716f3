// The shared project name.
#include "feed/live/output_sinks.hpp"

namespace qm::feed {

std::string SharedProjectName::get() const
{
    std::shared_lock lock(mutex_);
    return name_;
}

void SharedProjectName::set(std::string name)
{
    std::unique_lock lock(mutex_);
    name_ = std::move(name);
}

} // namespace qm::feed
