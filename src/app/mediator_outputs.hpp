// The mediator handlers' outgoing port in this build: the TCNet node's live layer; script notices dropped.
#pragma once

#include "controller/mediator_outputs.hpp"
#include "net/manager/net_service.hpp"

#include <memory>

namespace qm::app {

// The live layer reaches the TCNet service of `services` while its node runs; without that service
// (a test's list) it goes nowhere. The script half stays a stand-in until scripts are built.
std::shared_ptr<controller::MediatorOutputs> make_mediator_outputs(const net::NetServiceList* services);

} // namespace qm::app
