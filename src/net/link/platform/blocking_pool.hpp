// One worker thread for Link's blocking calls; the awaiting task resumes on its own runtime.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace qm::link {

namespace detail {

// A plain coroutine, not a capturing lambda: GCC 12 mishandles lambda captures in coroutine frames.
template <typename Call> boost::asio::awaitable<std::invoke_result_t<Call&>> run_call(Call call)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
        call();
        co_return;
    } else {
        co_return call();
    }
}

} // namespace detail

// Thread-safe: yes. Destroying the pool waits for the call under way.
class BlockingPool
{
  public:
    // Its worker is named "Link blocking".
    BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool() { join(); }

    // Runs `call` on the worker, one call at a time, and gives its result (or rethrows its exception) on
    // the awaiting coroutine's executor. A cancelled wait still lets the call run to its end.
    template <typename Call> boost::asio::awaitable<std::invoke_result_t<Call&>> run(Call call)
    {
        return boost::asio::co_spawn(pool_.get_executor(), detail::run_call(std::move(call)),
                                     boost::asio::use_awaitable);
    }

    // Waits for the call under way; queued and later calls are not run (their waiters are released with
    // their runtime).
    void join()
    {
        pool_.stop();
        pool_.join();
    }

  private:
    boost::asio::thread_pool pool_{1};
};

} // namespace qm::link
