// The feedback window's module: the backend its signals reach and the making of the window.
#include "windows/feedback/feedback_window.hpp"

#include "messages/service_command.hpp"
#include "net/support/support_commands.hpp"
#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QWindow>

#include <string>
#include <string_view>
#include <utility>

namespace qm::windows {

// Carries the feedback form from the window's QML root to the support service's command queue. A
// root signal enters a FeedbackWindowBackend slot directly; the slot checks the form with
// feedback_form_acceptable, posts a command and writes the outcome back into the root before the
// signal returns. The module's creator makes the window first, connects the backend to its root
// next and registers the window last.
bool feedback_form_acceptable(const QString& message, const QString& email)
{
    // A blank e-mail passes, since it is optional: "Hello" with "  " is accepted, while "Hello"
    // with "anna" is refused for want of an "@".
    const QString trimmed_email = email.trimmed();
    return !message.trimmed().isEmpty() && (trimmed_email.isEmpty() || trimmed_email.contains(u'@'));
}

FeedbackWindowBackend::FeedbackWindowBackend(NetCommandSender* net, ProgramWindow* window, QObject* parent)
    : QObject(parent), net_(net), window_(window)
{
}

void FeedbackWindowBackend::send_feedback(const QString& message, const QString& email)
{
    // Starts as refused, so a null queue and an unacceptable form give the same answer as a full
    // queue.
    bool accepted = false;
    if (net_ != nullptr && feedback_form_acceptable(message, email)) {
        // A command the queue refuses is given back: the form then keeps its texts.
        accepted = !post_to_service<support::SupportCommand>(
            *net_, support::kService, support::SubmitFeedback{message.toStdString(), email.toStdString()});
    }
    // The answer goes to the root that raised the signal, which reads it as soon as the signal returns.
    if (QObject* root = sender()) {
        // sender() is null when the slot is called as a plain method; the answer then goes through
        // window_.
        root->setProperty("feedback_accepted", accepted);
    } else if (window_) {
        window_->set_root_property("feedback_accepted", accepted);
    }
}

void FeedbackWindowBackend::hide_window()
{
    if (window_) {
        window_->hide();
    } else if (auto* shown = qobject_cast<QWindow*>(sender())) {
        shown->hide();
    }
}

void FeedbackWindowBackend::request_support_download()
{
    if (net_ != nullptr) {
        (void)post_to_service<support::SupportCommand>(*net_, support::kService,
                                                       support::DownloadSupportClient{});
    }
}

Result<void> connect_feedback_window(QObject& root, FeedbackWindowBackend& backend)
{
    // Direct: the slot answers in `feedback_accepted` before the signal returns.
    return ui::connect_root_signals(
        &root, backend,
        {
            {SIGNAL(send_feedback(QString, QString)), SLOT(send_feedback(QString, QString))},
            {SIGNAL(hide_window()), SLOT(hide_window())},
            {SIGNAL(request_support_download()), SLOT(request_support_download())},
        });
}

namespace {

constexpr std::string_view kName = "feedback";

Result<void> create_feedback_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = create_program_window<ProgramWindow>(c.ui, "FeedbackWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    ProgramWindow* window = made.value().get();
    // The window is the backend's parent, so the backend is deleted with it, on the error returns
    // below too.
    auto* backend = new FeedbackWindowBackend(program.net, window, window);
    if (window->window() == nullptr) {
        return make_error("the window has no root object");
    }
    if (auto connected = connect_feedback_window(*window->window(), *backend); !connected) {
        return connected;
    }
    // Moves the owner away, so nothing may read `made` after this; `window` was taken from it
    // beforehand.
    c.windows.add_window(std::string(kName), std::move(made.value()), QSize(400, 350));
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_feedback_window_module(const controller::ProgramContext& program)
{
    // Captures the context by value, so creation does not depend on the caller's reference still
    // being alive.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_feedback_window(program, c); });
}

} // namespace qm::windows
