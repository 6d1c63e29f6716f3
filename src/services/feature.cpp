// The feature list's loops over its features' hooks.
#include "services/feature.hpp"

namespace qm::services {

// Turns the ordered list of features into the combined lists the program works from. Each
// collecting method starts with an empty result and lets every feature append to it, so list order
// carries over and a feature that adds nothing leaves no gap. The before-start hook differs: it
// can end the loop early. Nothing is cached, so a second call runs the hooks again.
void FeatureList::add_all(const FeatureList& other)
{
    features_.insert(features_.end(), other.features_.begin(), other.features_.end());
}

net::NetServiceList FeatureList::net_services(const net::NetWorld& world) const
{
    net::NetServiceList list;
    for (const auto& feature : features_) {
        feature->add_net_services(world, list);
    }
    return list;
}

ServiceList FeatureList::services() const
{
    ServiceList list;
    for (const auto& feature : features_) {
        feature->add_services(list);
    }
    return list;
}

FeedListeners FeatureList::feed_listeners(const FeatureContext& context) const
{
    FeedListeners listeners;
    for (const auto& feature : features_) {
        feature->add_feed_listeners(context, listeners);
    }
    return listeners;
}

std::vector<ShutdownSave> FeatureList::shutdown_saves(const FeatureContext& context) const
{
    std::vector<ShutdownSave> saves;
    for (const auto& feature : features_) {
        feature->add_shutdown_saves(context, saves);
    }
    return saves;
}

std::optional<int> FeatureList::before_start(const BeforeStartContext& context) const
{
    for (const auto& feature : features_) {
        // Tests whether a status is present, not its value: a returned 0 also ends the loop and is
        // passed on.
        if (auto status = feature->before_start(context)) {
            return status;
        }
    }
    return std::nullopt;
}

void FeatureList::start_ui(UiSideContext& context) const
{
    for (const auto& feature : features_) {
        feature->start_ui(context);
    }
}

std::vector<ReleaseStep> FeatureList::releases() const
{
    std::vector<ReleaseStep> steps;
    for (const auto& feature : features_) {
        feature->add_releases(steps);
    }
    return steps;
}

} // namespace qm::services
