// The network services of this build, in their registration order.
#pragma once

#include "net/manager/net_service.hpp"

namespace qm::net {

// The feed listener and the feed-group senders, the OSC, Art-Net and sACN inputs and outputs, the web server,
// the sharing client, Link, TCNet and the support desk: real where they exist, stand-ins otherwise.
// Registration order is the order a command several services take reaches them (the web server before the
// sharing client) and the order of the listeners' stops at shutdown. What start-up hands to
// NetworkThreadConfig::make_services.
NetServiceList builtin_net_services(const NetWorld& world);

} // namespace qm::net
