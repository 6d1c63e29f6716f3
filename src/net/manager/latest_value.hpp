// A latest-value cell: one writer, many readers that sleep until the value changes.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qm::net {

// Thread-safe: no; the writer and every reader live on the network thread.
template <typename T> class LatestValue
{
    using Wakeup = boost::asio::experimental::channel<void(boost::system::error_code)>;

    struct State
    {
        T value;
        std::uint64_t version = 0;
        bool writer_alive = true;
        std::vector<Wakeup*> sleepers;

        void wake_all()
        {
            for (Wakeup* sleeper : sleepers) {
                sleeper->try_send(boost::system::error_code{});
            }
        }
    };

  public:
    class Reader
    {
      public:
        explicit Reader(std::shared_ptr<State> state) : state_(std::move(state)), seen_(state_->version) {}

        // The value as it is now; marks it seen.
        const T& borrow_and_update()
        {
            seen_ = state_->version;
            return state_->value;
        }
        const T& peek() const { return state_->value; }
        // Whether a value newer than the last one seen was published, without waiting.
        bool has_changed() const { return state_->version != seen_; }
        // Whether the writer has gone.
        bool writer_gone() const { return !state_->writer_alive; }

        // True when a value newer than the last one seen was published (at once if it already was);
        // false once the writer has gone.
        boost::asio::awaitable<bool> changed()
        {
            Wakeup wakeup(co_await boost::asio::this_coro::executor, 1);
            for (;;) {
                if (state_->version != seen_) {
                    seen_ = state_->version;
                    co_return true;
                }
                if (!state_->writer_alive) {
                    co_return false;
                }
                state_->sleepers.push_back(&wakeup);
                struct Unregister
                {
                    std::vector<Wakeup*>& list;
                    Wakeup* entry;
                    ~Unregister() { std::erase(list, entry); }
                } unregister{state_->sleepers, &wakeup};
                co_await wakeup.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
            }
        }

      private:
        std::shared_ptr<State> state_;
        std::uint64_t seen_;
    };

    explicit LatestValue(T initial) : state_(std::make_shared<State>(State{std::move(initial), 0, true, {}}))
    {
    }
    LatestValue(const LatestValue&) = delete;
    LatestValue& operator=(const LatestValue&) = delete;
    ~LatestValue()
    {
        state_->writer_alive = false;
        state_->wake_all();
    }

    const T& value() const { return state_->value; }
    std::uint64_t version() const { return state_->version; }

    // Replaces the value and wakes every reader.
    void publish(T value)
    {
        state_->value = std::move(value);
        ++state_->version;
        state_->wake_all();
    }

    // Replaces and wakes only when the value differs; false when it was equal (nothing happens).
    bool publish_if_changed(T value)
    {
        if (state_->value == value) {
            return false;
        }
        publish(std::move(value));
        return true;
    }

    // A reader that has seen the current value.
    Reader reader() const { return Reader(state_); }

  private:
    std::shared_ptr<State> state_;
};

} // namespace qm::net
