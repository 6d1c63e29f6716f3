// The feedback window: a message for the maker with an optional e-mail for the reply, sent by the support
// desk; and the support client's download.
#pragma once

#include "controller/program_context.hpp"
#include "messages/command_sender.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace qm::windows {

// Whether a form is sent: the message holds more than white space, and the e-mail is blank or holds an
// "@" (both trimmed by Unicode white space for this check only). Thread-safe: yes.
bool feedback_form_acceptable(const QString& message, const QString& email);

// The handlers behind FeedbackWindow.qml's root signals (names exact):
//   send_feedback(message, email): an acceptable form goes to the support desk as typed, untrimmed; the
//     answer is written into the root's `feedback_accepted` before the signal returns (false also when
//     the network thread takes no more commands), so a refused form keeps its texts;
//   hide_window(): hides the window;
//   request_support_download(): asks the support desk for the support client.
// Thread-safe: no (UI thread only).
class FeedbackWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `net` null: nothing is sent and no form is accepted. `window` null: the window that raised a signal
    // is the one hidden.
    FeedbackWindowBackend(NetCommandSender* net, ProgramWindow* window, QObject* parent = nullptr);

  public slots:
    virtual void send_feedback(const QString& message, const QString& email);
    virtual void hide_window();
    virtual void request_support_download();

  private:
    NetCommandSender* net_;
    QPointer<ProgramWindow> window_;
};

// Ties the window root's three signals to the backend's slots; an error names the signal the root lacks.
Result<void> connect_feedback_window(QObject& root, FeedbackWindowBackend& backend);

// The module: the window named "feedback", 400 x 350 and never another size, sending through the
// program's network queue.
std::shared_ptr<WindowModule> make_feedback_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
