// The whole program with a 16-character chat key, in a private network namespace: its chat window opened,
// "booth" typed as the name and "hello" sent with Return (by xdotool on the test's own X server, else as
// key events); a python3-cryptography peer opens the group datagram and reads both; the peer's own group
// datagram shows as one new line at the bottom, and text recognition reads "Send" and that line in the
// window's picture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed/codec/brv_decode.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/ocr_text.hpp"
#include "support/quick_items.hpp"
#include "support/quillmarsh_process.hpp"
#include "web/chat_oracle.hpp"
#include "web/chat_state.hpp"
#include "windows/chat/chat_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// Chat datagrams go to port 3650 whatever the feed port: the program listens on another one here, so
// that the peer has 3650 to itself.
constexpr std::uint16_t kChatPort = 3650;
constexpr std::uint16_t kFeedPort = 3660;
constexpr const char* kListenIp = "127.0.0.1";
// Both ends use this key: the program gets it as text in its settings, the peer's seal-group call
// as the hex of its bytes, so a change here reaches both.
constexpr const char* kKey = "show-key-16chars";
constexpr int kLimitMs = 60000;

// A UDP socket on the chat port of the feed group's address, read without waiting.
class GroupListener
{
  public:
    GroupListener()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Both reuse options have to be set before the bind, or they do not let another socket
        // share the port.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kChatPort);
        // 239 in the top byte and 1 in the lowest make 239.0.0.1. Bound to the group's address and
        // not to every address, the socket takes only datagrams sent to the group, not ones sent
        // straight to this host.
        address.sin_addr.s_addr = htonl((239U << 24) | 1U);
        // The result is kept and not thrown, so that the test can assert on ok() and print the
        // port with the failure.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ip_mreq group{};
        group.imr_multiaddr.s_addr = htonl((239U << 24) | 1U);
        // The group is joined on the loopback interface: a datagram sent to the group there
        // reaches this socket without any other network device.
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
    }
    ~GroupListener() { ::close(fd_); }
    // The object owns the descriptor and closes it at its end; a copy would close the same number
    // a second time.
    GroupListener(const GroupListener&) = delete;
    GroupListener& operator=(const GroupListener&) = delete;

    bool ok() const { return ok_; }
    // The chat blobs of the datagrams that have come.
    std::vector<std::vector<std::uint8_t>> chat_blobs()
    {
        std::vector<std::vector<std::uint8_t>> blobs;
        std::vector<std::uint8_t> buffer(65536);
        // One call takes at most 256 datagrams, so that a steady stream cannot hold up the event
        // loop; what is left waits in the socket for the next poll.
        for (int i = 0; i < 256; ++i) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // An empty queue gives -1 and ends the loop. From two bytes on there is a body after
            // the first byte.
            if (n <= 1) {
                break;
            }
            // Only a first byte of 0x05 goes on to the decoder; another datagram is dropped,
            // though it counts towards the 256.
            if (buffer[0] != 0x05) {
                continue;
            }
            // The buffer is used again for each datagram, so bytes past n may be left from an
            // earlier one: the span is cut to n first and the first byte is then taken off. A
            // datagram of 40 bytes gives the decoder bytes 1 to 39.
            auto packet = feed::decode_brv_data_packet(std::span(buffer).first(std::size_t(n)).subspan(1));
            // A body that does not decode, or that is of another type, is passed over without an
            // error.
            if (packet && packet->type == "chat") {
                blobs.push_back(packet->data);
            }
        }
        return blobs;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// The peer's datagram to the program's listener, from 127.0.0.3 (the program takes what comes from
// 127.0.0.1 for its own sends).
bool send_datagram(const std::vector<std::uint8_t>& datagram)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000003);
    // The bind before the send is what sets the source address; the port stays 0, so the system
    // picks a free one. Without it the datagram would leave from 127.0.0.1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kFeedPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Fewer bytes sent than the datagram holds counts as not sent, the same as an error.
    const bool sent = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof to) == ssize_t(datagram.size());
    ::close(fd);
    return sent;
}

// What tesseract reads in a picture file, in grey and three times as large; empty when it cannot run.
std::string read_picture(const QImage& picture, const fs::path& file)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (!grey.scaled(grey.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(QString::fromStdString(file.string()))) {
        // An empty text holds neither of the words the last step looks for, so a picture that
        // could not be saved fails that step.
        return {};
    }
    return qm::test::ocr_text(QString::fromStdString(file.string())).toString().toStdString();
}

// The body first prepares the settings, the peer and its sealed line, then lists steps that run
// later, inside run_program_steps. A step returns false for "not yet, ask again" and true for
// done; it reports a wrong result by filling in `failure` and returning true.
TEST(ChatWindowFeed, ATypedMessageReachesThePeerAndThePeersLineShowsAtTheBottom)
{
    qm::test::TempDir scratch("qm-app-chat");
    if (!web::chat_oracle::oracle_available()) {
        GTEST_SKIP() << web::chat_oracle::kPython << " lacks msgpack or cryptography";
    }
    const bool own_x = qm::test::on_own_x_server();
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, kListenIp, kFeedPort, {}));
    // The feed settings just written are read back and only the key is changed, so the port and
    // address in them stay as they were.
    auto read = deserialize_settings(qm::test::read_text(folder / "settings.json"));
    ASSERT_TRUE(read);
    Settings settings = *read;
    settings.encryption_key = kKey;
    ASSERT_TRUE(save_settings(settings, folder / "settings.json"));

    // The peer joins the group before the program is started: a group datagram is not kept for
    // sockets that join later.
    GroupListener peer;
    ASSERT_TRUE(peer.ok()) << "port " << kChatPort << " (run inside the test's network namespace)";
    // The peer's own line, sealed on its side under the group key.
    const auto [sealed, sealed_status] =
        web::chat_oracle::run(web::chat_oracle::kPython + " " + web::chat_oracle::kOracle + " seal-group '" +
                              web::chat_oracle::hex(std::string(kKey)) + "' reordered");
    ASSERT_EQ(sealed_status, 0) << sealed;
    // The hex is the first line of the output. Without a line break find() gives npos and substr()
    // takes the whole text.
    const auto peer_blob = web::chat_oracle::unhex(sealed.substr(0, sealed.find('\n')));
    const auto peer_datagram = web::encode_chat_envelope(peer_blob);
    ASSERT_TRUE(peer_datagram);

    // Qt takes the graphics API only before the first Quick window is set up, so this comes ahead
    // of the QtUi.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto qt_ui = std::make_unique<QtUi>();
    // The plain pointer is taken before the ownership moves into the rig. It holds until
    // rig.seams.ui is reset after the run.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    std::string& failure = steps.failure;
    // What the last poll of a step saw. It goes into the final message, so a step that ran out of
    // time shows how far it came.
    std::string seen;
    std::unique_ptr<QProcess> typing;
    std::vector<std::vector<std::uint8_t>> heard;
    // The number of lines with "hello" as the last one, taken just before the peer's datagram goes
    // out.
    int lines_before = -1;
    std::string ocr_text;

    const auto chat = [&] { return test::program_window<windows::ChatWindow>(*ui, "chat"); };
    const auto item = [&](const char* name) {
        return test::window_item(*ui, "chat", QString::fromLatin1(name));
    };
    // Clicks into the item and types `keys` (xdotool's words: text, or "Return"), with the event loop
    // turning; true once done.
    const auto type_into = [&](const char* name, const std::string& text) {
        QQuickItem* target = item(name);
        if (target == nullptr) {
            failure = fmt::format("the chat window has no {}", name);
            return true;
        }
        // Without an X server of its own the test sends the events straight to the window, and the
        // whole entry is done in one poll.
        if (!own_x) {
            qm::test::click(target);
            for (const char key : text) {
                QTest::keyClick(target->window(), key);
            }
            QTest::keyClick(target->window(), Qt::Key_Return);
            return true;
        }
        // With xdotool the entry takes several polls: the first starts the process and returns
        // false, later ones return false while it runs, and the one that finds it ended returns
        // true. Waiting for it here would stop the event loop that has to handle its clicks and
        // keys.
        if (!typing) {
            // xdotool works in screen coordinates, so the item's centre is mapped to those: an
            // item 200 by 30 at (50, 60) on the screen is clicked at (150, 75).
            const QPointF centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2));
            typing = std::make_unique<QProcess>();
            // xdotool's type takes every word after it as text: the Return is a call of its own.
            const QString script =
                QStringLiteral("xdotool mousemove %1 %2 click 1 sleep 0.2 && xdotool type --delay 30 '%3' && "
                               "xdotool key Return")
                    .arg(int(centre.x()))
                    .arg(int(centre.y()))
                    .arg(QString::fromStdString(text));
            typing->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
            return false;
        }
        if (typing->state() != QProcess::NotRunning) {
            return false;
        }
        // The calls in the script are joined with &&, so the first that fails ends it and its exit
        // code shows up here.
        if (typing->exitStatus() != QProcess::NormalExit || typing->exitCode() != 0) {
            failure = "xdotool failed: " + typing->readAllStandardError().toStdString();
        }
        // The next field's entry finds no process and starts its own.
        typing.reset();
        return true;
    };

    step("the chat window opens", [&] {
        // The window's object is there before the window is opened, so open() waits for it and is
        // then called once.
        if (!test::main_window_up(*ui) || chat() == nullptr) {
            return false;
        }
        ui->windows()->open("chat");
        return true;
    });
    step("the chat window is shown and active", [&] {
        windows::ChatWindow* w = chat();
        // Activation is only a request to the window system, so it is repeated at each poll until
        // the window has the focus. Keys typed before that would go elsewhere.
        w->window()->requestActivate();
        seen = fmt::format("shown {}, user name '{}'", w->is_visible(), w->user_name().toStdString());
        return w->is_visible() && w->window()->isExposed() && QGuiApplication::focusWindow() == w->window();
    });
    step("\"booth\" typed as the name, then Return", [&] { return type_into("name_field", "booth"); });
    // A step of its own, since the key events may still be on their way when xdotool has ended.
    step("the name is committed", [&] {
        QQuickItem* focused = chat()->window()->activeFocusItem();
        QQuickItem* field = item("name_field");
        seen = fmt::format("user name '{}', field '{}', focus on {}", chat()->user_name().toStdString(),
                           field != nullptr ? field->property("text").toString().toStdString() : "?",
                           focused != nullptr ? focused->objectName().toStdString() : "nothing");
        return chat()->user_name() == QStringLiteral("booth");
    });
    step("\"hello\" typed as the message, then Return", [&] { return type_into("message_input", "hello"); });
    step("the peer hears the message and opens it", [&] {
        // Blobs are gathered over all polls of this step, as each call empties the socket.
        for (auto& blob : peer.chat_blobs()) {
            heard.push_back(std::move(blob));
        }
        seen = fmt::format("{} chat datagrams, message field '{}'", heard.size(),
                           chat()->message_text().toStdString());
        if (heard.empty()) {
            return false;
        }
        const auto opened = web::chat_oracle::oracle_open("open-group", kKey, {heard.front()});
        // An "ERR" or an unexpected number of results leaves a null value here, which fails the
        // is_object() test below and is reported with the oracle's answer.
        const auto record = opened.size() == 1 && opened[0] != "ERR"
                                ? nlohmann::json::parse(opened[0])["record"]
                                : nlohmann::json();
        // The message field has to be empty as well: sending clears it, and text still in it fails
        // the step even when the peer read the right record.
        if (!record.is_object() || record.value("sender", "") != "booth" ||
            record.value("message", "") != "hello" || !chat()->message_text().isEmpty()) {
            failure =
                "the peer opened " + (opened.empty() ? std::string("nothing") : opened[0]) + "; " + seen;
        }
        return true;
    });
    step("the window shows the sent line", [&] {
        const auto& lines = chat()->messages().rows();
        seen = fmt::format("{} lines", lines.size());
        if (lines.empty() || lines.back().message != QStringLiteral("hello")) {
            return false;
        }
        // The count is taken before the peer sends, so that the next step can put any growth down
        // to that one datagram.
        lines_before = int(lines.size());
        if (!send_datagram(*peer_datagram)) {
            failure = "the peer's datagram was not sent";
        }
        return true;
    });
    step("the peer's line is one new line at the bottom", [&] {
        const auto& lines = chat()->messages().rows();
        seen = fmt::format("{} lines", lines.size());
        if (int(lines.size()) <= lines_before) {
            return false;
        }
        QQuickItem* list = item("message_list");
        // The height of content below the visible part: content 600 high, scrolled to 200 in a
        // list 400 high, leaves 0, which is the bottom.
        const double bottom_gap = list != nullptr ? list->property("contentHeight").toDouble() -
                                                        list->property("contentY").toDouble() - list->height()
                                                  : -1;
        // The gap counts only when the lines, at 30 pixels each, are more than the list holds. Two
        // lines need 60 pixels; in a list 400 high the gap is 60 - 0 - 400 = -340, which is no
        // error.
        if (int(lines.size()) != lines_before + 1 || lines.back().message != QStringLiteral("hi there") ||
            lines.back().sender != QString::fromUtf8("Zo\u00eb") ||
            (lines.size() * 30 > list->height() && bottom_gap != 0)) {
            failure = fmt::format("{} lines, the last '{}' from '{}', gap below {}", lines.size(),
                                  lines.back().message.toStdString(), lines.back().sender.toStdString(),
                                  bottom_gap);
        }
        return true;
    });
    step("text recognition reads Send and the peer's line", [&] {
        QQuickWindow* w = chat()->window();
        const QImage picture = w->grabWindow();
        // The picture is saved before it is judged, so it is there to look at when the recognition
        // fails.
        picture.save(QString::fromStdString(qm::test::test_output_dir().string() + "/chat_window_e2e.png"));
        QQuickItem* send = item("send_button");
        const QPointF at = send->mapToScene(QPointF(0, 0));
        // The button is also read from a cut-out of its own, and both texts are joined: a word
        // found in either reading counts.
        ocr_text =
            read_picture(picture, scratch.path() / "whole.png") + "\n" +
            read_picture(picture.copy(int(at.x()), int(at.y()), int(send->width()), int(send->height())),
                         scratch.path() / "send.png");
        if (ocr_text.find("Send") == std::string::npos || ocr_text.find("hi there") == std::string::npos) {
            failure = "tesseract read: " + ocr_text;
        }
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // The program's user interface is taken down before the result is checked, and `ui` is not
    // valid from here on. The log files are read after that, for the message.
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + rig.err.str() + qm::test::log_text(folder / "logs")));
}

} // namespace
} // namespace qm::app
