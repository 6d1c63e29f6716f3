// Tasks on the network thread that the manager can detach or await: spawning and the end signal.
#pragma once

#include "net/manager/async_queue.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <string>

namespace qm::net {

// The manager's hold on one spawned task. Dropping it detaches the task; `wait` awaits its end.
// Thread-safe: no; use it on the network thread.
class TaskHandle
{
  public:
    explicit TaskHandle(QueueReceiver<Unit> ended) : ended_(std::move(ended)) {}

    // Completes once the task has ended, however it ended (returned, threw or was destroyed).
    boost::asio::awaitable<void> wait();

  private:
    QueueReceiver<Unit> ended_;
};

// Starts `task` on `executor` and returns its handle. An exception that escapes the task is
// logged as "Failed to run {what}: {error}" and goes no further; a cancelled task ends quietly.
TaskHandle spawn_task(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                      std::string what);

// The same without a handle: the task is detached from the start.
void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                    std::string what);

} // namespace qm::net
