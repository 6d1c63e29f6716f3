// The Art-Net control input: one DMX channel of one universe selects the live deck.
#pragma once

#include "io/stop.hpp"
#include "messages/command_sender.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qm::artnet {

// What one listener run watches.
struct ArtnetControlSettings
{
    std::string address;        // empty: every interface
    std::uint16_t subnet = 0;   // its low byte is compared
    std::uint16_t universe = 0; // its low byte is compared
    std::uint16_t channel = 0;  // 0 is the first DMX slot
};

// The change detection of one run: the first matching value counts as a change, repeats do
// not; a change to 0..6 posts a live-deck selection, higher values post nothing.
// Thread-safe: no; owned by the listener.
class ArtnetControlChannel
{
  public:
    explicit ArtnetControlChannel(ArtnetControlSettings settings) : settings_(std::move(settings)) {}

    // Handles one received datagram; posts to the mediator when it changes the watched value.
    void handle_datagram(std::span<const std::uint8_t> datagram, MediatorSender& mediator);

    const ArtnetControlSettings& settings() const { return settings_; }

  private:
    ArtnetControlSettings settings_;
    std::optional<std::uint8_t> last_value_;
};

// The listener task on the network thread: binds address:6454 (no address reuse) and watches
// the configured channel until the stop token fires or its source is dropped. A failed start or
// receive is logged as "Artnet Listener error: {}" and returned. However it ends, `running`
// (when given) is cleared. `on_bound` (when given) is called once bound.
boost::asio::awaitable<Result<void>> run_artnet_control_listener(ArtnetControlSettings settings,
                                                                 std::shared_ptr<MediatorSender> mediator,
                                                                 io::StopToken stop,
                                                                 std::shared_ptr<std::atomic<bool>> running,
                                                                 std::function<void()> on_bound = {});

} // namespace qm::artnet
