// The feed as a feature: its listener and the feed group's senders on the network thread, the listener's
// restart, and the answers the feed group gives to the feed's events.
#pragma once

#include "services/feature.hpp"
#include "state/settings.hpp"

#include <cstdint>
#include <memory>

namespace qm::brv {

// The feed listener's mode: `multicast_mode` with values above 2 read as 2, or, when absent, 1 with
// `multicast` set and 2 without.
std::uint8_t listener_multicast_mode(const Settings& settings);

// The feed listener's restart: always stopped when it runs and started again on the settings' port and
// address. Thread-safe: no.
class FeedListenerRestart final : public services::Service
{
  public:
    std::string_view name() const override { return "feed listener"; }
    void restart(const Settings& settings, const services::RestartContext& context) override;
};

// Network services: the feed listener (the real BRV listener over the world), the feed group's senders.
// Services: the feed listener's restart. Feed listeners: FeedGroupEvents.
std::shared_ptr<const services::Feature> make_feed_feature();

} // namespace qm::brv
