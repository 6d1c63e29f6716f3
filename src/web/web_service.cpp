// The web server's slot, mode and feed.
#include "web/web_service.hpp"

#include "net/manager/feed_server.hpp"

namespace asio = boost::asio;
namespace nc = qm::net_command;
namespace fm = qm::net::feed_message;

namespace qm::web {

namespace {

class Service final : public net::NetService
{
  public:
    explicit Service(std::shared_ptr<WebServer> server)
        : server_(std::move(server)), mode_(std::make_shared<std::atomic<std::uint8_t>>(0))
    {
    }
    std::string_view name() const override { return kService; }
    std::vector<std::size_t> handled() const override
    {
        return net::net_command_indices<nc::StartWebServer, nc::StopWebServer, nc::SetWebViewerMode,
                                        nc::WebChat, nc::LiveTimecode, nc::FeedText, nc::DeckTimecode>();
    }
    net::SharedFlag running() const override { return slot_.running(); }
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        brv_events_ = context.brv_events;
        slot_.attach(executor_);
    }
    asio::awaitable<void> handle(NetCommand command) override
    {
        if (auto* c = std::get_if<nc::StartWebServer>(&command)) {
            auto feed = slot_.open_feed();
            WebServerArgs args{c->port, mode_, std::move(feed), slot_.shutdown(), brv_events_};
            slot_.started(net::spawn_task(executor_, net::owned_by(server_, server_->run(std::move(args))),
                                          "web server"));
        } else if (std::holds_alternative<nc::StopWebServer>(command)) {
            co_await slot_.stop();
        } else if (auto* c = std::get_if<nc::SetWebViewerMode>(&command)) {
            slot_.set_mode(mode_, c->mode);
        } else if (auto* c = std::get_if<nc::WebChat>(&command)) {
            slot_.send(fm::ChatDatagram{std::move(c->datagram)});
        } else {
            (void)slot_.forward_feed_command(command, mode_);
        }
    }
    void release() override
    {
        slot_.release();
        brv_events_.reset();
    }

  private:
    std::shared_ptr<WebServer> server_;
    net::ModeCell mode_;
    net::FeedServerSlot slot_;
    asio::any_io_executor executor_;
    net::BrvEventPoster brv_events_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<WebServer> server)
{
    return std::make_shared<Service>(std::move(server));
}

} // namespace qm::web
