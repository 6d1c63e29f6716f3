// Bounded queue of formatted log lines that drops the newest line when full.
#include "logging/line_queue.hpp"

namespace qm::log {

// Producers append under the mutex or have their line counted as dropped; the consumer takes all
// queued lines at once and later reports how many it has written. The accepted and written counts
// let another thread wait for output without looking at the lines.
bool LineQueue::try_push(LogLine line)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_ || lines_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        lines_.push_back(std::move(line));
        ++accepted_;
    }
    ready_.notify_one();
    return true;
}

bool LineQueue::wait_pop_all(std::deque<LogLine>& out)
{
    return wait_pop_all(out, std::chrono::milliseconds::max());
}

bool LineQueue::wait_pop_all(std::deque<LogLine>& out, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return closed_ || !lines_.empty(); };
    if (timeout == std::chrono::milliseconds::max()) {
        ready_.wait(lock, ready);
    } else if (!ready_.wait_for(lock, timeout, ready)) {
        return true;
    }
    // The wait ended on an empty queue, so it is closed; threads in wait_written are released
    // here.
    if (lines_.empty()) {
        consumer_done_ = true;
        written_cv_.notify_all();
        return false;
    }
    if (out.empty()) {
        // The swap takes constant time under the lock, however many lines are queued.
        out.swap(lines_);
    } else {
        for (auto& line : lines_) {
            out.push_back(std::move(line));
        }
        lines_.clear();
    }
    return true;
}

void LineQueue::mark_written(std::size_t count)
{
    {
        std::lock_guard lock(mutex_);
        written_ += count;
    }
    written_cv_.notify_all();
}

bool LineQueue::wait_written(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Fixed at entry: with 10 lines accepted, later ones do not lengthen the wait.
    const auto goal = accepted_;
    return written_cv_.wait_for(lock, timeout, [&] { return written_ >= goal || consumer_done_; }) &&
           written_ >= goal;
}

void LineQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::uint64_t LineQueue::dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace qm::log
