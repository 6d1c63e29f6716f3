// The Link IO thread and its runtime: the context that starts, hands out and stops it, and the one
// joiner thread per process that joins an IO thread whose stop began on that thread itself.
#pragma once

#include "io/async_queue.hpp"
#include "net/link/platform/blocking_pool.hpp"
#include "net/link/platform/thread.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qm {
template <typename T> class BoundedQueue;
}

namespace qm::link {

inline constexpr std::string_view kIoContextLogTarget = "link::platform::io_context";
inline constexpr const char* kIoThreadName = "Link IO";
inline constexpr const char* kJoinerThreadName = "Link thread joiner";

namespace detail {
struct RuntimeShared;
}

using JoinQueue = BoundedQueue<JoinHandle>;

// The handle of the Link IO runtime; copies share it. Once the runtime has gone, spawns and posts
// are refused (the task is dropped unstarted). Thread-safe: yes, but `executor` and `blocking_pool`
// only from tasks that run on the runtime.
class RuntimeHandle
{
  public:
    RuntimeHandle() = default;
    explicit RuntimeHandle(std::shared_ptr<detail::RuntimeShared> shared) : shared_(std::move(shared)) {}

    // Starts `task` on the runtime; `done` is called there with how it ended (none: a failure is logged
    // "Failed to run Link task: {}"). False when the runtime has gone.
    bool spawn(boost::asio::awaitable<void> task, std::function<void(std::exception_ptr)> done = {}) const;
    // Runs `call` on the runtime; false when the runtime has gone.
    bool post(std::function<void()> call) const;

    bool alive() const;
    boost::asio::any_io_executor executor() const;
    // The runtime's one worker thread for blocking calls.
    BlockingPool& blocking_pool() const;

  private:
    std::shared_ptr<detail::RuntimeShared> shared_;
};

// Owns one Link IO thread. Releasing it runs `shutdown_link_io`, then closes the request queue.
// Thread-safe: no; one owner holds it (and may hand it to a task on its own IO thread).
class IoContext
{
  public:
    IoContext(IoContext&& other) noexcept;
    IoContext& operator=(IoContext&&) = delete;
    IoContext(const IoContext&) = delete;
    IoContext& operator=(const IoContext&) = delete;
    ~IoContext();

    const RuntimeHandle& runtime_handle() const { return runtime_handle_; }

  private:
    friend Result<IoContext> create_io_context();
    friend void shutdown_link_io(IoContext& context);
    IoContext() = default;

    RuntimeHandle runtime_handle_;
    std::optional<io::QueueSender<io::Unit>> shutdown_tx_;
    std::shared_ptr<JoinQueue> join_service_tx_;
    std::optional<io::QueueSender<io::Unit>> request_tx_;
    std::optional<JoinHandle> thread_;
};

// Starts a Link IO thread and returns once it has reported its runtime (the caller's thread blocks
// until then). Starts the process's joiner thread with the first call. Thread-safe: yes.
Result<IoContext> create_io_context();

// Sends the stop signal and joins the IO thread, or hands it to the joiner when called on the IO thread
// itself. A second call does nothing. Thread-safe: no (on the context's owner).
void shutdown_link_io(IoContext& context);

namespace testing {

// What a test makes the next IO threads do; nothing is set in the program.
struct IoThreadHooks
{
    std::function<std::optional<std::string>()> build_error; // a text makes the runtime build fail
    std::function<void()> before_report;                     // may throw: the body fails before its report
    std::function<void()> after_loop;                        // may throw: the body fails at its end
};

// Taken by each `create_io_context` from now on. Thread-safe: yes.
void set_io_thread_hooks(IoThreadHooks hooks);

} // namespace testing

} // namespace qm::link
