// The sACN control input: one slot of one universe selects the live deck.
#pragma once

#include "io/clock.hpp"
#include "io/interfaces.hpp"
#include "io/stop.hpp"
#include "messages/command_sender.hpp"
#include "net/sacn/sacn_packet.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::sacn {

struct SacnControlSettings
{
    std::string address; // empty: every running interface
    std::uint16_t universe = 1;
    std::uint16_t channel = 0; // zero-based slot index: 0 is DMX channel 1
};

// The change detection of one run: the first value counts as a change, repeats do not; a change to
// 0..6 posts a live-deck selection, higher values are remembered and post nothing.
// Thread-safe: no; owned by the listener.
class SacnControlChannel
{
  public:
    explicit SacnControlChannel(std::uint16_t channel) : channel_(channel) {}
    void handle(const SacnData& data, MediatorSender& mediator);

  private:
    std::uint16_t channel_;
    std::optional<std::uint8_t> last_value_;
};

// The first IPv4 address of each running interface outside 127.0.0.0/8, in the system's order.
std::vector<boost::asio::ip::address_v4> sacn_listen_interfaces(const io::InterfaceSource& interfaces);

// The listener task: joins the universe's group on the chosen interfaces and watches the slot until
// stopped. A failed start is logged as "sACN Listener error: {}" and returned. However it ends,
// `running` (when given) is cleared; `on_bound` (when given) is called once joined.
boost::asio::awaitable<Result<void>>
run_sacn_control_listener(SacnControlSettings settings, std::shared_ptr<MediatorSender> mediator,
                          io::StopToken stop, std::shared_ptr<std::atomic<bool>> running,
                          const io::InterfaceSource& interfaces, io::Clock& clock,
                          std::function<void()> on_bound = {});

} // namespace qm::sacn
