// Stop signal of one task run, and "stop or operation, whichever completes first".
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace qm::io {

using StopChannel = boost::asio::experimental::channel<void(boost::system::error_code)>;

// The owner's end. A run ends when a stop is requested or when this end is destroyed; either closes
// the channel, so dropping the source can never leave a task running. The stop is the channel's closed
// state, not a message in it: a message can be refused (once a waiting receive has been cancelled,
// Boost 1.81's channel refuses try_send until the next receive starts), a closed state cannot.
// Thread-safe: no; use it on the channel's executor (post to it from other threads).
class StopSource
{
  public:
    explicit StopSource(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}
    StopSource(StopSource&&) noexcept = default;
    StopSource& operator=(StopSource&& other) noexcept;
    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;
    ~StopSource();

    // Never blocks; further requests are no-ops.
    void request_stop();

  private:
    void close();
    std::shared_ptr<StopChannel> channel_;
};

// The task's end. Thread-safe: no; await it on the channel's executor.
class StopToken
{
  public:
    explicit StopToken(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}

    // Completes when a stop was requested or the source is gone. Once it has completed
    // it completes at once on every later call. Cancelled, it completes without a stop.
    boost::asio::awaitable<void> wait();

    // True once a stop was requested or the source is gone, whether or not a wait has seen it yet.
    bool stopped() const { return stopped_ || !channel_ || !channel_->is_open(); }

  private:
    std::shared_ptr<StopChannel> channel_;
    bool stopped_ = false;
};

// A capacity-1 stop channel on `executor`.
std::pair<StopSource, StopToken> make_stop_channel(const boost::asio::any_io_executor& executor);

// Races `operation` against the stop signal. Returns the operation's result, or none when
// the stop came first (the operation is then cancelled) or had come before the call (the operation
// is not started: a receive whose data is always ready would otherwise win every race, and a
// stopped loop would run for as long as its peer sends). The operation should report its
// failures in its value (e.g. with as_tuple): an exception would let the race wait for the
// stop signal.
template <typename T>
boost::asio::awaitable<std::optional<T>> or_stop(StopToken& stop, boost::asio::awaitable<T> operation)
{
    using namespace boost::asio::experimental::awaitable_operators;
    if (stop.stopped()) {
        co_return std::nullopt;
    }
    auto first = co_await (stop.wait() || std::move(operation));
    if (first.index() == 0) {
        co_return std::nullopt;
    }
    co_return std::optional<T>(std::get<1>(std::move(first)));
}

// The same for an operation without a value: true when the operation completed first (false, without
// starting it, when the stop had come before the call).
boost::asio::awaitable<bool> or_stop(StopToken& stop, boost::asio::awaitable<void> operation);

} // namespace qm::io
