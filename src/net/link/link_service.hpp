// The Link session's network service: StartLink, StopLink and LinkTempo.
#pragma once

#include "net/link/link.hpp"
#include "net/manager/net_service.hpp"

#include <memory>

namespace qm::link {

inline constexpr std::string_view kService = "Link";

// A start while a session runs does nothing; the tempo goes to the running session only.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<Link> link);

} // namespace qm::link
