// The asynchronous read-write gate.
#include "net/link/platform/rw_gate.hpp"

#include <boost/asio/this_coro.hpp>

#include <utility>

namespace asio = boost::asio;

namespace qm::link {

RwGate::Hold::Hold(Hold&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), exclusive_(other.exclusive_)
{
}

RwGate::Hold& RwGate::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
        exclusive_ = other.exclusive_;
    }
    return *this;
}

void RwGate::Hold::release()
{
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (exclusive_) {
            state_->exclusive = false;
            state_->waiters.wake_all();
        } else if (--state_->shared == 0) {
            state_->waiters.wake_all();
        }
    }
    state_.reset();
}

asio::awaitable<RwGate::Hold> RwGate::lock_shared()
{
    // The frame keeps the gate's state: a hold may outlive this copy of the gate.
    const std::shared_ptr<detail::GateState> state = state_;
    detail::Parking parking(state->mutex, state->waiters, co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->exclusive && state->exclusive_waiting == 0) {
                ++state->shared;
                parking.unpark_locked();
                co_return Hold(state, false);
            }
            parking.park_locked();
        }
        co_await parking.wait();
    }
}

asio::awaitable<RwGate::Hold> RwGate::lock_exclusive()
{
    // The frame keeps the gate's state: a hold may outlive this copy of the gate.
    const std::shared_ptr<detail::GateState> state = state_;
    // Counted among the waiting exclusive holds until it gets the gate or is cancelled.
    struct Waiting
    {
        detail::GateState& state;
        bool counted = false;
        ~Waiting()
        {
            if (!counted) {
                return;
            }
            std::lock_guard lock(state.mutex);
            --state.exclusive_waiting;
            state.waiters.wake_all();
        }
    };
    detail::Parking parking(state->mutex, state->waiters, co_await asio::this_coro::executor);
    Waiting waiting{*state};
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->exclusive && state->shared == 0) {
                state->exclusive = true;
                if (waiting.counted) {
                    --state->exclusive_waiting;
                    waiting.counted = false;
                }
                parking.unpark_locked();
                co_return Hold(state, true);
            }
            if (!waiting.counted) {
                ++state->exclusive_waiting;
                waiting.counted = true;
            }
            parking.park_locked();
        }
        co_await parking.wait();
    }
}

std::size_t RwGate::shared_holders() const
{
    std::lock_guard lock(state_->mutex);
    return state_->shared;
}

} // namespace qm::link
