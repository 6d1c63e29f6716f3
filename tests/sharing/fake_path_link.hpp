// A path link the test drives: datagrams pushed in, sends and closes recorded, sends that can be made to
// fail, an end the test chooses.
#pragma once

#include "sharing/path_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

// Hands a reader the datagrams a test queues and then one end reason. The push, close and
// end_by_node methods change the queue or the end and then cancel a shared timer, which makes a
// waiting next_datagram look at both again. No lock guards this state, so calls must not run at
// the same time as the reader coroutine.
class FakePathLink final : public sharing::PathLink
{
  public:
    // The timer's expiry is the latest time point, so in practice only a cancel ends a wait.
    explicit FakePathLink(
        boost::asio::io_context& io,
        boost::asio::ip::udp::endpoint remote = {boost::asio::ip::make_address_v4("127.0.0.5"), 443})
        : remote_(std::move(remote)), wake_(io, boost::asio::steady_timer::time_point::max())
    {
    }

    boost::asio::ip::udp::endpoint remote_address() const override { return remote_; }

    std::optional<std::string> send_datagram(std::span<const std::uint8_t> payload) override
    {
        // A refused payload is not added to sent, so sent holds just the accepted ones.
        if (fail_sends || end_) {
            return std::string("connection closed");
        }
        sent.emplace_back(payload.begin(), payload.end());
        return std::nullopt;
    }

    // Waits like the QUIC connection does: on a timer that is cancelled to wake it.
    boost::asio::awaitable<std::variant<Datagram, sharing::QuicCloseReason>> next_datagram() override
    {
        // A cancel with nobody waiting is lost, so the state is tested before each wait. The
        // as_tuple wrapper returns the cancel's error as a value instead of throwing it.
        while (inbound_.empty() && !end_) {
            co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
        // Queued datagrams go out before the end: after one push and end_by_node, the first call
        // gives the datagram and the second the reason.
        if (!inbound_.empty()) {
            auto datagram = std::move(inbound_.front());
            inbound_.pop_front();
            co_return datagram;
        }
        // The end stays set, so later calls return it at once.
        co_return *end_;
    }

    void close(std::uint64_t code, std::string_view reason) override
    {
        closes.emplace_back(code, std::string(reason));
        if (on_close) {
            on_close();
        }
        // An earlier end keeps its reason: after end_by_node(5), close(0) is recorded but the
        // reader still sees code 5.
        if (!end_) {
            end_ = sharing::QuicCloseReason{sharing::QuicCloseReason::Kind::closed_here, code,
                                            std::string(reason)};
        }
        wake_.cancel();
    }

    void push(Datagram datagram)
    {
        inbound_.push_back(std::move(datagram));
        wake_.cancel();
    }
    // The node closes the connection.
    void end_by_node(std::uint64_t code = 0, std::string reason = "gone")
    {
        end_ = sharing::QuicCloseReason{sharing::QuicCloseReason::Kind::application, code, std::move(reason)};
        wake_.cancel();
    }
    std::size_t queued() const { return inbound_.size(); }

    bool fail_sends = false;
    std::vector<Datagram> sent;
    std::vector<std::pair<std::uint64_t, std::string>> closes;
    std::function<void()> on_close; // runs as close() begins

  private:
    boost::asio::ip::udp::endpoint remote_;
    boost::asio::steady_timer wake_;
    std::deque<Datagram> inbound_;
    std::optional<sharing::QuicCloseReason> end_;
};

} // namespace qm::test
