// OSC's part in the program: the control listener, the OSC and grandMA3 outputs, their restart steps and
// the feed's events they send.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::osc {

// Network services: the OSC listener, the OSC output, the grandMA3 output. Services: "OSC" (the control
// input and the output's target), then "grandMA3". Feed listeners: OscFeedEvents, then Ma3FeedEvents.
std::shared_ptr<const services::Feature> make_osc_feature();

} // namespace qm::osc
