// Qt Quick Test set-up of the chat window tests: one window's globals, the program's own models of chat
// lines and recipients that the tests fill and change as the program does, the window's backend recording
// what reaches it, a loopback listener that counts connections, and what assistive technology asks.
#include "support/ocr_text.hpp"
#include "support/qml_test_setup.hpp"
#include "windows/chat/chat_window.hpp"

#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using qm::windows::ChatLine;
using qm::windows::ChatLinesModel;

// The window's backend as the tests see it: each signal that reaches it, with its arguments and the
// message field's text while the handler runs.
class RecordingChatBackend final : public qm::windows::ChatWindowBackend
{
    Q_OBJECT
    Q_PROPERTY(QVariantList calls READ calls NOTIFY recorded)

  public:
    using ChatWindowBackend::ChatWindowBackend;

    QVariantList calls() const { return calls_; }
    void clear()
    {
        calls_.clear();
        emit recorded();
    }

    void send_chat(const QString& recipient, const QString& name, const QString& message) override
    {
        const QObject* window = sender();
        calls_.append(QVariantMap{{"call", "send_chat"},
                                  {"recipient", recipient},
                                  {"name", name},
                                  {"message", message},
                                  {"field_during", window ? window->property("message_text") : QVariant()}});
        emit recorded();
    }
    void name_changed(const QString& name) override
    {
        const QObject* window = sender();
        calls_.append(QVariantMap{{"call", "name_changed"},
                                  {"name", name},
                                  {"user_name_during", window ? window->property("user_name") : QVariant()}});
        emit recorded();
    }

  signals:
    void recorded();

  private:
    QVariantList calls_;
};

ChatLine line_from(const QVariant& record)
{
    const QVariantMap map = record.toMap();
    return {map.value("message").toString(), map.value("sender").toString(), map.value("time").toString()};
}

std::vector<ChatLine> lines_from(const QVariantList& records)
{
    std::vector<ChatLine> lines;
    for (const QVariant& record : records) {
        lines.push_back(line_from(record));
    }
    return lines;
}

class ChatFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // A model of chat lines, as the program gives the window; lives as long as the test run.
    Q_INVOKABLE QObject* make_lines(const QVariantList& records)
    {
        lines_.push_back(std::make_unique<ChatLinesModel>(lines_from(records)));
        return lines_.back().get();
    }
    // The whole list at once, as after a send.
    Q_INVOKABLE bool replace_lines(QObject* model, const QVariantList& records)
    {
        auto* lines = dynamic_cast<ChatLinesModel*>(model);
        if (lines == nullptr) {
            return false;
        }
        lines->replace_rows(lines_from(records));
        return true;
    }
    // One arriving line.
    Q_INVOKABLE bool append_line(QObject* model, const QVariant& record)
    {
        auto* lines = dynamic_cast<ChatLinesModel*>(model);
        if (lines == nullptr) {
            return false;
        }
        lines->append(line_from(record));
        return true;
    }
    // The `count` oldest lines dropped, as the window drops them at its bound.
    Q_INVOKABLE bool drop_front(QObject* model, int count)
    {
        auto* lines = dynamic_cast<ChatLinesModel*>(model);
        if (lines == nullptr || count < 0) {
            return false;
        }
        lines->remove_front(std::size_t(count));
        return true;
    }
    // `count` lines passed through: each time the oldest comes again at the end and is dropped at the
    // front, so the lines' numbers move on by `count`.
    Q_INVOKABLE bool pass_lines(QObject* model, int count)
    {
        auto* lines = dynamic_cast<ChatLinesModel*>(model);
        if (lines == nullptr || lines->size() == 0 || count < 0) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            lines->append(lines->value(0));
            lines->remove_front(1);
        }
        return true;
    }
    // The first row's number at which the lines are numbered from 0 again.
    Q_INVOKABLE double renumber_at() const { return double(ChatLinesModel::kRenumberAt); }
    // `count` numbered lines ("line 0" ...), all at once.
    Q_INVOKABLE bool fill_lines(QObject* model, int count)
    {
        auto* lines = dynamic_cast<ChatLinesModel*>(model);
        if (lines == nullptr) {
            return false;
        }
        std::vector<ChatLine> rows;
        for (int i = 0; i < count; ++i) {
            rows.push_back(
                {QStringLiteral("line %1").arg(i), QStringLiteral("desk"), QStringLiteral("12:00")});
        }
        lines->replace_rows(std::move(rows));
        return true;
    }

    // A model of recipient texts, replaced in place as the program does.
    Q_INVOKABLE QObject* make_recipients(const QStringList& names)
    {
        recipients_.push_back(
            std::make_unique<qm::ui::TextListModel>(std::vector<QString>(names.begin(), names.end())));
        return recipients_.back().get();
    }
    Q_INVOKABLE bool replace_recipients(QObject* model, const QStringList& names)
    {
        auto* rows = dynamic_cast<qm::ui::TextListModel*>(model);
        if (rows == nullptr) {
            return false;
        }
        rows->replace_rows(std::vector<QString>(names.begin(), names.end()));
        return true;
    }

    // A recording backend tied to the window's root signals as the module ties the real one.
    Q_INVOKABLE QObject* attach_backend(QObject* window)
    {
        auto* backend = new RecordingChatBackend(nullptr, window);
        if (window == nullptr || !qm::windows::connect_chat_window(*window, *backend)) {
            return nullptr;
        }
        return backend;
    }

    Q_INVOKABLE bool set_accessible_value(QQuickItem* item, const QString& text)
    {
        return qm::test::set_accessible_value(item, text);
    }

    // A listener on the loopback address; its port, or 0 when none could be opened.
    Q_INVOKABLE int listen()
    {
        close_listener();
        connections_ = 0;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close_listener();
            return 0;
        }
        return ntohs(address.sin_port);
    }
    // The connections the listener has taken so far.
    Q_INVOKABLE int connections()
    {
        for (int taken = 0; listener_ >= 0 && taken < 64; ++taken) {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                break;
            }
            ::close(peer);
            ++connections_;
        }
        return connections_;
    }
    ~ChatFixture() override { close_listener(); }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

    // What tesseract reads in a picture, or undefined when tesseract is not installed.
    Q_INVOKABLE QVariant read_text(const QString& picture) const { return qm::test::ocr_text(picture); }

    // What tesseract reads in a part of a picture, in grey and three times as large (small light text on
    // a coloured face reads better so); undefined when tesseract is not installed.
    Q_INVOKABLE QVariant read_text_in(const QString& picture, int x, int y, int width, int height) const
    {
        const QImage part =
            QImage(picture).copy(x, y, width, height).convertToFormat(QImage::Format_Grayscale8);
        const QString scaled = picture + QStringLiteral(".part.png");
        if (!part.scaled(part.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(scaled)) {
            return QString();
        }
        return read_text(scaled);
    }

  private:
    std::vector<std::unique_ptr<ChatLinesModel>> lines_;
    std::vector<std::unique_ptr<qm::ui::TextListModel>> recipients_;
    void close_listener()
    {
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }

    int listener_ = -1;
    int connections_ = 0;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new ChatFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_chat_qml, Setup)

#include "chat_qml_setup.moc"
