// The support desk's commands as detached tasks, and the resend of kept feedback as the network starts.
#include "net/support/support_service.hpp"

#include "net/manager/task_handle.hpp"
#include "net/support/feedback_form.hpp"

namespace asio = boost::asio;

namespace qm::support {

namespace {

class Service final : public net::TypedNetService<SupportCommand>
{
  public:
    explicit Service(std::shared_ptr<SupportDesk> desk) : desk_(std::move(desk)) {}
    std::string_view name() const override { return kService; }
    // Feedback kept while the network was down goes out again once, as the network thread starts.
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        net::spawn_detached(executor_, net::owned_by(desk_, desk_->resend_saved_feedback()),
                            "feedback resend");
    }
    asio::awaitable<void> on_command(SupportCommand command) override
    {
        if (auto* c = std::get_if<SubmitFeedback>(&command)) {
            net::spawn_detached(executor_,
                                net::owned_by(desk_, desk_->submit_feedback(feedback_form(
                                                         std::move(c->message), std::move(c->email)))),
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
