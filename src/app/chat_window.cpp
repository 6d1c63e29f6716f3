// The chat window's rows and actions over the web viewer's chat.
#include "app/chat_window.hpp"

#include "windows/program_windows.hpp"

#include <QPointer>
#include <QStringList>

#include <utility>

namespace qm::app {

namespace {

// Connects the web viewer's chat and the chat window in both directions. Once the windows exist,
// ProgramWindowHandlers gives the chat a function that finds its view, and the chat draws through
// that ChatWindowView, which formats the rows and caps their number. The other way, sends and name
// edits from the window are converted from QString and handed to the chat.
QString row_text(const std::string& time, const std::string& sender, const std::string& text)
{
    return QString::fromStdString(chat_row_text(web::ChatRow{time, sender, text}));
}

} // namespace

std::string chat_row_text(const web::ChatRow& row)
{
    // Time "12:05", sender "Desk" and text "go" give "[12:05] - Desk: go".
    return "[" + row.time + "] - " + row.sender + ": " + row.text;
}

void ChatWindowView::set_chat_recipients(const std::vector<std::string>& recipients)
{
    QStringList names;
    for (const std::string& name : recipients) {
        names.append(QString::fromStdString(name));
    }
    window_.set_recipients(names);
}

void ChatWindowView::append_chat_message(const std::string& sender, const std::string& text,
                                         const std::string& time)
{
    ui::TextListModel& rows = window_.messages();
    rows.append(row_text(time, sender, text));
    // The new row goes in first and the oldest go out after it: a list already at the limit grows
    // to one over, and one row is removed. The subtraction cannot wrap, as it runs only above the
    // limit.
    if (rows.size() > int(web::kChatHistoryLimit)) {
        rows.remove_front(std::size_t(rows.size()) - web::kChatHistoryLimit);
    }
}

void ChatWindowView::set_chat_messages(const std::vector<web::ChatRow>& rows)
{
    // Index of the oldest row to keep. Three rows over the limit give 3, so the first three are
    // skipped; the test keeps the unsigned subtraction from wrapping on a shorter list, which
    // starts at 0.
    const std::size_t first = rows.size() > web::kChatHistoryLimit ? rows.size() - web::kChatHistoryLimit : 0;
    std::vector<QString> texts;
    texts.reserve(rows.size() - first);
    for (std::size_t i = first; i < rows.size(); ++i) {
        texts.push_back(row_text(rows[i].time, rows[i].sender, rows[i].text));
    }
    window_.messages().replace_rows(std::move(texts));
}

ProgramWindowHandlers::ProgramWindowHandlers(std::shared_ptr<controller::DeckHandlerContext> context,
                                             std::shared_ptr<midi::MidiDevices> midi,
                                             std::shared_ptr<const project::ProjectTaskContext> project,
                                             std::shared_ptr<controller::FileWork> files,
                                             std::shared_ptr<web::Chat> chat)
    : ControllerWindowHandlers(std::move(context), std::move(midi), std::move(project), std::move(files)),
      chat_(std::move(chat))
{
}

ProgramWindowHandlers::~ProgramWindowHandlers()
{
    // The chat is shared and may outlive this object, while its function holds a bare pointer to
    // view_. Clearing it here comes before view_ is destroyed with the other members.
    if (chat_) {
        chat_->set_view({});
    }
}

void ProgramWindowHandlers::windows_created(windows::WindowSet& windows)
{
    ControllerWindowHandlers::windows_created(windows);
    if (chat_ && windows.chat) {
        view_ = std::make_unique<ChatWindowView>(*windows.chat);
        // The window may go before the chat: then there is none to draw into.
        chat_->set_view([view = view_.get(),
                         window = QPointer<windows::ChatWindow>(windows.chat.get())]() -> web::ChatView* {
            // The test is on the window, not the view: view_ lives on after the window is deleted,
            // but its reference then leads nowhere. QPointer turns null at that deletion.
            return window ? view : nullptr;
        });
    }
}

void ProgramWindowHandlers::send_chat(const QString& recipient, const QString& name, const QString& message)
{
    if (chat_) {
        chat_->send(recipient.toStdString(), name.toStdString(), message.toStdString());
    }
}

void ProgramWindowHandlers::chat_user_name_edited(const QString& name)
{
    if (chat_) {
        chat_->name_edited(name.toStdString());
    }
}

} // namespace qm::app
