// The chat window while it is a frame of the window layer: its rows drawn from the web viewer's chat, its
// send and name edits handed to that chat.
#pragma once

#include "controller/program_handlers.hpp"
#include "web/chat.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qm::app {

// A row as the chat window draws it: "[" time "] - " sender ": " message.
std::string chat_row_text(const web::ChatRow& row);

// The chat window as the chat sees it; it keeps the newest kChatHistoryLimit rows. Thread-safe: no (UI
// thread only).
class ChatWindowView final : public web::ChatView
{
  public:
    explicit ChatWindowView(windows::ChatWindow& window) : window_(window) {}
    void set_chat_recipients(const std::vector<std::string>& recipients) override;
    void append_chat_message(const std::string& sender, const std::string& text,
                             const std::string& time) override;
    void set_chat_messages(const std::vector<web::ChatRow>& rows) override;

  private:
    windows::ChatWindow& window_;
};

// The controller's window handlers, with the chat window's send and name edit answered by `chat`, which
// draws into the chat window once the windows exist. `chat` null: both do nothing.
class ProgramWindowHandlers final : public controller::ControllerWindowHandlers
{
  public:
    ProgramWindowHandlers(std::shared_ptr<controller::DeckHandlerContext> context,
                          std::shared_ptr<midi::MidiDevices> midi,
                          std::shared_ptr<const project::ProjectTaskContext> project,
                          std::shared_ptr<controller::FileWork> files, std::shared_ptr<web::Chat> chat);
    ~ProgramWindowHandlers() override;

    void windows_created(windows::WindowSet& windows) override;
    void send_chat(const QString& recipient, const QString& name, const QString& message) override;
    void chat_user_name_edited(const QString& name) override;

  private:
    std::shared_ptr<web::Chat> chat_;
    std::unique_ptr<ChatWindowView> view_;
};

} // namespace qm::app
