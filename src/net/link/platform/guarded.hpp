// A value behind a mutex that several of Link's tasks share: background steps that may skip their work
// take it with a single try, steps that must change it wait for it.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace qm::link {

// Each access holds the lock only for a copy or a store. Thread-safe: yes.
template <typename T> class Guarded
{
  public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // None when another holder has the lock at this moment.
    std::optional<T> try_get() const
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        return value_;
    }
    // False, and nothing stored, when another holder has the lock at this moment.
    bool try_set(T value)
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return false;
        }
        value_ = std::move(value);
        return true;
    }
    // Runs `step` on the value under the lock, waiting for it; gives what the step gives.
    template <typename Step> decltype(auto) with(Step&& step)
    {
        std::lock_guard lock(mutex_);
        return std::forward<Step>(step)(value_);
    }
    // Runs `step` on the value only when the lock is free at this moment; false when it was not run.
    template <typename Step> bool try_with(Step&& step)
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return false;
        }
        std::forward<Step>(step)(value_);
        return true;
    }
    template <typename Step> bool try_with(Step&& step) const
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            return false;
        }
        std::forward<Step>(step)(std::as_const(value_));
        return true;
    }
    // For a test that plays the other holder.
    std::mutex& mutex() const { return mutex_; }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

} // namespace qm::link
