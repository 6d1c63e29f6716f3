// The Link session's network service: its own LinkCommand (StartLink, StopLink and LinkTempo).
#pragma once

#include "net/link/link.hpp"
#include "net/link/link_commands.hpp"
#include "net/manager/net_service.hpp"

#include <memory>

namespace qm::link {

// A start while a session runs does nothing; the tempo goes to the running session only; a stop, and the
// manager's shutdown, disable the running session (its goodbye) and drop it.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<Link> link);

} // namespace qm::link
