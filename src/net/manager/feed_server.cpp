// The fed server's slot.
#include "net/manager/feed_server.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace qm::net {

// Holds one feed-driven server at a time: its feed's sending end, its task and the queue that
// tells it to shut down. attach comes first, since open_feed needs the executor and stop
// dereferences the shutdown queue. A run then goes open_feed, started, send and stop, and can be
// repeated; release ends the slot's use until another attach.
void FeedServerSlot::attach(const asio::any_io_executor& executor)
{
    executor_ = executor;
    auto [sender, receiver] = make_queue<Unit>(executor);
    shutdown_sender_.emplace(std::move(sender));
    shutdown_ = std::make_shared<QueueReceiver<Unit>>(std::move(receiver));
}

QueueReceiver<FeedMessage> FeedServerSlot::open_feed(std::size_t capacity)
{
    auto [sender, receiver] = make_queue<FeedMessage>(executor_, capacity);
    feed_.emplace(std::move(sender));
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

void FeedServerSlot::started(TaskHandle task)
{
    running_->store(true);
    task_.emplace(std::move(task));
}

asio::awaitable<void> FeedServerSlot::stop()
{
    (void)shutdown_sender_->try_send(Unit{});
    // Empties task_ before waiting. The feed and the running flag stay as they are until the task
    // has ended.
    if (auto task = std::exchange(task_, std::nullopt)) {
        co_await task->wait();
    }
    // A shutdown left over from a stop while nothing ran would end the next server at once.
    drain(*shutdown_);
    running_->store(false);
    feed_.reset();
}

void FeedServerSlot::send(FeedMessage message)
{
    // Without an open feed the message is dropped.
    if (feed_) {
        (void)feed_->try_send(std::move(message));
    }
}

void FeedServerSlot::release()
{
    task_.reset();
    feed_.reset();
    shutdown_sender_.reset();
    shutdown_.reset();
}

asio::awaitable<void> idle_until_shutdown(QueueReceiver<FeedMessage> feed,
                                          std::shared_ptr<QueueReceiver<Unit>> shutdown)
{
    for (;;) {
        // Feed messages are discarded; a shutdown result or an ended feed leaves the loop.
        auto first = co_await (shutdown->receive() || feed.receive());
        if (first.index() == 0 || !std::get<1>(first)) {
            co_return;
        }
    }
}

} // namespace qm::net
