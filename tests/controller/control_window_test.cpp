// The Control window as the program makes it: a screenshot read back by colour and by OCR, and, in a
// private network namespace, clicks on the real window reaching a gateway stand-in through the real
// network thread.
#include "windows/control/control_window.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/brv/feed_feature.hpp"
#include "net/manager/network_thread.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "ui/ui_engine.hpp"
#include "windows/program_windows.hpp"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace qm::controller {
namespace {

using namespace std::chrono_literals;

const std::string kPython = "/usr/bin/python3";

class ControlWindowTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        qm::test::software_gui_app();
        auto created = ui::UiEngine::create();
        ASSERT_TRUE(created) << created.error();
        engine_ = std::move(created.value());
    }
    static void TearDownTestSuite() { engine_.reset(); }

    // The window as the Control window's module makes it, its backend sending through `net` (none:
    // nothing can be sent).
    void create_window(NetCommandSender* net)
    {
        backend_ = std::make_unique<windows::ControlWindowBackend>(live_, net);
        auto made = windows::create_program_window(
            *engine_, "ControlWindow.qml", true,
            {{QStringLiteral("backend"), QVariant::fromValue(backend_.get())}});
        ASSERT_TRUE(made) << made.error();
        window_ = std::move(made.value());
    }

    void TearDown() override
    {
        window_.reset();
        backend_.reset();
    }

    QQuickWindow& qwindow() { return *window_->window(); }

    // The first item of the visual tree that matches (Repeater rows are not QObject children).
    template <class Match> static QQuickItem* find_item(QQuickItem* root, const Match& match)
    {
        if (match(root)) {
            return root;
        }
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find_item(child, match)) {
                return found;
            }
        }
        return nullptr;
    }

    QQuickItem* item(const char* name)
    {
        const QString wanted = QString::fromLatin1(name);
        return find_item(qwindow().contentItem(), [&](QQuickItem* i) { return i->objectName() == wanted; });
    }

    QQuickItem* deck_button(int deck)
    {
        return find_item(qwindow().contentItem(), [deck](QQuickItem* i) {
            return i->objectName() == QStringLiteral("ControlTransportRow") &&
                   i->property("deck_index").toInt() == deck - 1;
        });
    }

    static QRect scene_rect(QQuickItem* found)
    {
        return found->mapRectToScene(QRectF(0, 0, found->width(), found->height())).toAlignedRect();
    }

    void show(int width, int height)
    {
        qwindow().resize(width, height);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&qwindow()));
        QTest::qWait(50);
    }

    void click(QQuickItem* found)
    {
        ASSERT_NE(found, nullptr);
        QTest::mouseClick(&qwindow(), Qt::LeftButton, {}, scene_rect(found).center());
    }

    void route(std::size_t viewer_deck, std::uint32_t source, std::uint8_t source_deck)
    {
        feed::DeckRouting routing = live_->routing();
        routing.decks[viewer_deck] = {source, source_deck};
        live_->publish_routing(routing);
    }

    inline static std::unique_ptr<ui::UiEngine> engine_;
    std::shared_ptr<feed::LiveDeckState> live_ = std::make_shared<feed::LiveDeckState>();
    std::unique_ptr<windows::ControlWindowBackend> backend_;
    std::unique_ptr<windows::ProgramWindow> window_;
};

// The colour just inside a button's 2 px border, clear of its centred label.
QRgb face_colour(const QImage& image, const QRect& rect)
{
    return image.pixel(rect.left() + 4, rect.top() + 4) & 0xffffffU;
}

TEST_F(ControlWindowTest, ScreenshotShowsTheColoursAndTheLabels)
{
    ASSERT_NO_FATAL_FAILURE(create_window(nullptr));
    window_->app_bridge().set_deck_count(6);
    show(600, 300);
    click(deck_button(2));
    // The pressed face fades back in 50 ms; then a frame must show it.
    QQuickItem* face = find_item(deck_button(2), [](QQuickItem* i) { return i->objectName() == "face"; });
    ASSERT_NE(face, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(face->property("color").value<QColor>(), QColor("#646464"), 5000);
    QTest::qWait(50);
    const QImage image = qwindow().grabWindow();
    ASSERT_EQ(image.size(), QSize(600, 300));
    const std::filesystem::path shot =
        qm::test::fresh_test_output_dir("control_window") / "control_window.png";
    ASSERT_TRUE(image.save(QString::fromStdString(shot.string())));

    EXPECT_EQ(image.pixel(3, 3) & 0xffffffU, 0x1c1c1cU) << "window background";
    EXPECT_EQ(image.pixel(596, 296) & 0xffffffU, 0x1c1c1cU) << "margin";
    for (int deck = 1; deck <= 6; ++deck) {
        QQuickItem* button = deck_button(deck);
        ASSERT_NE(button, nullptr) << deck;
        EXPECT_EQ(face_colour(image, scene_rect(button)), deck == 2 ? 0x646464U : 0x1e1e1eU) << deck;
    }
    EXPECT_EQ(deck_button(7), nullptr);
    EXPECT_EQ(face_colour(image, scene_rect(item("play_button"))), 0x2e8b57U);
    EXPECT_EQ(face_colour(image, scene_rect(item("cue_button"))), 0x004696U);
    EXPECT_EQ(face_colour(image, scene_rect(item("hot_cue_8"))), 0x1f1f1fU);
    EXPECT_EQ(scene_rect(item("DeckControlPanel")), QRect(10, 10, 580, 280));

    // OCR reads the labels as dark text on white, three times enlarged (15 px text is small for it): the
    // labels are the only near-white pixels.
    QImage text_only = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < text_only.height(); ++y) {
        uchar* line = text_only.scanLine(y);
        for (int x = 0; x < text_only.width(); ++x) {
            line[x] = line[x] > 160 ? 0 : 255;
        }
    }
    const std::filesystem::path big = shot.parent_path() / "control_window_text.png";
    ASSERT_TRUE(text_only.scaled(text_only.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(QString::fromStdString(big.string())));
    if (const auto version = qm::test::run_to_end({"tesseract", "--version"});
        !version || version->exit_code != 0) {
        GTEST_SKIP() << "tesseract is not available (tesseract-ocr)";
    }
    // One thread: tesseract's OpenMP workers spin for many seconds on a loaded machine.
    const auto ocr = qm::test::run_to_end(
        {"env", "OMP_THREAD_LIMIT=1", "tesseract", big.string(), "stdout", "--psm", "11"}, 60s);
    ASSERT_TRUE(ocr.has_value()) << "tesseract did not finish";
    ASSERT_EQ(ocr->exit_code, 0);
    EXPECT_NE(ocr->output.find("Play/Pause"), std::string::npos) << ocr->output;
    EXPECT_NE(ocr->output.find("Hot 8"), std::string::npos) << ocr->output;
}

// A gateway stand-in on 192.168.1.20:7000: prints "ready", then the kind byte and the decoded MessagePack
// of the first datagram as JSON.
const char* const kGatewayScript = R"(
import json, socket, sys
import msgpack
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.168.1.20", 7000))
s.settimeout(10)
print("ready", flush=True)
data, sender = s.recvfrom(4096)
print(json.dumps([data[0], msgpack.unpackb(data[1:], raw=False)]), flush=True)
)";

TEST_F(ControlWindowTest, NetnsClicksReachTheGatewayThroughTheNetworkThread)
{
    const char* addresses = std::getenv("QM_NETNS_ADDRS");
    if (addresses == nullptr || std::string(addresses).find("192.168.1.20/") == std::string::npos) {
        GTEST_SKIP() << "needs the namespace address 192.168.1.20 (run through tests/support/netns-run)";
    }
    net::NetworkThreadConfig config;
    config.brv_events = std::make_shared<qm::testing::RecordingSender<feed::BrvEvent>>();
    // The program's own feed group senders, as the feed feature adds them.
    config.make_services = [](const net::NetWorld& world) {
        services::FeatureList features;
        features.add(brv::make_feed_feature());
        return features.net_services(world);
    };
    auto started = net::start_network_thread(std::move(config));
    ASSERT_TRUE(started.has_value()) << started.error();
    net::NetworkHandle network = std::move(started.value());
    const std::shared_ptr<NetCommandSender> commands = network.commands();
    ASSERT_NO_FATAL_FAILURE(create_window(commands.get()));

    auto gateway = qm::test::ChildProcess::start({kPython, "-c", kGatewayScript});
    ASSERT_TRUE(gateway.has_value());
    ASSERT_EQ(gateway->read_line(10s), "ready") << gateway->stderr_text();

    route(1, 0xC0A80114, 1); // viewer deck 2 is fed by 192.168.1.20's deck 1
    show(600, 300);
    click(deck_button(2));
    // The press's path: DeckControlPanel.qml's deck_command signal, ControlWindow.qml's handler calling
    // its backend's ControlWindowBackend::deck_command, brv::post_deck_command (the datagram, posted to
    // the feed group's sender), and the network thread sending it.
    click(item("hot_cue_5"));
    EXPECT_EQ(gateway->read_line(10s), R"([4, ["hotcue", 5, 1]])");
    EXPECT_EQ(gateway->wait_exit(5s), 0);
    network.stop();
}

} // namespace
} // namespace qm::controller
