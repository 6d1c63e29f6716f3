// Spawning network tasks and awaiting their end.
#include "net/manager/task_handle.hpp"

#include "logging/net_log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <exception>

namespace asio = boost::asio;

namespace qm::net {

using log::net_log;

namespace {

void report_escape(const std::exception_ptr& error, const std::string& what)
{
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (e.code() != asio::error::operation_aborted) {
            net_log().error("Failed to run {}: {}", what, e.what());
        }
    } catch (const std::exception& e) {
        net_log().error("Failed to run {}: {}", what, e.what());
    } catch (...) {
        net_log().error("Failed to run {}: unknown error", what);
    }
}

} // namespace

asio::awaitable<void> TaskHandle::wait()
{
    // The task holds the only sender; the queue reports the end once that sender is destroyed.
    // GCC 12 miscompiles a bare `while (co_await f())` (the coroutine crashes on resume), so the
    // loop tests a named result.
    for (;;) {
        const auto unit = co_await ended_.receive();
        if (!unit) {
            co_return;
        }
    }
}

TaskHandle spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string what)
{
    auto [ended_sender, ended_receiver] = make_queue<Unit>(executor, 1);
    asio::co_spawn(executor, std::move(task),
                   [alive = std::move(ended_sender), what = std::move(what)](std::exception_ptr error) {
                       report_escape(error, what);
                   });
    return TaskHandle(std::move(ended_receiver));
}

void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string what)
{
    asio::co_spawn(executor, std::move(task),
                   [what = std::move(what)](std::exception_ptr error) { report_escape(error, what); });
}

} // namespace qm::net
