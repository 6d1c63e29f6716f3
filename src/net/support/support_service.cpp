// The support desk's commands as detached tasks.
#include "net/support/support_service.hpp"

#include "net/manager/task_handle.hpp"

namespace asio = boost::asio;

namespace qm::support {

namespace {

class Service final : public net::TypedNetService<SupportCommand>
{
  public:
    explicit Service(std::shared_ptr<SupportDesk> desk) : desk_(std::move(desk)) {}
    std::string_view name() const override { return kService; }
    void attach(const net::NetServiceContext& context) override { executor_ = context.executor; }
    asio::awaitable<void> on_command(SupportCommand command) override
    {
        if (auto* c = std::get_if<SubmitFeedback>(&command)) {
            FeedbackRecord record{{"name", c->email},
                                  {"email", c->email},
                                  {"subject", "Quillmarsh Feedback Submission"},
                                  {"message", std::move(c->message)}};
            net::spawn_detached(executor_, net::owned_by(desk_, desk_->submit_feedback(std::move(record))),
                                "feedback submission");
        } else if (std::holds_alternative<ResendSavedFeedback>(command)) {
            net::spawn_detached(executor_, net::owned_by(desk_, desk_->resend_saved_feedback()),
                                "feedback resend");
        } else if (std::holds_alternative<DownloadSupportClient>(command)) {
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
