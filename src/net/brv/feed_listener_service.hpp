// The feed listener as a network service: the BRV listener's slot.
#pragma once

#include "net/brv/brv_commands.hpp"
#include "net/manager/listener_service.hpp"

#include <memory>

namespace qm::brv {

// The real BRV listener run over `world`: logs "Started BRV Listener on {}:{} (multicast {})" once bound
// and "BRV Listener error: {}" when it fails.
net::ListenerTask<StartBrvListener> brv_listener_task(const net::NetWorld& world);

// The feed listener's slot (StartBrvListener, StopBrvListener) running `task`.
std::shared_ptr<net::NetService> make_feed_listener_service(net::ListenerTask<StartBrvListener> task);

} // namespace qm::brv
