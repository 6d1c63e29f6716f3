// The Link session's start, stop and tempo.
#include "net/link/link_service.hpp"

#include "logging/net_log.hpp"

namespace asio = boost::asio;
namespace nc = qm::net_command;

namespace qm::link {

namespace {

class Service final : public net::NetService
{
  public:
    explicit Service(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::string_view name() const override { return kService; }
    std::vector<std::size_t> handled() const override
    {
        return net::net_command_indices<nc::StartLink, nc::StopLink, nc::LinkTempo>();
    }
    void attach(const net::NetServiceContext&) override {}
    asio::awaitable<void> handle(NetCommand command) override
    {
        if (std::holds_alternative<nc::StartLink>(command)) {
            if (session_) {
                co_return;
            }
            try {
                session_ = co_await link_->start();
            } catch (const std::exception& e) {
                log::net_log().error("Ableton Link failed to start (port likely in use): {}", e.what());
                session_.reset();
            }
        } else if (std::holds_alternative<nc::StopLink>(command)) {
            if (session_) {
                co_await session_->disable();
                session_.reset();
            }
        } else if (auto* c = std::get_if<nc::LinkTempo>(&command)) {
            if (session_) {
                session_->set_tempo(c->beat, c->bpm);
            }
        }
    }
    void release() override { session_.reset(); }

  private:
    std::shared_ptr<Link> link_;
    std::unique_ptr<LinkSession> session_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<Link> link)
{
    return std::make_shared<Service>(std::move(link));
}

} // namespace qm::link
