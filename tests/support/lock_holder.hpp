// Holds a mutex on a thread of its own, so that the test thread's single tries find it busy.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qm::test {

// Takes `mutex` on another thread at construction and keeps it until destroyed.
class OtherHolder
{
  public:
    explicit OtherHolder(std::mutex& mutex)
        : thread_([this, &mutex] {
              std::unique_lock held(mutex);
              std::unique_lock lock(m_);
              locked_ = true;
              cv_.notify_all();
              cv_.wait(lock, [this] { return release_; });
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
