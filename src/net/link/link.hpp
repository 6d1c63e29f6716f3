// An Ableton Link session as the network thread drives it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace qm::link {

// A running session. Thread-safe: no; used on the network thread.
class LinkSession
{
  public:
    virtual ~LinkSession() = default;
    // Leaves the session; the instance is dropped afterwards.
    virtual boost::asio::awaitable<void> disable() = 0;
    // Sets the tempo and forces the beat (quantum 4) at the current Link time, then commits.
    virtual void set_tempo(double beat, double bpm) = 0;
};

// Thread-safe: no; used on the network thread.
class Link
{
  public:
    virtual ~Link() = default;
    // The session, or null when the start failed (reported by the implementation). An exception means
    // the start task itself failed.
    virtual boost::asio::awaitable<std::unique_ptr<LinkSession>> start() = 0;
};

} // namespace qm::link
