// The feed-group senders as a network service: plain UDP sends, leader packets and cached waveforms.
#pragma once

#include "net/brv/brv_commands.hpp"
#include "net/manager/net_service.hpp"

#include <memory>

namespace qm::brv {

// SendUdp, SendLeaderPacket and SendCachedWaveform, each a detached send from the manager's send socket.
// A waveform is read off the network thread (on `world.worker` when given) from the "cache" folder of
// `world.config_dir` and paced by `world.clock` (null: the steady clock); one transfer per requester
// and track key at a time.
std::shared_ptr<net::NetService> make_feed_group_service(const net::NetWorld& world);

} // namespace qm::brv
