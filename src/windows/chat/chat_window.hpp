// The chat window: the operators' chat as timed lines, written to everyone on the feed group or to one
// feed source under a remembered name; the newest line stays in view.
#pragma once

#include "controller/program_context.hpp"
#include "ui/list_models.hpp"
#include "web/chat.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qm::windows {

// One chat line as the window shows it: "[" time "] - " sender ": " message.
struct ChatLine
{
    QString message;
    QString sender;
    QString time;
    bool operator==(const ChatLine&) const = default;
};

} // namespace qm::windows

namespace qm::ui {

// QML reads a line by its roles message, sender and time; `get(row)` gives the three as a record.
template <> struct RowTraits<windows::ChatLine>
{
    static constexpr int kMessageRole = Qt::UserRole + 10;
    static constexpr int kSenderRole = Qt::UserRole + 11;
    static constexpr int kTimeRole = Qt::UserRole + 12;
    static bool same(const windows::ChatLine& a, const windows::ChatLine& b) { return a == b; }
    static QVariant to_variant(const windows::ChatLine& value);
    static bool from_variant(const QVariant& v, windows::ChatLine& out);
    static QHash<int, QByteArray> roles();
    static QVariant role(const windows::ChatLine& value, int role);
};

} // namespace qm::ui

namespace qm::windows {

// The lines as the window shows them. Besides a line's three texts, the role `serial` numbers the lines
// in the order they came and `first_serial` is the first row's number: the view places row i at
// 30 x (serial - first_serial), so dropping the oldest lines moves no other row, only the layer that holds
// them all. Numbers start again from 0 (one change of every row's number) before they grow past what a
// scene's float coordinates hold exactly. Thread-safe: no (UI thread only).
class ChatLinesModel : public ui::ListModel<ChatLine>
{
    Q_OBJECT
    Q_PROPERTY(double first_serial READ first_serial NOTIFY first_serial_changed)

  public:
    static constexpr int kSerialRole = Qt::UserRole + 13;
    // The first row's number at which all are numbered from 0 again: 30 x this stays far below 2^24.
    static constexpr std::uint64_t kRenumberAt = 1U << 16;

    explicit ChatLinesModel(std::vector<ChatLine> rows = {}, QObject* parent = nullptr)
        : ListModel(std::move(rows), ChatLine{}, parent)
    {
    }

    double first_serial() const { return double(first_serial_); }
    std::uint64_t serial(int row) const { return first_serial_ + std::uint64_t(row); }

    // As the list model's: a row added or removed before others renumbers those after it. Lines that
    // were the first ones and are gone from the start of `rows` (the history after a send at its bound)
    // are one removal at the front, so the rows after them stay as they are.
    void replace_rows(std::vector<ChatLine> rows);
    // The rows after the removed ones keep their numbers.
    void remove_front(std::size_t count);

  signals:
    void first_serial_changed();

  protected:
    QVariant row_role(int row, int role) const override;
    QHash<int, QByteArray> record_roles() const override;

  private:
    // How many first rows `next` no longer starts with: the rest of the rows is where it begins.
    std::size_t dropped_front(const std::vector<ChatLine>& next) const;

    std::uint64_t first_serial_ = 0;
};

// The window over ChatWindow.qml, as the chat sees it. What the QML and the program share (names exact):
//   Root properties the program writes: `messages` (the lines model, set once at creation and then only
//     refilled or appended to), `recipients` (the "To" choices, a text model set once and refilled),
//     `user_name` (the name shown; the window writes it too when the name is committed); read:
//     `message_text` (the message field's text).
//   Root signals the backend receives: send_chat (recipient, name, message), name_changed (name).
// It keeps the newest kChatHistoryLimit lines. Thread-safe: no (UI thread only).
class ChatWindow : public ProgramWindow, public web::ChatView
{
  public:
    // Builds the window from ChatWindow.qml with no lines and "Everyone" as the one recipient.
    static Result<std::unique_ptr<ChatWindow>> create(ui::UiEngine& ui);

    void set_chat_recipients(const std::vector<std::string>& recipients) override;
    void append_chat_message(const std::string& sender, const std::string& text,
                             const std::string& time) override;
    void set_chat_messages(const std::vector<web::ChatRow>& rows) override;

    // The lines shown, the ones still waiting for the next refresh included.
    ChatLinesModel& messages()
    {
        flush_lines();
        return *messages_;
    }
    ui::TextListModel& recipients() { return *recipients_; }
    void set_user_name(const QString& name) { set_root_property("user_name", name); }
    QString user_name() const { return root_property("user_name").toString(); }
    QString message_text() const { return root_property("message_text").toString(); }

  private:
    QM_PROGRAM_WINDOW_BASICS(ChatWindow)
    // Lines arriving between two refreshes reach the list together: a flood costs the window one change of
    // its rows a refresh, not one per line, and nothing while the window is hidden.
    void flush_lines();
    std::unique_ptr<ChatLinesModel> messages_ = std::make_unique<ChatLinesModel>();
    std::deque<ChatLine> pending_; // the newest kChatHistoryLimit lines not shown yet
    std::unique_ptr<QTimer> flush_timer_;
    std::unique_ptr<ui::TextListModel> recipients_ = std::make_unique<ui::TextListModel>();
};

// The handlers behind the window's two signals: the send and the name commit go to the web viewer's
// chat, which answers with the window's new lines. Thread-safe: no (UI thread only).
class ChatWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `chat` null: both signals do nothing.
    explicit ChatWindowBackend(std::shared_ptr<web::Chat> chat, QObject* parent = nullptr);

  public slots:
    virtual void send_chat(const QString& recipient, const QString& name, const QString& message);
    virtual void name_changed(const QString& name);

  private:
    std::shared_ptr<web::Chat> chat_;
};

// Ties the window root's two signals to the backend's slots; an error names the signal the root lacks.
Result<void> connect_chat_window(QObject& root, ChatWindowBackend& backend);

// The module: the window named "chat", 600 x 500 when opened, with the name start-up read from state.json.
// The `web::Chat` the program provides takes its sends and name commits and draws into it (none: the
// window shows no lines and its signals do nothing).
std::shared_ptr<WindowModule> make_chat_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
