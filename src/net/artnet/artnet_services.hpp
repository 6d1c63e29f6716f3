// The Art-Net network services: the control listener's slot and the timecode and DMX output.
#pragma once

#include "io/interfaces.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/manager/listener_service.hpp"

#include <memory>

namespace qm::artnet {

// The real control listener: binds once the run it replaced has ended, logs "Started Artnet control
// listener (subnet {}, universe {}, channel {})" once bound.
net::ListenerTask<StartArtnetListener> control_listener_task();

// Takes ArtnetListenerCommand.
std::shared_ptr<net::NetService> make_control_listener_service(net::ListenerTask<StartArtnetListener> task);
// Takes ArtnetOutputCommand: SendArtTimecode (awaited), SendArtDmx, SetArtnetBindAddress (which the sACN
// sender's interface follows) and SetArtnetEnabled. `interfaces` null: the system's.
std::shared_ptr<net::NetService> make_output_service(const io::InterfaceSource* interfaces);

} // namespace qm::artnet
