// Holds a lock on another thread, so that the test's thread finds it busy (a single try fails) or has to
// wait for it (a waiting lock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace qm::test {

// Takes `mutex` on a thread of its own before the constructor returns; holds it until destroyed, or at
// most `hold_for` when one is given.
class OtherHolder
{
  public:
    explicit OtherHolder(std::mutex& mutex, std::optional<std::chrono::milliseconds> hold_for = std::nullopt)
        : thread_([this, &mutex, hold_for] {
              std::unique_lock held(mutex);
              std::unique_lock lock(m_);
              locked_ = true;
              cv_.notify_all();
              if (hold_for) {
                  cv_.wait_for(lock, *hold_for, [this] { return release_; });
              } else {
                  cv_.wait(lock, [this] { return release_; });
              }
          })
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return locked_; });
    }
    ~OtherHolder()
    {
        {
            std::lock_guard lock(m_);
            release_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool locked_ = false;
    bool release_ = false;
    std::thread thread_;
};

} // namespace qm::test
