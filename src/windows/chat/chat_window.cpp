// The chat window's module: the window, its lines and recipients, and the backend its signals reach.
#include "windows/chat/chat_window.hpp"

#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QPointer>
#include <QQuickWindow>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace qm::ui {

// The keys must stay the same as those from_variant reads.
QVariant RowTraits<windows::ChatLine>::to_variant(const windows::ChatLine& value)
{
    return QVariantMap{{"message", value.message}, {"sender", value.sender}, {"time", value.time}};
}

// Only an exact QVariantMap is accepted, and `out` is left alone otherwise. A missing key does not
// fail; it gives an empty string.
bool RowTraits<windows::ChatLine>::from_variant(const QVariant& v, windows::ChatLine& out)
{
    if (v.metaType() != QMetaType::fromType<QVariantMap>()) {
        return false;
    }
    const QVariantMap map = v.toMap();
    // Positional: message, sender, time. All three are strings, so a swapped pair would compile.
    out = {map.value("message").toString(), map.value("sender").toString(), map.value("time").toString()};
    return true;
}

QHash<int, QByteArray> RowTraits<windows::ChatLine>::roles()
{
    return {{kMessageRole, "message"}, {kSenderRole, "sender"}, {kTimeRole, "time"}};
}

// The serial is not part of a line, so ChatLinesModel::row_role answers that role before it gets
// here.
QVariant RowTraits<windows::ChatLine>::role(const windows::ChatLine& value, int role)
{
    switch (role) {
    case kMessageRole:
        return value.message;
    case kSenderRole:
        return value.sender;
    case kTimeRole:
        return value.time;
    default:
        return {};
    }
}

} // namespace qm::ui

namespace qm::windows {

// Finds how many of the oldest rows `next` no longer has, by looking for the place where the rest
// of the present rows equals the start of `next`. Rows A B C D against C D E give 2: C is found at
// 2, and C D matches.
std::size_t ChatLinesModel::dropped_front(const std::vector<ChatLine>& next) const
{
    // Lines repeat (the same text in the same second): a few places where `next` could begin are tried,
    // not every one, so a list of equal lines costs a few passes, not one per row.
    constexpr int kPlacesTried = 4;
    const std::vector<ChatLine>& now = rows();
    if (now.empty() || next.empty() || now.front() == next.front()) {
        return 0;
    }
    int tried = 0;
    for (std::size_t dropped = 1; dropped < now.size() && tried < kPlacesTried; ++dropped) {
        if (!(now[dropped] == next.front())) {
            continue;
        }
        // Only rows equal to the first of `next` count as a try; the rows passed over cost one
        // comparison each.
        ++tried;
        const auto kept = std::ptrdiff_t(now.size() - dropped);
        // The size test must come first: std::equal reads as many elements from `next` as there
        // are kept rows and would run past its end.
        if (std::size_t(kept) <= next.size() &&
            std::equal(now.begin() + std::ptrdiff_t(dropped), now.end(), next.begin())) {
            return dropped;
        }
    }
    // No overlap found. This is a usable answer too: the caller then replaces the rows without
    // shifting them first.
    return 0;
}

// Drops the rows that scrolled off first, so that lines present before and after are matched in
// place and the serial count moves on with them.
void ChatLinesModel::replace_rows(std::vector<ChatLine> rows)
{
    remove_front(dropped_front(rows));
    // Measured after the removal above, which has already announced its own change.
    const std::size_t old_size = this->rows().size();
    const std::size_t shorter = std::min(old_size, rows.size());
    std::size_t head = 0;
    // `head` is the length of the unchanged start. It is counted here because `rows` is moved away
    // next.
    while (head < shorter && this->rows()[head] == rows[head]) {
        ++head;
    }
    ListModel::replace_rows(std::move(rows));
    // Rows added or removed before the end move the rows after them to other numbers.
    if (std::size_t(size()) != old_size && head < shorter) {
        emit dataChanged(index(int(head)), index(size() - 1), {kSerialRole});
    }
}

void ChatLinesModel::remove_front(std::size_t count)
{
    // More than there is means all rows; an empty model returns below without a signal.
    count = std::min(count, rows().size());
    if (count == 0) {
        return;
    }
    ListModel::remove_front(count);
    first_serial_ += count;
    // Starting over keeps the serial from growing without end. The remaining rows all get new
    // serials at that moment, so the views must read them again.
    if (first_serial_ >= kRenumberAt) {
        first_serial_ = 0;
        if (size() > 0) {
            emit dataChanged(index(0), index(size() - 1), {kSerialRole});
        }
    }
    // Emitted last, once the rows and the count agree.
    emit first_serial_changed();
}

QVariant ChatLinesModel::row_role(int row, int role) const
{
    if (role == kSerialRole) {
        // A double, the number type of QML's JavaScript.
        return double(serial(row));
    }
    return ListModel::row_role(row, role);
}

QHash<int, QByteArray> ChatLinesModel::record_roles() const
{
    QHash<int, QByteArray> roles = ListModel::record_roles();
    roles.insert(kSerialRole, "serial");
    return roles;
}

namespace {

// The display refresh's pace: a line waits at most one refresh to show.
constexpr std::chrono::milliseconds kFlushInterval{30};

// The parameters are sender, text, time, but ChatLine starts with the message, hence the changed
// order below.
ChatLine chat_line(const std::string& sender, const std::string& text, const std::string& time)
{
    return {QString::fromStdString(text), QString::fromStdString(sender), QString::fromStdString(time)};
}

} // namespace

Result<std::unique_ptr<ChatWindow>> ChatWindow::create(ui::UiEngine& ui)
{
    auto made = create_program_window<ChatWindow>(ui, "ChatWindow.qml", true);
    if (!made) {
        return made;
    }
    ChatWindow& window = *made.value();
    // Stands until set_chat_recipients replaces the whole list, this entry included.
    window.recipients_->replace_rows({QStringLiteral("Everyone")});
    window.set_root_property("messages", QVariant::fromValue<QObject*>(window.messages_.get()));
    window.flush_timer_ = std::make_unique<QTimer>();
    // The first waiting line starts the timer, and lines that follow within the interval are shown
    // by the same flush.
    window.flush_timer_->setSingleShot(true);
    window.flush_timer_->setInterval(kFlushInterval);
    // A hidden window keeps its newest lines aside and shows them when it opens.
    QObject::connect(window.flush_timer_.get(), &QTimer::timeout, [w = &window] {
        if (w->is_visible()) {
            w->flush_lines();
        }
    });
    if (QQuickWindow* shown = window.window()) {
        // The timer is the context object, so this connection ends with it even if the
        // QQuickWindow lives longer. A flush skipped while hidden is made up for here.
        QObject::connect(shown, &QWindow::visibleChanged, window.flush_timer_.get(),
                         [w = &window](bool visible) {
                             if (visible) {
                                 w->flush_lines();
                             }
                         });
    }
    window.set_root_property("recipients", QVariant::fromValue<QObject*>(window.recipients_.get()));
    return made;
}

void ChatWindow::set_chat_recipients(const std::vector<std::string>& recipients)
{
    std::vector<QString> names;
    names.reserve(recipients.size());
    for (const std::string& name : recipients) {
        names.push_back(QString::fromStdString(name));
    }
    recipients_->replace_rows(std::move(names));
}

void ChatWindow::append_chat_message(const std::string& sender, const std::string& text,
                                     const std::string& time)
{
    pending_.push_back(chat_line(sender, text, time));
    // Bounds what a hidden window collects: beyond the history limit the oldest waiting line goes.
    if (pending_.size() > web::kChatHistoryLimit) {
        pending_.pop_front();
    }
    // A running timer is not started again: that would put the flush off with each new line, and a
    // busy chat might not show at all. Lines that come before create has made the timer just wait.
    if (flush_timer_ && !flush_timer_->isActive()) {
        flush_timer_->start();
    }
}

void ChatWindow::flush_lines()
{
    if (pending_.empty()) {
        return;
    }
    std::vector<ChatLine> lines(std::make_move_iterator(pending_.begin()),
                                std::make_move_iterator(pending_.end()));
    // The elements were moved from and hold no usable text, so they must go before the next
    // append.
    pending_.clear();
    // The new lines fill the list alone, so none of the old ones would stay.
    if (lines.size() >= web::kChatHistoryLimit) {
        messages_->replace_rows(std::move(lines));
        return;
    }
    const std::size_t kept = std::size_t(messages_->size());
    // Room is made before appending, so the model does not exceed the limit in between. With a
    // limit of 100, 98 rows kept and 5 waiting, the oldest 3 go.
    if (kept + lines.size() > web::kChatHistoryLimit) {
        messages_->remove_front(kept + lines.size() - web::kChatHistoryLimit);
    }
    messages_->append_rows(std::move(lines));
}

void ChatWindow::set_chat_messages(const std::vector<web::ChatRow>& rows)
{
    // The given rows are the whole list now; lines still waiting would otherwise be added behind
    // them at the next flush.
    pending_.clear();
    // Keeps the newest rows: 130 of them with a limit of 100 start at 30. The comparison also
    // keeps the unsigned subtraction from wrapping.
    const std::size_t first = rows.size() > web::kChatHistoryLimit ? rows.size() - web::kChatHistoryLimit : 0;
    std::vector<ChatLine> lines;
    lines.reserve(rows.size() - first);
    for (std::size_t i = first; i < rows.size(); ++i) {
        lines.push_back(chat_line(rows[i].sender, rows[i].text, rows[i].time));
    }
    messages_->replace_rows(std::move(lines));
}

// `chat` may be null; the slots then do nothing.
ChatWindowBackend::ChatWindowBackend(std::shared_ptr<web::Chat> chat, QObject* parent)
    : QObject(parent), chat_(std::move(chat))
{
}

void ChatWindowBackend::send_chat(const QString& recipient, const QString& name, const QString& message)
{
    if (chat_) {
        chat_->send(recipient.toStdString(), name.toStdString(), message.toStdString());
    }
}

void ChatWindowBackend::name_changed(const QString& name)
{
    if (chat_) {
        chat_->name_edited(name.toStdString());
    }
}

// The signatures are matched as text at run time, so they must agree with the QML's signals to the
// letter.
Result<void> connect_chat_window(QObject& root, ChatWindowBackend& backend)
{
    return ui::connect_root_signals(
        &root, backend,
        {
            {SIGNAL(send_chat(QString, QString, QString)), SLOT(send_chat(QString, QString, QString))},
            {SIGNAL(name_changed(QString)), SLOT(name_changed(QString))},
        });
}

namespace {

constexpr std::string_view kName = "chat";

Result<void> create_chat_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = ChatWindow::create(c.ui);
    if (!made) {
        return Error{made.error()};
    }
    ChatWindow* window = made.value().get();
    // Set before the signals are connected, so this write cannot come back through name_changed as
    // an edit by the user.
    window->set_user_name(QString::fromStdString(c.initial.chat_user_name));
    auto chat = program.find<web::Chat>();
    // The window owns the backend as its child, so an early return below frees both through
    // `made`.
    auto* backend = new ChatWindowBackend(chat, window);
    if (window->window() == nullptr) {
        return make_error("the window has no root object");
    }
    if (auto connected = connect_chat_window(*window->window(), *backend); !connected) {
        return connected;
    }
    // Comes after the connecting, so a window that failed is not registered as the chat's view.
    if (chat) {
        // The window may go before the chat: then there is none to draw into.
        chat->set_view([guard = QPointer<ChatWindow>(window)]() -> web::ChatView* { return guard.data(); });
    }
    c.windows.add_window(std::string(kName), std::move(made.value()), QSize(600, 500));
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_chat_window_module(const controller::ProgramContext& program)
{
    // Captures a copy of `program`: the function is kept by the module, and the reference may not
    // last as long.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_chat_window(program, c); });
}

} // namespace qm::windows
