// Ableton Link as this program's own implementation of the protocol runs it: the session interface over
// one Link instance with its IO thread.
#pragma once

#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "net/link/link.hpp"

#include <memory>

namespace qm::link {

// Each start builds and enables an instance at 120 bpm on `clock` (thread-safe: the Link IO thread reads
// it too) with discovery on `interfaces`; a failed start logs ERROR "Ableton Link failed to start (port
// likely in use): {}" and gives no session. Thread-safe: no; used on the network thread.
std::shared_ptr<Link> make_protocol_link(
    std::shared_ptr<io::Clock> clock = std::make_shared<io::SteadyClock>(),
    std::shared_ptr<const io::InterfaceSource> interfaces = std::make_shared<io::SystemInterfaces>());

} // namespace qm::link
