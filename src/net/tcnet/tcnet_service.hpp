// The TCNet master's network service: its own TcnetCommand (StartTcnet and StopTcnet).
#pragma once

#include "net/manager/net_service.hpp"
#include "net/tcnet/tcnet.hpp"
#include "net/tcnet/tcnet_commands.hpp"

#include <memory>
#include <optional>

namespace qm::tcnet {

// A start stops and awaits a running master first; a stop awaits the end. The flag is raised at the
// start and cleared by the stop.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<TcnetMaster> master);

class TcnetUpdateQueue;

// Where the feed and the live-deck handler post: the service's data queue and its running flag.
struct TcnetPorts
{
    std::shared_ptr<TcnetUpdateQueue> updates;
    net::SharedFlag running;
};

// The ports of the registered service made by make_service; none when another one (a test's) stands in.
std::optional<TcnetPorts> tcnet_ports(const net::NetServiceList& services);

} // namespace qm::tcnet
