// The shared project name and its change flag.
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

void SharedProjectName::publish(std::string name)
{
    set(std::move(name));
    changed_.store(true, std::memory_order_release);
}

} // namespace qm::feed
