// The BRV event queue: bounded (QueuePolicy<BrvEvent>), many senders, one receiver; it closes when the
// last sender goes.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "feed/events/brv_event.hpp"
#include "messages/command_sender.hpp"

namespace qm::feed {

namespace detail {
struct BrvEventChannelState;
}

// A sending end. Copies count as senders; when the last copy is destroyed the receiver drains
// what is queued and then sees the end. Thread-safe: yes (each copy may live on its own thread).
class BrvEventSender final : public CommandSender<BrvEvent>
{
  public:
    explicit BrvEventSender(std::shared_ptr<detail::BrvEventChannelState> state);
    BrvEventSender(const BrvEventSender& other);
    BrvEventSender(BrvEventSender&& other) noexcept;
    BrvEventSender& operator=(BrvEventSender other) noexcept;
    ~BrvEventSender() override;

    // Never waits; gives the event back once the receiver has gone, or when the queue is full for the
    // event's kind (logged by the queue, rate-limited).
    std::optional<BrvEvent> post(BrvEvent event) override;

  private:
    std::shared_ptr<detail::BrvEventChannelState> state_;
};

// The one receiving end. Thread-safe: yes (meant for the one consumer).
class BrvEventReceiver
{
  public:
    explicit BrvEventReceiver(std::shared_ptr<detail::BrvEventChannelState> state);
    BrvEventReceiver(const BrvEventReceiver&) = delete;
    BrvEventReceiver& operator=(const BrvEventReceiver&) = delete;
    // Later posts are refused.
    ~BrvEventReceiver();

    // The next event, waiting without a timeout; none once every sender has gone and the queue is
    // drained.
    std::optional<BrvEvent> receive();

    // Moves every queued event, in arrival order, into the empty `batch`, waiting while none is;
    // false once every sender has gone and the queue is drained.
    bool receive_all(std::deque<BrvEvent>& batch);

    // Refuses later posts; what is queued is still received, then the end.
    void close();

  private:
    std::shared_ptr<detail::BrvEventChannelState> state_;
};

std::pair<BrvEventSender, std::shared_ptr<BrvEventReceiver>> make_brv_event_channel();

} // namespace qm::feed
