// TCNet as one feature of the program: the master's network service, its restart step and the feed
// listener that keeps the master's layers up to date.
#pragma once

#include "services/feature.hpp"

#include <memory>

namespace qm::tcnet {

std::shared_ptr<const services::Feature> make_tcnet_feature();

} // namespace qm::tcnet
