// The mediator handlers' outgoing port in this build: the TCNet node's live layer and the script events.
#pragma once

#include "controller/mediator_outputs.hpp"
#include "messages/command_sender.hpp"
#include "messages/script_event.hpp"
#include "net/manager/net_service.hpp"

#include <memory>

namespace qm::app {

// The live layer reaches the TCNet service of `services` while its node runs; without that service
// (a test's list) it goes nowhere. Deck selections and live flags go to the script event thread's
// queue `script_events`; null: nowhere.
std::shared_ptr<controller::MediatorOutputs>
make_mediator_outputs(const net::NetServiceList* services,
                      std::shared_ptr<CommandSender<ScriptEvent>> script_events);

} // namespace qm::app
