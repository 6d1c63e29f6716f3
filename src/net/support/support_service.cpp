// The support desk's commands as detached tasks.
#include "net/support/support_service.hpp"

#include "net/manager/task_handle.hpp"

namespace asio = boost::asio;
namespace nc = qm::net_command;

namespace qm::support {

namespace {

class Service final : public net::NetService
{
  public:
    explicit Service(std::shared_ptr<SupportDesk> desk) : desk_(std::move(desk)) {}
    std::string_view name() const override { return kService; }
    std::vector<std::size_t> handled() const override
    {
        return net::net_command_indices<nc::SubmitFeedback, nc::ResendSavedFeedback,
                                        nc::DownloadSupportClient>();
    }
    void attach(const net::NetServiceContext& context) override { executor_ = context.executor; }
    asio::awaitable<void> handle(NetCommand command) override
    {
        if (auto* c = std::get_if<nc::SubmitFeedback>(&command)) {
            FeedbackRecord record{{"name", c->email},
                                  {"email", c->email},
                                  {"subject", "Quillmarsh Feedback Submission"},
                                  {"message", std::move(c->message)}};
            net::spawn_detached(executor_, net::owned_by(desk_, desk_->submit_feedback(std::move(record))),
                                "feedback submission");
        } else if (std::holds_alternative<nc::ResendSavedFeedback>(command)) {
            net::spawn_detached(executor_, net::owned_by(desk_, desk_->resend_saved_feedback()),
                                "feedback resend");
        } else if (std::holds_alternative<nc::DownloadSupportClient>(command)) {
            net::spawn_detached(executor_, net::owned_by(desk_, desk_->download_support_client()),
                                "support client download");
        }
        co_return;
    }

  private:
    std::shared_ptr<SupportDesk> desk_;
    asio::any_io_executor executor_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<SupportDesk> desk)
{
    return std::make_shared<Service>(std::move(desk));
}

} // namespace qm::support
