// The listener runs' replacement order.
#include "net/manager/listener_service.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace qm::net {

ListenerRuns::Run ListenerRuns::begin()
{
    auto own = std::make_shared<RunState>();
    Run run(current_, ++*current_, std::exchange(last_, own), own);
    return run;
}

asio::awaitable<void> ListenerRuns::Run::previous_ended()
{
    if (!previous_ || previous_->ended) {
        previous_.reset();
        co_return;
    }
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    previous_->waiter = timer;
    while (!previous_->ended) {
        (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable)); // woken by cancel()
    }
    previous_.reset();
}

void ListenerRuns::Run::end()
{
    if (own_ && !own_->ended) {
        own_->ended = true;
        if (own_->waiter) {
            own_->waiter->cancel();
        }
    }
}

} // namespace qm::net
