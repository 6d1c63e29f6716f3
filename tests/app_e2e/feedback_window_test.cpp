// The whole program's feedback path, its support desk aimed at loopback by a test feature: with the
// endpoint at a closed port, the Feedback window opened from the main window's "?" takes a typed message
// (xdotool on the test's own X server, else key events) and Submit keeps it as one line of feedback.json;
// a new start with the scripted HTTPS peer up delivers it at once and the file is gone. Each start runs in
// a forked copy of the test, as a whole program runs once per process.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "net/support/feedback_form.hpp"
#include "net/support/support_desk.hpp"
#include "net/support/support_service.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/https_test_peer.hpp"
#include "support/quick_items.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kFeedPort = 3660;
// Sixty seconds bound the steps of one start, well under the 90 s given to run_in_child, so a
// stuck step ends inside the child, which can still print what it last saw.
constexpr int kLimitMs = 60000;
// Goes unescaped between single quotes in a shell command, so it must hold no single quote. It
// must also stay plain characters that QTest::keyClick can send one by one.
const std::string kMessage = "Cue 12 fired twice";

// The program's support desk, aimed at `endpoint` and trusting only the test's CA.
class LoopbackSupportFeature final : public services::Feature
{
  public:
    explicit LoopbackSupportFeature(std::string endpoint) : endpoint_(std::move(endpoint)) {}
    std::string_view name() const override { return "loopback support desk"; }
    // The config folder and the worker come from the program's own NetWorld, so both starts keep
    // and look for feedback.json in the same place; just the endpoint and the CA file are the
    // test's.
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        support::SupportDeskOptions options;
        options.feedback_endpoint = endpoint_;
        options.config_dir = world.config_dir;
        options.worker = world.worker;
        options.trust.ca_file = qm::test::https_test_pki() / "ca.pem";
        list.replace(support::make_service(std::make_shared<support::HttpSupportDesk>(std::move(options))));
    }

  private:
    std::string endpoint_;
};

// Binding to port 0 lets the system pick a free port. The acceptor closes on return, so a
// connection to that number is refused as long as nothing else binds it.
int closed_port()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// One start of the program with the desk at `endpoint`, taking the steps `add_steps` gives; true when
// they all ran. Failures go to standard error (this runs in a forked copy of the test).
bool run_once(const fs::path& root, const std::string& endpoint,
              const std::function<void(test::ProgramSteps&, QtUi&, std::string&)>& add_steps)
{
    // Qt takes the graphics API before the first QQuickWindow is made, so this precedes everything
    // that could create one.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Services services = make_program_services();
    services.extra.add(std::make_shared<LoopbackSupportFeature>(endpoint));
    auto qt_ui = std::make_unique<QtUi>();
    // Taken before ownership moves into rig; it is valid until rig.seams.ui is reset below.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(root, std::move(services), std::move(qt_ui));
    test::ProgramSteps steps;
    std::string seen;
    // The steps are only collected here and run later, inside run_program_steps. They may hold
    // references to steps, seen and the UI, which is why these live in this function.
    add_steps(steps, *ui, seen);
    bool timed_out = false;
    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // From here ui dangles, so no step body may run again.
    rig.seams.ui.reset();
    const auto ran = test::steps_ran(steps, status, timed_out,
                                     "(" + seen + ")\n" + rig.err.str() +
                                         qm::test::log_text(root / "QuillmarshViewerPro" / "logs"));
    if (!ran) {
        // A gtest failure recorded in the forked child would stay in the child's memory; the
        // parent gets just the bool, so the reason has to be printed.
        std::cerr << ran.message() << '\n';
    }
    return bool(ran);
}

// Moves the pointer onto the item's centre and clicks it, then types `text` when given: xdotool on the
// test's own X server, else Qt's events. A step body: true once done.
class Pointer
{
  public:
    // The reference is normally ProgramSteps::failure, so a Pointer must not outlive those steps.
    explicit Pointer(std::string& failure) : failure_(failure), own_x_(qm::test::on_own_x_server()) {}

    // With Qt's events one call does everything. With xdotool the first call starts the process
    // and returns false, later calls return false while it runs, and the call that finds it ended
    // returns true. True therefore means finished, not successful: an error is told through
    // failure_.
    bool click_and_type(QQuickItem* target, const std::string& text = {})
    {
        // Returning true with failure_ set ends the step now; false would have it polled until the
        // time limit. Earlier steps must therefore wait until the item exists.
        if (target == nullptr) {
            failure_ = "no item to click";
            return true;
        }
        if (!own_x_) {
            qm::test::click(target);
            // The keys go to the window, which hands them to its focused item, so the click has to
            // come first.
            for (const char key : text) {
                QTest::keyClick(target->window(), key);
            }
            return true;
        }
        if (!running_) {
            // xdotool's mousemove takes screen coordinates, not item ones: an 80 by 30 item whose
            // corner is at (100, 200) on screen gives (140, 215).
            const QPointF centre = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2));
            // The 0.2 s pause gives the program time to handle the click and move the focus before
            // any typing.
            QString script = QStringLiteral("xdotool mousemove %1 %2 click 1 sleep 0.2")
                                 .arg(int(centre.x()))
                                 .arg(int(centre.y()));
            if (!text.empty()) {
                script +=
                    QStringLiteral(" && xdotool type --delay 30 '%1'").arg(QString::fromStdString(text));
            }
            running_ = std::make_unique<QProcess>();
            // Not waited for: the clicked window belongs to this same process, and blocking here
            // would stop the event loop that must handle the click and the keys.
            running_->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
            return false;
        }
        if (running_->state() != QProcess::NotRunning) {
            return false;
        }
        // The exit code means something only after a normal exit. If the shell cannot find
        // xdotool, it exits with 127 and ends up here.
        if (running_->exitStatus() != QProcess::NormalExit || running_->exitCode() != 0) {
            failure_ = "xdotool failed: " + running_->readAllStandardError().toStdString();
        }
        // Null again means idle, so the next step can use the same Pointer.
        running_.reset();
        return true;
    }

  private:
    std::string& failure_;
    bool own_x_;
    std::unique_ptr<QProcess> running_;
};

TEST(FeedbackWindowProgram, ASubmissionKeptWhileTheEndpointIsDownIsDeliveredAtTheNextStart)
{
    qm::test::TempDir scratch("qm-app-feedback");
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(folder, "127.0.0.1", kFeedPort, {}));
    const fs::path kept = folder / "feedback.json";
    (void)qm::test::https_test_pki(); // made here, before the forks

    const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
    const bool typed = qm::test::run_in_child(
        [&] {
            return run_once(
                scratch.path(), down, [&](test::ProgramSteps& steps, QtUi& ui, std::string& seen) {
                    // Shared because the step bodies copy it and run after this lambda has
                    // returned.
                    auto pointer = std::make_shared<Pointer>(steps.failure);
                    // Looked up afresh at each call, as the feedback window's items cannot be
                    // found until that window exists.
                    const auto item = [&ui](const char* window, const char* name) {
                        return window == std::string("main")
                                   ? qm::test::find_item(test::main_window(ui)->contentItem(), QString(name))
                                   : test::window_item(ui, window, QString::fromLatin1(name));
                    };
                    steps.add("the main window is shown and active", [&ui] {
                        if (!test::main_window_up(ui)) {
                            return false;
                        }
                        QQuickWindow* w = test::main_window(ui);
                        // Asked again at each poll until the focus arrives; without it, typed keys
                        // could go to another window.
                        w->requestActivate();
                        return w->isExposed() && QGuiApplication::focusWindow() == w;
                    });
                    steps.add("\"?\" clicked",
                              [=] { return pointer->click_and_type(item("main", "help_button")); });
                    steps.add("the feedback window is shown and active", [&ui, &seen] {
                        windows::ProgramWindow* w = test::program_window(ui, "feedback");
                        if (w == nullptr) {
                            return false;
                        }
                        w->window()->requestActivate();
                        seen = fmt::format("feedback shown {}", w->is_visible());
                        return w->is_visible() && w->window()->isExposed() &&
                               QGuiApplication::focusWindow() == w->window();
                    });
                    steps.add("the message typed", [=] {
                        return pointer->click_and_type(item("feedback", "message_input"), kMessage);
                    });
                    // Typed keys reach the field as events, possibly after xdotool has ended.
                    // Waiting for the exact text keeps Submit from sending half a message.
                    steps.add("the message is in its field", [=, &seen] {
                        QQuickItem* field = item("feedback", "message_input");
                        seen = "field '" + field->property("text").toString().toStdString() + "'";
                        return field->property("text").toString().toStdString() == kMessage;
                    });
                    steps.add("Submit clicked",
                              [=] { return pointer->click_and_type(item("feedback", "submit_button")); });
                    steps.add("one line kept in feedback.json", [&, kept] {
                        const std::string text = qm::test::read_text(kept);
                        seen = "feedback.json: " + text;
                        // The newline ends the record, so an empty or half-written file counts 0
                        // and the step goes on polling.
                        return qm::test::count_of(text, "\n") == 1;
                    });
                });
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(typed) << "the first start (its output is above)";
    const std::string line = qm::test::read_text(kept);
    auto record = support::parse_saved_feedback(line.substr(0, line.find('\n')));
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record.value(), support::feedback_form(kMessage, ""));

    qm::test::TempDir peer_dir("qm-app-feedback-peer");
    // Started in the parent before the fork, so the child's step and the checks after it ask the
    // same peer. Its script answers the one expected request with 204.
    const qm::test::HttpsTestPeer peer(peer_dir.path(), R"({"/": [{"status": 204}]})");
    const bool delivered = qm::test::run_in_child(
        [&] {
            return run_once(scratch.path(), peer.url("/"),
                            [&](test::ProgramSteps& steps, QtUi&, std::string& seen) {
                                steps.add("the kept line delivered and the file gone", [&] {
                                    seen = fmt::format("{} requests, file there {}", peer.requests().size(),
                                                       fs::exists(kept));
                                    // Both are needed: the request reaches the peer before its
                                    // reply can lead to the file's removal. A second delivery
                                    // would make the count 2 and the step would never pass.
                                    return peer.requests().size() == 1 && !fs::exists(kept);
                                });
                            });
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(delivered) << "the second start (its output is above)";
    // Read again after the child has ended, so a repeat sent during its shutdown would also be
    // counted.
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]["body"], support::urlencoded_form(support::feedback_form(kMessage, "")));
}

} // namespace
} // namespace qm::app
