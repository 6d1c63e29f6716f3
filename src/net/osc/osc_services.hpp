// The OSC network services: the control listener's slot, the OSC output and the grandMA3 output.
#pragma once

#include "net/manager/listener_service.hpp"
#include "net/osc/osc_commands.hpp"

#include <memory>

namespace qm::osc {

// The real OSC control listener: binds once the run it replaced has ended, logs "Started OSC listener
// on {}:{}" once bound.
net::ListenerTask<StartOscListener> osc_listener_task();

// Takes OscListenerCommand.
std::shared_ptr<net::NetService> make_listener_service(net::ListenerTask<StartOscListener> task);
// Takes OscOutputCommand: SendOsc (only while the OSC listener runs), SendOscTo and SetOscTarget.
std::shared_ptr<net::NetService> make_output_service();
// Takes Ma3Command: SetMa3Command, Ma3Bpm, SetMa3Target, SetMa3Address and SetMa3Enabled.
std::shared_ptr<net::NetService> make_ma3_output_service();

} // namespace qm::osc
