// Art-Net's part in the program: the control input, the timecode and DMX output, their restart steps and
// the live timecode it sends.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::artnet {

// Network services: the control listener, the output (on the world's interfaces). Services: "Art-Net
// control input", then "Art-Net output". Feed listener: ArtnetFeedEvents.
std::shared_ptr<const services::Feature> make_artnet_feature();

} // namespace qm::artnet
