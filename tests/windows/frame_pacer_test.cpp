// The frame pacer on a plain Qt Quick window: a window whose every frame asks for the next one draws
// once a refresh tick, a window asked once draws at once, a hidden window draws nothing.
#include "windows/frame_pacer.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qm::windows {
namespace {

using namespace std::chrono_literals;

QGuiApplication& gui_app()
{
    static int argc = 1;
    static char arg0[] = "test_windows_frame_pacer";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = [] {
        // The program's render loop: every frame on the UI thread, asked for by an update request.
        qputenv("QSG_RENDER_LOOP", "basic");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// A shown window that counts its frames; with `chain` each frame asks for the next one, as a waveform
// still easing or a picture handed to the scene inside the frame does.
class PacedWindow
{
  public:
    PacedWindow(FramePacer& pacer, bool chain)
    {
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(64, 48);
        window_->setColor(Qt::darkBlue);
        QObject::connect(window_.get(), &QQuickWindow::afterRendering, window_.get(), [this, chain] {
            ++frames;
            if (chain) {
                window_->update();
            }
        });
        pacer.add(window_.get());
    }
    QQuickWindow& window() { return *window_; }
    bool show()
    {
        window_->show();
        return QTest::qWaitFor([this] { return frames > 0; }, 5000);
    }

    int frames = 0;

  private:
    std::unique_ptr<QQuickWindow> window_;
};

class FramePacerTest : public ::testing::Test
{
  protected:
    void SetUp() override { (void)gui_app(); }
    FramePacer pacer{nullptr, [this] { ++wakes; }};
    int wakes = 0;
};

TEST_F(FramePacerTest, AWindowThatAsksOnEveryFrameDrawsOnceATick)
{
    PacedWindow window(pacer, true);
    ASSERT_TRUE(window.show());
    // Without ticks the next request waits, however long.
    QTest::qWait(300);
    const int held = window.frames;
    EXPECT_LE(held, 2); // the shown window's first frames, until one counts as drawn
    EXPECT_TRUE(pacer.holding());
    EXPECT_EQ(wakes, 1);
    QTest::qWait(200);
    EXPECT_EQ(window.frames, held);

    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_TRUE(pacer.tick());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.frames == held + tick; }, 2000)) << "tick " << tick;
        QTest::qWait(60); // a frame back to back would come within a few milliseconds
        EXPECT_EQ(window.frames, held + tick) << "tick " << tick;
        EXPECT_TRUE(pacer.holding());
    }
    EXPECT_EQ(wakes, 6); // once for each request held while none was
}

TEST_F(FramePacerTest, AWindowAskedOnceDrawsAtOnceAndNothingElse)
{
    PacedWindow window(pacer, false);
    ASSERT_TRUE(window.show());
    (void)pacer.tick(); // what showing it asked for
    QTest::qWait(100);
    EXPECT_FALSE(pacer.tick()); // nothing waits, nothing is asked for
    const int shown = window.frames;

    // Not drawn since the tick: the request goes through without waiting for the next one.
    window.window().update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.frames == shown + 1; }, 2000));
    EXPECT_FALSE(pacer.holding());
    // Drawn since: the next one waits for the tick.
    window.window().update();
    QTest::qWait(150);
    EXPECT_EQ(window.frames, shown + 1);
    EXPECT_TRUE(pacer.tick());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.frames == shown + 2; }, 2000));

    // Nothing asks: ticks draw nothing.
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_FALSE(pacer.tick());
        QTest::qWait(40);
    }
    EXPECT_EQ(window.frames, shown + 2);
}

TEST_F(FramePacerTest, HiddenWindowsDrawNothingAndGoneWindowsAreForgotten)
{
    auto window = std::make_unique<PacedWindow>(pacer, true);
    ASSERT_TRUE(window->show());
    QTest::qWait(100);
    window->window().hide();
    const int hidden_at = window->frames;
    for (int tick = 0; tick < 3; ++tick) {
        (void)pacer.tick();
        window->window().update();
        QTest::qWait(40);
    }
    EXPECT_EQ(window->frames, hidden_at);

    window.reset();
    EXPECT_FALSE(pacer.tick());
    EXPECT_FALSE(pacer.holding());
}

} // namespace
} // namespace qm::windows
