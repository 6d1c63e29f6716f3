// A fan-out on one executor: every message sent reaches every receiver subscribed before it was sent. A
// send never waits; a receiver that falls behind by more than the channel's room loses the oldest
// messages and is told how many.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm::io {

// The room of the web server's feed fan-out.
inline constexpr std::size_t kBroadcastCapacity = 128;

namespace detail {

using BroadcastWakeup = boost::asio::experimental::channel<void(boost::system::error_code)>;

// Messages are kept once, shared by every receiver that has not taken them yet.
template <typename T> struct BroadcastState
{
    BroadcastState(boost::asio::any_io_executor ex, std::size_t cap) : executor(std::move(ex)), capacity(cap)
    {
    }

    void wake_all()
    {
        auto woken = std::exchange(parked, {});
        for (auto* wake : woken) {
            wake->try_send(boost::system::error_code{});
        }
    }

    boost::asio::any_io_executor executor;
    std::size_t capacity;
    std::deque<std::shared_ptr<const T>> kept; // the newest `capacity` messages
    std::uint64_t first_kept = 0;              // the sequence number of kept.front()
    std::size_t senders = 0;
    std::size_t receivers = 0;
    std::vector<BroadcastWakeup*> parked; // receivers waiting for the next message
};

} // namespace detail

template <typename T> class BroadcastReceiver;

// The sending end. Copies share one channel; once the last copy has gone, every receiver drains what is
// kept for it and then sees the end. Thread-safe: no; use it on the channel's executor.
template <typename T> class BroadcastSender
{
  public:
    // `capacity` at least 1.
    explicit BroadcastSender(const boost::asio::any_io_executor& executor,
                             std::size_t capacity = kBroadcastCapacity)
        : BroadcastSender(
              std::make_shared<detail::BroadcastState<T>>(executor, std::max<std::size_t>(capacity, 1)))
    {
    }
    BroadcastSender(const BroadcastSender& other) : BroadcastSender(other.state_) {}
    BroadcastSender(BroadcastSender&& other) noexcept : state_(std::move(other.state_)) {}
    BroadcastSender& operator=(BroadcastSender other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() { release(); }

    // Keeps the message for every subscribed receiver, dropping the oldest once the room is full. With no
    // receiver subscribed the message is dropped at once. Never waits.
    void send(T message) { send_shared(std::make_shared<const T>(std::move(message))); }
    void send_shared(std::shared_ptr<const T> message)
    {
        auto& s = *state_;
        if (s.receivers == 0) {
            ++s.first_kept;
            return;
        }
        s.kept.push_back(std::move(message));
        if (s.kept.size() > s.capacity) {
            s.kept.pop_front();
            ++s.first_kept;
        }
        s.wake_all();
    }

    // A receiver of every message sent from now on.
    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

    std::size_t receiver_count() const { return state_->receivers; }

  private:
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state))
    {
        ++state_->senders;
    }
    void release()
    {
        if (state_ && --state_->senders == 0) {
            state_->wake_all();
        }
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    friend class BroadcastReceiver<T>;
};

// One receiver: takes each message in the order sent, shared with the other receivers (never copied).
// Thread-safe: no; one coroutine on the channel's executor awaits it.
template <typename T> class BroadcastReceiver
{
  public:
    struct Received
    {
        std::shared_ptr<const T> message;
        std::uint64_t lost = 0; // messages that fell out of the room before this one could be taken
    };

    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)), wakeup_(std::move(other.wakeup_)), next_(other.next_)
    {
    }
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept
    {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
            wakeup_ = std::move(other.wakeup_);
            next_ = other.next_;
        }
        return *this;
    }
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() { detach(); }

    // The next message, waiting for one; after a lag, the oldest still kept with the count lost before it.
    // None once every sender has gone and this receiver has drained. A cancelled receive takes nothing and
    // throws operation_aborted.
    boost::asio::awaitable<std::optional<Received>> receive()
    {
        for (;;) {
            const auto cancel = co_await boost::asio::this_coro::cancellation_state;
            if (cancel.cancelled() != boost::asio::cancellation_type::none) {
                throw boost::system::system_error(boost::asio::error::operation_aborted);
            }
            if (auto taken = try_receive()) {
                co_return taken;
            }
            if (state_->senders == 0) {
                co_return std::nullopt;
            }
            state_->parked.push_back(wakeup_.get());
            auto woken = co_await wakeup_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
            (void)woken;
            unpark();
        }
    }

    // For a caller that waits on several sources with one channel: once parked, `wakeup()` is signalled
    // at the next message sent or when the last sender goes (once; park again before each wait). Other
    // sources may signal it too; a signal may be stale, so the caller looks again after each.
    detail::BroadcastWakeup& wakeup() { return *wakeup_; }
    void park()
    {
        auto& parked = state_->parked;
        if (std::find(parked.begin(), parked.end(), wakeup_.get()) == parked.end()) {
            parked.push_back(wakeup_.get());
        }
    }

    // How many messages are kept for this receiver: what try_receive would take one by one now.
    std::size_t pending() const
    {
        const auto& s = *state_;
        const auto end = s.first_kept + s.kept.size();
        return end - std::max(next_, s.first_kept);
    }

    // True once every sender has gone and this receiver has taken everything kept for it.
    bool ended() const
    {
        const auto& s = *state_;
        return s.senders == 0 && next_ >= s.first_kept + s.kept.size();
    }

    // The next message if one is kept for this receiver, without waiting.
    std::optional<Received> try_receive()
    {
        auto& s = *state_;
        Received out;
        if (next_ < s.first_kept) {
            out.lost = s.first_kept - next_;
            next_ = s.first_kept;
        }
        const auto index = next_ - s.first_kept;
        if (index >= s.kept.size()) {
            return std::nullopt;
        }
        out.message = s.kept[index];
        ++next_;
        return out;
    }

  private:
    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
        : state_(std::move(state)), wakeup_(std::make_unique<detail::BroadcastWakeup>(state_->executor, 1)),
          next_(state_->first_kept + state_->kept.size())
    {
        ++state_->receivers;
    }

    void unpark()
    {
        auto& parked = state_->parked;
        parked.erase(std::remove(parked.begin(), parked.end(), wakeup_.get()), parked.end());
    }

    void detach()
    {
        if (!state_) {
            return;
        }
        unpark();
        // With no receiver left nothing kept can be taken: a later receiver starts after it.
        if (--state_->receivers == 0) {
            state_->first_kept += state_->kept.size();
            state_->kept.clear();
        }
        state_.reset();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::unique_ptr<detail::BroadcastWakeup> wakeup_;
    std::uint64_t next_ = 0;
    friend class BroadcastSender<T>;
};

} // namespace qm::io
