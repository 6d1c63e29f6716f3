// The OSC network services: the control listener's slot, the OSC output and the grandMA3 output.
#pragma once

#include "net/manager/listener_service.hpp"

#include <memory>

namespace qm::osc {

inline constexpr std::string_view kListenerService = "OSC listener";
inline constexpr std::string_view kOutputService = "OSC output";
inline constexpr std::string_view kMa3OutputService = "grandMA3 output";

// The real OSC control listener: binds once the run it replaced has ended, logs "Started OSC listener
// on {}:{}" once bound.
net::ListenerTask<net_command::StartOscListener> osc_listener_task();

std::shared_ptr<net::NetService> make_listener_service(net::ListenerTask<net_command::StartOscListener> task);
// SendOsc (only while the OSC listener runs), SendOscTo and SetOscTarget.
std::shared_ptr<net::NetService> make_output_service();
// SetMa3Command, Ma3Bpm, SetMa3Target, SetMa3Address and SetMa3Enabled.
std::shared_ptr<net::NetService> make_ma3_output_service();

} // namespace qm::osc
