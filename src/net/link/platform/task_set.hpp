// A set of tasks on one runtime: each can be cancelled on its own operation, the set hands out how each
// task ended, and going away it cancels every task still running.
#pragma once

#include "net/link/platform/waiters.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qm::link {

// How one task of a set ended.
struct TaskEnd
{
    enum class Kind
    {
        returned,
        failed,    // an exception escaped it
        cancelled, // the set cancelled it
    };
    Kind kind = Kind::returned;
    std::string error; // failed: the exception's text; cancelled: "task was cancelled"

    bool ok() const { return kind == Kind::returned; }
};

// The text of an escaped exception: its what(), or "unknown error" for one that is no std::exception.
// Thread-safe: yes (pure).
std::string exception_text(const std::exception_ptr& error);

namespace detail {

struct TaskSetState
{
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<boost::asio::cancellation_signal>> running;
    std::deque<TaskEnd> ended; // not yet taken by join_next
    std::uint64_t next_id = 0;
    Waiters waiters; // join_next and shutdown
};

} // namespace detail

// Thread-safe: no; use it on its executor (the tasks run there too). Destroying the set cancels every
// running task (terminal cancellation of the operation it awaits); the tasks then end as their runtime
// runs. `shutdown` cancels and awaits them.
class TaskSet
{
  public:
    explicit TaskSet(boost::asio::any_io_executor executor);
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;
    ~TaskSet();

    void spawn(boost::asio::awaitable<void> task);

    // The end of the next task to end (those already ended first, in the order they ended); none when
    // the set holds no task. Cancellable.
    boost::asio::awaitable<std::optional<TaskEnd>> join_next();

    // Forgets the ends not yet taken (for a set whose tasks' ends nobody awaits); gives how many.
    std::size_t discard_ended();

    // Cancels every running task.
    void abort_all();

    // Cancels every running task and waits until all have ended; ends not yet taken are discarded.
    boost::asio::awaitable<void> shutdown();

    // Tasks running or ended and not yet taken.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

  private:
    boost::asio::any_io_executor executor_;
    std::shared_ptr<detail::TaskSetState> state_;
};

} // namespace qm::link
