// The BRV event queue with counted senders.
#include "feed/processing/brv_event_channel.hpp"

#include <atomic>
#include <cstddef>

#include "messages/command_queue.hpp"

namespace qm::feed {
namespace detail {

// Ties an event queue to a count of its senders, so that it closes when the last sender goes, or
// earlier through the receiver. Both ends hold this state by shared pointer, so it outlives
// whichever end goes first.
struct BrvEventChannelState
{
    CommandQueue<BrvEvent> queue;
    std::atomic<std::size_t> senders{0};
};

} // namespace detail

BrvEventSender::BrvEventSender(std::shared_ptr<detail::BrvEventChannelState> state) : state_(std::move(state))
{
    // A sender without state is not counted, and its post hands the event straight back.
    if (state_)
        state_->senders.fetch_add(1, std::memory_order_relaxed);
}

BrvEventSender::BrvEventSender(const BrvEventSender& other) : BrvEventSender(other.state_) {}

// The count moves along with the pointer; the emptied source skips the decrement in its
// destructor.
BrvEventSender::BrvEventSender(BrvEventSender&& other) noexcept : state_(std::move(other.state_)) {}

// The by-value parameter carries the old state away after the swap, and its destructor may close
// that queue.
BrvEventSender& BrvEventSender::operator=(BrvEventSender other) noexcept
{
    std::swap(state_, other.state_);
    return *this;
}

BrvEventSender::~BrvEventSender()
{
    // fetch_sub returns the value before the decrement, so 1 means this was the last sender.
    if (state_ && state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        state_->queue.close();
    }
}

std::optional<BrvEvent> BrvEventSender::post(BrvEvent event)
{
    if (!state_)
        return event;
    return state_->queue.post(std::move(event));
}

BrvEventReceiver::BrvEventReceiver(std::shared_ptr<detail::BrvEventChannelState> state)
    : state_(std::move(state))
{
}

BrvEventReceiver::~BrvEventReceiver()
{
    state_->queue.close();
}

std::optional<BrvEvent> BrvEventReceiver::receive()
{
    return state_->queue.receive();
}

bool BrvEventReceiver::receive_all(std::deque<BrvEvent>& batch)
{
    return state_->queue.receive_all(batch);
}

void BrvEventReceiver::close()
{
    state_->queue.close();
}

std::pair<BrvEventSender, std::shared_ptr<BrvEventReceiver>> make_brv_event_channel()
{
    auto state = std::make_shared<detail::BrvEventChannelState>();
    // Copies the pointer before the next line moves it away; the count is 1 from here on.
    BrvEventSender sender(state);
    auto receiver = std::make_shared<BrvEventReceiver>(std::move(state));
    return {std::move(sender), std::move(receiver)};
}

} // namespace qm::feed
