// What the UDP control inputs (OSC, Art-Net DMX) share: binding their socket with the operator's
// texts, and the receive loop that runs until the input is stopped.
#pragma once

#include "io/stop.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qm::osc {

// Opens and binds the socket of the control input named `input` ("OSC", "Art-Net"). A failure
// says that this input is off and how to mend it; a loopback address is warned about, because
// consoles on other machines cannot reach it.
Result<boost::asio::ip::udp::socket> bind_control_input(const boost::asio::any_io_executor& executor,
                                                        const boost::asio::ip::udp::endpoint& endpoint,
                                                        std::string_view input);

// Lowers an input's running flag when its run ends, however it ends (an exception included).
class LowerOnExit
{
  public:
    explicit LowerOnExit(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    LowerOnExit(const LowerOnExit&) = delete;
    LowerOnExit& operator=(const LowerOnExit&) = delete;
    ~LowerOnExit()
    {
        if (flag_) {
            flag_->store(false);
        }
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Hands every datagram received on `socket` to `handle(std::span<const std::uint8_t>)` until the
// stop signal (success) or a failed receive (its text).
template <typename Handle>
boost::asio::awaitable<Result<void>> receive_until_stopped(boost::asio::ip::udp::socket& socket,
                                                           std::span<std::uint8_t> buffer,
                                                           io::StopToken& stop, Handle handle)
{
    boost::asio::ip::udp::endpoint sender;
    for (;;) {
        auto received = co_await io::or_stop(
            stop, socket.async_receive_from(boost::asio::buffer(buffer.data(), buffer.size()), sender,
                                            boost::asio::as_tuple(boost::asio::use_awaitable)));
        if (!received) {
            co_return Result<void>{};
        }
        const auto [ec, size] = *received;
        if (ec) {
            co_return make_error(ec.message());
        }
        handle(std::span<const std::uint8_t>(buffer.data(), size));
    }
}

} // namespace qm::osc
