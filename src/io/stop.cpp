// Stop signal of one task run.
#include "io/stop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace qm::io {

StopSource& StopSource::operator=(StopSource&& other) noexcept
{
    if (this != &other) {
        close();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

StopSource::~StopSource()
{
    close();
}

void StopSource::request_stop()
{
    // Closed rather than sent to: see the class comment.
    if (channel_) {
        channel_->close();
    }
}

void StopSource::close()
{
    if (channel_) {
        channel_->close();
        channel_.reset();
    }
}

asio::awaitable<void> StopToken::wait()
{
    if (stopped()) {
        stopped_ = true;
        co_return;
    }
    auto [ec] = co_await channel_->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::experimental::error::channel_cancelled) {
        // Cancelled by the awaiter (the other side of a race won): not a stop. Returning instead of
        // throwing matters: a listener races every receive against the stop, so this runs once per
        // datagram, and an exception costs more than the rest of the datagram's handling.
        co_return;
    }
    // The channel closed: a stop was requested or the source is gone.
    stopped_ = true;
}

std::pair<StopSource, StopToken> make_stop_channel(const asio::any_io_executor& executor)
{
    auto channel = std::make_shared<StopChannel>(executor, 1);
    return {StopSource(channel), StopToken(channel)};
}

asio::awaitable<bool> or_stop(StopToken& stop, asio::awaitable<void> operation)
{
    using namespace asio::experimental::awaitable_operators;
    if (stop.stopped()) {
        co_return false;
    }
    auto first = co_await (stop.wait() || std::move(operation));
    co_return first.index() == 1;
}

} // namespace qm::io
