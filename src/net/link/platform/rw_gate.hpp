// An asynchronous read-write gate: shared holds may be kept across awaits; an exclusive hold waits until
// every shared holder, suspended or not, has let go.
#pragma once

#include "net/link/platform/waiters.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <mutex>

namespace qm::link {

namespace detail {

struct GateState
{
    std::mutex mutex;
    std::size_t shared = 0;
    bool exclusive = false;
    std::size_t exclusive_waiting = 0; // new shared holds wait behind these, so a stop is never starved
    Waiters waiters;
};

} // namespace detail

// Copies are one gate. Thread-safe: yes (holds may be released on any thread; waits run on a
// runtime's executor).
class RwGate
{
  public:
    // A hold on the gate, released when it goes (or by `release`). Thread-safe: no.
    class Hold
    {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        void release();
        bool held() const { return state_ != nullptr; }

      private:
        friend class RwGate;
        Hold(std::shared_ptr<detail::GateState> state, bool exclusive)
            : state_(std::move(state)), exclusive_(exclusive)
        {
        }
        std::shared_ptr<detail::GateState> state_;
        bool exclusive_ = false;
    };

    RwGate() : state_(std::make_shared<detail::GateState>()) {}

    // Waits while the gate is held exclusively or an exclusive hold is waiting. Cancellable.
    boost::asio::awaitable<Hold> lock_shared();
    // Waits until nobody holds the gate. Cancellable (a cancelled wait lets waiting shared holds in).
    boost::asio::awaitable<Hold> lock_exclusive();

    std::size_t shared_holders() const;

  private:
    std::shared_ptr<detail::GateState> state_;
};

} // namespace qm::link
