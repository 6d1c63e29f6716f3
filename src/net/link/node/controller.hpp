// The controller's tasks: reacting to the peer list's changes, joining a measured session, and handling
// measurement results (switching to a session that wins, re-measuring the one followed).
#pragma once

#include "io/async_queue.hpp"
#include "net/link/discovery/peers.hpp"
#include "net/link/node/controller_state.hpp"
#include "net/link/node/task_lifecycle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <vector>

namespace qm::link {

// A session wins over the current one when its ghost time runs this much ahead.
inline constexpr std::chrono::microseconds kSessionEpsilon{500'000};
inline constexpr std::chrono::seconds kRemeasurementPeriod{30};

// The listed peers announcing `session`, sorted by node id (stable).
std::vector<PeerState> session_peers(const PeerList& peers, const SessionId& session);

// Asks the measurement service to measure `session` through its founder, else its lowest node id;
// waits for room. Nothing when the session has no peers.
boost::asio::awaitable<void> launch_session_measurement(const SessionId& session, const PeerList& peers,
                                                        io::QueueSender<MeasurePeerEvent>& requests);

// Handles the peer list's batches while the controller lifecycle runs. Ends with its input.
boost::asio::awaitable<void> handle_peer_state_changes(ControllerRecords records, Subscription subscription,
                                                       io::QueueReceiver<PeerStateChanges> changes,
                                                       io::QueueSender<MeasurePeerEvent> requests);

// Moves this node into each session it receives while the controller lifecycle runs. Ends with its input.
boost::asio::awaitable<void> join_session(ControllerRecords records, Subscription subscription,
                                          io::QueueReceiver<Session> joins);

// Handles the measurement results while the controller lifecycle runs: the current session re-joined, a
// winner switched to and re-measured every `period`, a failed session dropped. Ends with its input.
boost::asio::awaitable<void> run_sessions_task(ControllerRecords records, Subscription subscription,
                                               io::QueueReceiver<MeasurePeerEvent> results,
                                               io::QueueSender<Session> joins,
                                               io::QueueSender<MeasurePeerEvent> requests,
                                               std::chrono::microseconds period = kRemeasurementPeriod);

} // namespace qm::link
