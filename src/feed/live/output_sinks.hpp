// What the BRV processing thread and its listeners share besides the events: the project's name and the
// clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::feed {

// The shared project name that leader packets carry, with the flag that tells their sender (the feed
// group's listener, its one reader of the flag) to read it again. Thread-safe: yes.
class SharedProjectName
{
  public:
    std::string get() const;
    // Stores the name without raising the flag.
    void set(std::string name);
    // Stores the name and raises the flag.
    void publish(std::string name);
    // Whether the flag was raised since the last call; lowers it.
    bool take_change() const { return changed_.exchange(false, std::memory_order_acq_rel); }

  private:
    mutable std::shared_mutex mutex_;
    std::string name_;
    mutable std::atomic<bool> changed_{false};
};

// Monotonic time for the title resend. Thread-safe: yes.
class MonotonicClock
{
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MonotonicClock() = default;
    virtual time_point now() const = 0;
};

class SystemMonotonicClock final : public MonotonicClock
{
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace qm::feed
