// A stand-in for the UI event loop without Qt: closures posted from any thread wait in a queue until
// the test's thread runs them.
#pragma once

#include "util/result.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qm::test {

class QueuedPoster
{
  public:
    using Closure = std::function<void()>;

    // Queues the closure; fails once `refuse` is set. Thread-safe: yes.
    std::function<Result<void>(Closure)> poster()
    {
        return [queue = queue_](Closure closure) -> Result<void> {
            std::lock_guard lock(queue->mutex);
            if (queue->refuse) {
                return make_error("the loop has ended");
            }
            queue->closures.push_back(std::move(closure));
            return {};
        };
    }

    // Runs what was posted, on this thread, until `done` holds; false when it still does not after
    // `limit`.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            run_posted();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Waits, running nothing, until something is queued; false when nothing is after `limit`.
    bool wait_for_post(std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pending() == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs what is queued now; the count run.
    std::size_t run_posted()
    {
        std::deque<Closure> ready;
        {
            std::lock_guard lock(queue_->mutex);
            ready.swap(queue_->closures);
        }
        for (auto& closure : ready) {
            closure();
        }
        return ready.size();
    }

    std::size_t pending() const
    {
        std::lock_guard lock(queue_->mutex);
        return queue_->closures.size();
    }

    void refuse()
    {
        std::lock_guard lock(queue_->mutex);
        queue_->refuse = true;
    }

  private:
    struct Queue
    {
        std::mutex mutex;
        std::deque<Closure> closures;
        bool refuse = false;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

} // namespace qm::test
