// The web server's slot, mode and feed.
#include "web/web_service.hpp"

#include "web/feed_server.hpp"

namespace asio = boost::asio;
namespace fm = qm::web::feed_message;

namespace qm::web {

namespace {

// Turns commands into calls on one FeedServerSlot, which supplies each run's feed and shutdown
// receivers and takes the messages for it. attach must come before the first StartWebServer, which
// spawns the run on the executor stored there. The server, mode cell and event poster are passed
// on to each run.
class Service final : public net::TypedNetService<WebServerCommand, FeedCommand>
{
  public:
    explicit Service(std::shared_ptr<WebServer> server)
        : server_(std::move(server)), mode_(std::make_shared<std::atomic<std::uint8_t>>(0))
    {
    }
    std::string_view name() const override { return kService; }
    net::SharedFlag running() const override { return slot_.running(); }
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        brv_events_ = context.brv_events;
        slot_.attach(executor_);
    }
    asio::awaitable<void> on_command(WebServerCommand command) override
    {
        if (auto* c = std::get_if<StartWebServer>(&command)) {
            auto feed = slot_.open_feed();
            WebServerArgs args{c->port, mode_, std::move(feed), slot_.shutdown(), brv_events_};
            // run is a member coroutine, whose frame does not keep its object alive, so server_ is
            // handed over along with it.
            slot_.started(net::spawn_task(executor_, net::owned_by(server_, server_->run(std::move(args))),
                                          "web server"));
        } else if (std::holds_alternative<StopWebServer>(command)) {
            co_await slot_.stop();
        } else if (auto* c = std::get_if<SetWebViewerMode>(&command)) {
            slot_.set_mode(mode_, c->mode);
        } else if (auto* c = std::get_if<WebChat>(&command)) {
            slot_.send(fm::ChatDatagram{std::move(c->datagram)});
        }
    }
    asio::awaitable<void> on_command(FeedCommand command) override
    {
        (void)slot_.forward_feed_command(command, mode_);
        // Forwarding never suspends; this statement is what makes the function a coroutine.
        co_return;
    }
    void release() override
    {
        slot_.release();
        brv_events_.reset();
    }

  private:
    std::shared_ptr<WebServer> server_;
    // Created once, at 0, and given to each run, so a restarted server gets the same cell as the
    // one before.
    ModeCell mode_;
    FeedServerSlot slot_;
    asio::any_io_executor executor_;
    net::BrvEventPoster brv_events_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<WebServer> server)
{
    return std::make_shared<Service>(std::move(server));
}

} // namespace qm::web
