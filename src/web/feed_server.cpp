// The fed server's slot.
#include "web/feed_server.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace qm::web {

// Manages the queues and the task of one fed server at a time. attach comes first, as it supplies
// the executor and the shutdown queue that open_feed and stop rely on; then a run goes through
// open_feed, started and stop. Messages pass through send into the current feed and are dropped
// when there is none. The shutdown queue outlives single runs, while each run gets its own feed.
void FeedServerSlot::attach(const asio::any_io_executor& executor)
{
    executor_ = executor;
    auto [sender, receiver] = net::make_queue<net::Unit>(executor);
    shutdown_sender_.emplace(std::move(sender));
    shutdown_ = std::make_shared<net::QueueReceiver<net::Unit>>(std::move(receiver));
}

net::QueueReceiver<FeedMessage> FeedServerSlot::open_feed(std::size_t capacity)
{
    auto [sender, receiver] = net::make_queue<FeedMessage>(executor_, capacity);
    feed_.emplace(std::move(sender));
    feed_capacity_ = capacity;
    return std::move(receiver);
}

void FeedServerSlot::started(net::TaskHandle task)
{
    running_->store(true);
    task_.emplace(std::move(task));
}

asio::awaitable<void> FeedServerSlot::stop()
{
    (void)shutdown_sender_->try_send(net::Unit{});
    // The task leaves the slot before the wait, so has_task is already false while the server
    // winds down.
    if (auto task = std::exchange(task_, std::nullopt)) {
        co_await task->wait();
    }
    // A shutdown left over from a stop while nothing ran would end the next server at once.
    net::drain(*shutdown_);
    running_->store(false);
    feed_.reset();
}

void FeedServerSlot::send(FeedMessage message)
{
    if (!feed_) {
        return;
    }
    // The largest size_t marks that no count was written; only a written count reaches the
    // overflow warning.
    std::size_t waiting = static_cast<std::size_t>(-1);
    if (feed_->try_send_within(std::move(message), feed_capacity_, &waiting) &&
        waiting != static_cast<std::size_t>(-1)) {
        overflow_->note(waiting);
    }
}

void FeedServerSlot::set_mode(const ModeCell& mode, std::uint8_t value)
{
    // exchange yields the old value, so going from 0 to 1 sends a message and setting 1 again
    // sends none.
    if (mode->exchange(value) != value) {
        send(feed_message::Mode{value});
    }
}

bool FeedServerSlot::forward_feed_command(FeedCommand& command, const ModeCell& mode)
{
    if (auto* c = std::get_if<LiveTimecode>(&command)) {
        send(feed_message::LiveTimecode{c->hours, c->minutes, c->seconds, c->frames,
                                        static_cast<float>(c->fps)});
    } else if (auto* c = std::get_if<FeedText>(&command)) {
        send(feed_message::Text{std::move(c->text), c->number, c->flag});
    } else if (auto* c = std::get_if<DeckTimecode>(&command)) {
        // In any other mode the timecode is dropped, yet the command still counts as handled.
        if (mode->load() == 1) {
            send(std::move(*c));
        }
    } else {
        return false;
    }
    return true;
}

void FeedServerSlot::release()
{
    task_.reset();
    feed_.reset();
    shutdown_sender_.reset();
    shutdown_.reset();
}

asio::awaitable<void> idle_until_shutdown(net::QueueReceiver<FeedMessage> feed,
                                          std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown)
{
    for (;;) {
        auto first = co_await (shutdown->receive() || feed.receive());
        // Index 0 is the shutdown; an empty feed result means the feed has disconnected.
        if (first.index() == 0 || !std::get<1>(first)) {
            co_return;
        }
    }
}

} // namespace qm::web
