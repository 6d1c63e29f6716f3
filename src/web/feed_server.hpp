// The slot of a server fed by the network thread (the web server, the sharing client): its feed, its
// shutdown and its task.
#pragma once

#include "messages/overflow_warning.hpp"
#include "net/manager/async_queue.hpp"
#include "net/manager/net_service.hpp"
#include "net/manager/task_handle.hpp"
#include "web/feed_message.hpp"
#include "web/web_commands.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace qm::web {

// A started server must end when its feed disconnects: a second start detaches the old task and
// disconnects its feed, and the shutdown queue is shared by every run, so an old task that lingered
// could take the unit meant for the current one. Thread-safe: no; used on the network thread
// (running() yes).
class FeedServerSlot
{
  public:
    FeedServerSlot() : running_(std::make_shared<std::atomic<bool>>(false)) {}

    void attach(const boost::asio::any_io_executor& executor);
    // A fed server's queue holds at most this many messages unless its opener asks for fewer: the
    // server runs on the network thread too, so only a server stuck on its clients lets it fill.
    static constexpr std::size_t kDefaultFeedCapacity = 4096;

    // A fresh feed; the previous server's feed disconnects.
    net::QueueReceiver<FeedMessage> open_feed(std::size_t capacity = kDefaultFeedCapacity);
    // Shared by every run; the slot sends one unit on a stop and drains what is left afterwards.
    const std::shared_ptr<net::QueueReceiver<net::Unit>>& shutdown() const { return shutdown_; }
    // Raises the flag and holds the server's task (detaching the one it replaces).
    void started(net::TaskHandle task);
    // Asks the server to end, awaits it, drops stale shutdowns, lowers the flag and disconnects the feed.
    boost::asio::awaitable<void> stop();
    // Dropped when no server is fed, or when the feed is gone, or full (a rate-limited WARN).
    void send(FeedMessage message);
    // Sets the server's mode; a change is sent into the feed.
    void set_mode(const ModeCell& mode, std::uint8_t value);
    // The feed commands every fed server takes: LiveTimecode, FeedText and, in Deck Grid mode (1),
    // DeckTimecode. False for any other command.
    bool forward_feed_command(FeedCommand& command, const ModeCell& mode);
    bool has_task() const { return task_.has_value(); }
    bool has_feed() const { return feed_.has_value(); }
    const net::SharedFlag& running() const { return running_; }
    void release();

  private:
    boost::asio::any_io_executor executor_;
    net::SharedFlag running_;
    std::optional<net::QueueSender<net::Unit>> shutdown_sender_;
    std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown_;
    std::optional<net::TaskHandle> task_;
    std::optional<net::QueueSender<FeedMessage>> feed_;
    std::size_t feed_capacity_ = kDefaultFeedCapacity;
    std::shared_ptr<OverflowWarning> overflow_ = std::make_shared<OverflowWarning>("A fed server's queue");
};

// Takes feed messages and drops them until a shutdown arrives or the feed disconnects, so an unbounded
// feed cannot grow while nothing serves it: what a stand-in server does.
boost::asio::awaitable<void> idle_until_shutdown(net::QueueReceiver<FeedMessage> feed,
                                                 std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown);

} // namespace qm::web
