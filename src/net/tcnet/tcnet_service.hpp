// The TCNet master's network service: StartTcnet and StopTcnet.
#pragma once

#include "net/manager/net_service.hpp"
#include "net/tcnet/tcnet.hpp"

#include <memory>

namespace qm::tcnet {

inline constexpr std::string_view kService = "TCNet master";

// A start stops and awaits a running master first; a stop awaits the end. The flag is raised at the
// start and cleared by the stop.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<TcnetMaster> master);

} // namespace qm::tcnet
