// The Link session's network service: its own LinkCommand (StartLink, StopLink and LinkTempo).
#pragma once

#include "io/clock.hpp"
#include "net/link/link.hpp"
#include "net/link/link_commands.hpp"
#include "net/manager/net_service.hpp"

#include <memory>

namespace qm::link {

// Where the beat grid stands at `now`: the tempo's position moved on at its bpm since its instant.
double beat_at(const LinkTempo& tempo, io::Clock::time_point now);

// A start while a session runs does nothing; the tempo goes to the running session only, as the beat at
// `clock`'s now (null: the steady clock, the clock the feed's instants are read from); a stop, and the
// manager's shutdown, disable the running session (its goodbye) and drop it.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<Link> link, const io::Clock* clock = nullptr);

} // namespace qm::link
