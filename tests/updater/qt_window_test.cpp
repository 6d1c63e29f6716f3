// The update window over its QML, offscreen with the software renderer: the page each `page` selects and
// where it sits, the texts following the properties, the buttons reaching the callbacks, the progress
// bar, the release notes box, texts from outside shown as text, the dark and light looks and the icon box.
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "support/http_stub.hpp"
#include "ui/ui_engine.hpp"
#include "updater/ui/qt_updater_window.hpp"

#include <QCoreApplication>
#include <QPalette>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qm::updater::ui {
namespace {

// Only the Window role is set; the tests steer the look with it alone. A grey of 0x30 is expected
// to give the dark look and 0xee the light one.
QPalette palette_with_window(QColor window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

// One engine serves the whole suite, while each test gets a new window on it: shown, in the dark
// look, and set to offer Mixer 2.0 over 1.0. Tests set a page with go_to, which draws it, then
// read geometry and texts through rect_of, text_of and item.
class QtUpdaterWindowTest : public ::testing::Test
{
  protected:
    // The application object comes first, since Qt's GUI and QML objects need one to exist. If the
    // engine cannot be created, engine_ stays null, and SetUp dereferences it.
    static void SetUpTestSuite()
    {
        test::software_gui_app();
        QGuiApplication::setPalette(palette_with_window(QColor(0x30, 0x30, 0x30)));
        auto created = qm::ui::UiEngine::create();
        ASSERT_TRUE(created) << created.error();
        engine_ = std::move(created.value());
    }
    // Destroys the engine while the test program is still running; left to the static member's own
    // destructor, it would go only at process exit, among the other static objects.
    static void TearDownTestSuite() { engine_.reset(); }

    void SetUp() override
    {
        // Set again for each test because the palette belongs to the application, not the window:
        // a test that ends in the light look would otherwise pass it on to the next.
        QGuiApplication::setPalette(palette_with_window(QColor(0x30, 0x30, 0x30)));
        auto made = QtUpdaterWindow::create(*engine_);
        ASSERT_TRUE(made) << made.error();
        window = std::move(made.value());
        window->set_app_name("Mixer");
        window->set_current_version("1.0");
        window->set_new_version("2.0");
        ASSERT_TRUE(window->show());
    }

    // Lays out and draws a frame; returns it.
    QImage settle()
    {
        // Runs what the property changes have queued, so that the first grab already lays out the
        // new state.
        QCoreApplication::processEvents();
        // Deferred deletions are sent explicitly because processEvents does not reliably deliver
        // them when called outside a running event loop. Without this, the items of a page just
        // left could still be found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window->window()->grabWindow();
        // The first grab forces polish and layout, which may queue further events. They run here,
        // so the second grab, the one returned, shows their effect.
        QCoreApplication::processEvents();
        return window->window()->grabWindow();
    }

    // Draws before returning, so callers may read sizes, positions and items straight away.
    void go_to(int page)
    {
        set_page(*window, page);
        settle();
    }

    // Finds an item by object name. Several pages use the same names, such as "heading" or
    // "ok_button", so the loaded pages are searched before the window as a whole. The result is
    // null when nothing has that name, which some tests rely on to show that an item is gone.
    QQuickItem* item(const char* name)
    {
        // The page shown first: a page just left may linger until its deferred deletion.
        for (int page = 0; page <= 6; ++page) {
            const QString loader_name = QString("page_%1").arg(page);
            // A loader's own name ends the search of the pages, as a loader is not inside the page
            // it loads. For "page_3", pages 0 to 2 are searched in vain, then the loop stops and
            // the lookup over the whole window finds it.
            if (loader_name == QString::fromLatin1(name)) {
                break;
            }
            auto* loader = qobject_cast<QQuickItem*>(window->host().find(loader_name));
            // A loader with no page loaded has a null "item", so pages that are not shown are
            // passed over.
            auto* shown = loader != nullptr ? loader->property("item").value<QQuickItem*>() : nullptr;
            if (shown != nullptr) {
                if (auto* found = shown->findChild<QQuickItem*>(QString::fromLatin1(name))) {
                    return found;
                }
            }
        }
        // Reached for the loaders themselves and for items outside the pages, such as "icon_box".
        // The cast also gives null for an object that is not a visual item.
        return qobject_cast<QQuickItem*>(window->host().find(QString::fromLatin1(name)));
    }
    // The item's rectangle in window coordinates.
    QRectF rect_of(const char* name)
    {
        QQuickItem* found = item(name);
        // A missing item fails the test but does not stop it: the empty rectangle lets the
        // remaining checks run instead of dereferencing null.
        if (found == nullptr) {
            ADD_FAILURE() << "no item " << name;
            return {};
        }
        // The item's own rectangle starts at 0,0; mapping it to the scene adds the offsets of its
        // parents, so items with different parents can be compared.
        return found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
    }
    QString text_of(const char* name)
    {
        QQuickItem* found = item(name);
        // The marker text makes a comparison fail with a readable message when the item does not
        // exist, and keeps it distinct from an item whose text is empty.
        return found != nullptr ? found->property("text").toString() : QString("<missing>");
    }

    // Static so that it outlives the fixture objects: each window is made from this engine and is
    // destroyed with its fixture, before TearDownTestSuite releases the engine.
    inline static std::unique_ptr<qm::ui::UiEngine> engine_;
    std::unique_ptr<QtUpdaterWindow> window;
};

TEST_F(QtUpdaterWindowTest, EachPageSitsBesideTheIconColumnWithItsButtonsPackedRight)
{
    struct Case
    {
        int page;
        const char* right_button;
        const char* left_button; // 8 px left of the right one, or nullptr
    };
    const Case cases[] = {
        {0, "cancel_button", nullptr},
        {1, "ok_button", nullptr},
        {2, "update_button", "remind_button"},
        {3, "cancel_button", nullptr},
        {4, "install_button", "cancel_button"},
        {5, "ok_button", "download_page_button"},
        {6, "ok_button", nullptr},
    };
    // Page 5 has its left button only while there is a download page, and the table expects it.
    window->set_has_download_page(true);
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        go_to(c.page);
        // The sizes come from the same function for the window and for the expectations, so the
        // checks below concern the layout inside the window and not particular sizes.
        const auto [width, height] = page_size(c.page);
        EXPECT_EQ(window->window()->width(), width);
        EXPECT_EQ(window->window()->height(), height);
        const std::string page_name = "page_" + std::to_string(c.page);
        const QRectF page = rect_of(page_name.c_str());
        // The page begins at 102: a margin of 20, the icon's 64 and a gap of 18. On the right and
        // at the bottom only the margin of 20 remains, hence width - 102 - 20 and height - 40.
        EXPECT_EQ(page.x(), 102);
        EXPECT_EQ(page.y(), 20);
        EXPECT_EQ(page.width(), width - 102 - 20);
        EXPECT_EQ(page.height(), height - 40);
        const QRectF right = rect_of(c.right_button);
        EXPECT_EQ(right.right(), width - 20);
        EXPECT_EQ(right.bottom(), height - 20);
        EXPECT_GE(right.height(), 32);
        if (c.left_button != nullptr) {
            const QRectF left = rect_of(c.left_button);
            // Checks the gap from the left button's far edge, so it holds whatever width the texts
            // and the font give the buttons.
            EXPECT_EQ(left.right() + 8, right.left());
            EXPECT_EQ(left.bottom(), height - 20);
        }
        // The buttons as tall as they ask to be, the heading at the top, the block below it one gap
        // further down (12 px on the checking page, 10 on the others).
        EXPECT_EQ(right.height(), std::max(32.0, std::ceil(item(c.right_button)->implicitHeight())));
        const QRectF heading = rect_of("heading");
        EXPECT_EQ(heading.y(), 20);
        EXPECT_EQ(heading.x(), 102);
        EXPECT_EQ(heading.width(), page.width());
        // Text heights are often fractional. The layout is expected to round them up to whole
        // pixels, so that the blocks below start on a pixel boundary.
        EXPECT_EQ(heading.height(), std::ceil(item("heading")->implicitHeight()));
        // Pages 0 and 3 have the progress bar directly under the heading; the others have a
        // message there.
        const char* below = c.page == 0 || c.page == 3 ? "progress_bar" : "message";
        EXPECT_EQ(rect_of(below).y(), heading.bottom() + (c.page == 0 ? 12 : 10));
        EXPECT_EQ(rect_of(below).width(), page.width());
        // Exactly one loader holds a page, the selected one. The others must be empty and not
        // merely hidden.
        for (int other = 0; other <= 6; ++other) {
            const std::string other_name = "page_" + std::to_string(other);
            EXPECT_EQ(item(other_name.c_str())->property("item").value<QObject*>() != nullptr,
                      other == c.page);
        }
    }
}

TEST_F(QtUpdaterWindowTest, TheOfferPageGivesTheNotesTheRestAndSkipSitsLeft)
{
    go_to(kPageUpdateAvailable);
    // The page's share of a window 500 high: 500 less the two margins of 20.
    EXPECT_EQ(rect_of("page_2").height(), 460);
    // The heights are read from the items and rounded up as the layout does, because they depend
    // on the font of the machine. Fixed numbers would hold on one system only.
    const double heading = std::ceil(item("heading")->implicitHeight());
    const double message = std::ceil(item("message")->implicitHeight());
    const double label = std::ceil(item("notes_label")->implicitHeight());
    const double buttons = std::max(32.0, std::ceil(item("update_button")->implicitHeight()));
    const QRectF notes = rect_of("notes_box");
    EXPECT_GE(notes.height(), 140);
    // Four gaps of 10 and the row's 6 px above its buttons; the notes take what is left.
    EXPECT_EQ(notes.height(), 460 - heading - message - label - (buttons + 6) - 4 * 10);
    // Three blocks and three gaps lie above the notes; the 20 is the window's top margin.
    EXPECT_EQ(notes.y(), 20 + heading + message + label + 3 * 10);
    EXPECT_EQ(notes.x(), 102);
    EXPECT_EQ(notes.width(), 680 - 102 - 20);
    const QRectF row = rect_of("button_row");
    const QRectF skip = rect_of("skip_button");
    EXPECT_EQ(skip.x(), 102);
    // The row is 6 px taller than its buttons, and that space lies above them, so the buttons
    // still end at the page's bottom edge: 20 + 460 = 480.
    EXPECT_EQ(skip.y() - row.y(), 6);
    EXPECT_EQ(row.y(), notes.bottom() + 10);
    EXPECT_EQ(rect_of("update_button").bottom(), 480);
}

TEST_F(QtUpdaterWindowTest, TheWindowsLimitsAreThoseOfTheIconColumnAndThePage)
{
    // Reads the limits anew at each call, as they change with the page and its texts.
    auto minimum = [this] {
        return QSize(window->window()->minimumWidth(), window->window()->minimumHeight());
    };
    // The offer page asks for its blocks' heights, 140 px of notes, the row's 6 px and buttons, and its
    // gaps; its width for the widest thing that does not wrap (the label or the three buttons' row).
    go_to(kPageUpdateAvailable);
    const double heading = std::ceil(item("heading")->implicitHeight());
    const double message = std::ceil(item("message")->implicitHeight());
    const double label = std::ceil(item("notes_label")->implicitHeight());
    const double buttons = std::max(32.0, std::ceil(item("update_button")->implicitHeight()));
    const double offer_height = heading + message + label + 140 + buttons + 6 + 4 * 10;
    // The least width of the button row: three buttons of 32 and three gaps of 8 make 120. It
    // decides only when the notes label is narrower; the minimum window width would then be 20 +
    // 64 + 18 + 120 + 20 = 242.
    const double row_width = 3 * 32 + 3 * 8;
    const double offer_width = std::max(std::ceil(item("notes_label")->implicitWidth()), row_width);
    EXPECT_EQ(minimum(), QSize(int(20 + 64 + 18 + offer_width + 20), int(offer_height + 40)));

    // A long error wraps and raises the error page's minimum height.
    window->set_error_message("Short.");
    go_to(kPageError);
    const int short_minimum = minimum().height();
    const double error_height = std::ceil(item("heading")->implicitHeight()) +
                                std::ceil(item("message")->implicitHeight()) +
                                std::max(32.0, std::ceil(item("ok_button")->implicitHeight())) + 3 * 10;
    // The icon's 64 px set a floor under the page's height, so the window's minimum is never below
    // 64 + 40 = 104, however little the page asks for.
    EXPECT_EQ(short_minimum, int(std::max(64.0, error_height) + 40));
    QString long_message;
    for (int i = 0; i < 12; ++i) {
        long_message += "The update could not be written to the folder of the program. ";
    }
    window->set_error_message(long_message);
    settle();
    // Shows that the text really wrapped over many lines; otherwise the checks on the raised
    // minimum would prove little.
    EXPECT_GT(item("message")->height(), 5 * item("heading")->height());
    EXPECT_GT(minimum().height(), short_minimum);
    // The window grows to hold it; the filler between the message and the row has shrunk to nothing.
    EXPECT_EQ(window->window()->height(), minimum().height());
    EXPECT_EQ(rect_of("ok_button").bottom(), window->window()->height() - 20);
    // Two gaps and not one, because the filler keeps a gap on either side even at zero height.
    EXPECT_EQ(rect_of("ok_button").top(), rect_of("message").bottom() + 2 * 10);
    // Nor does the page size the logic asks for next make it smaller than that.
    go_to(kPageError);
    EXPECT_EQ(window->window()->height(), minimum().height());
    EXPECT_EQ(rect_of("ok_button").bottom(), window->window()->height() - 20);

    // Without a page, only the icon column and the margins.
    go_to(7);
    // The gap of 18 between icon and page is gone along with the page, so the width is 20 + 64 +
    // 20 = 104, the same as the height.
    EXPECT_EQ(minimum(), QSize(20 + 64 + 20, 64 + 40));
}

TEST_F(QtUpdaterWindowTest, OutsidePagesShowOnlyTheIconColumn)
{
    // One value past each end of the valid range 0 to 6. Neither may load a page or move the icon
    // box.
    for (int page : {7, -1}) {
        SCOPED_TRACE(page);
        go_to(page);
        for (int other = 0; other <= 6; ++other) {
            const std::string name = "page_" + std::to_string(other);
            EXPECT_EQ(item(name.c_str())->property("item").value<QObject*>(), nullptr);
        }
        const QRectF icon = rect_of("icon_box");
        EXPECT_EQ(icon, QRectF(20, 20, 64, 64));
    }
}

TEST_F(QtUpdaterWindowTest, TextsFollowThePropertiesLive)
{
    window->set_error_message("Disk full.");
    struct Case
    {
        int page;
        const char* heading;
        const char* message;
    };
    // A null message marks the pages that have a progress bar in its place. The offer says
    // "download" here because the test has not yet set can_install.
    const Case cases[] = {
        {0, "Checking for updates…", nullptr},
        {1, "You’re up to date!", "Mixer 1.0 is currently the newest version available."},
        {2, "A new version of Mixer is available!",
         "Mixer 2.0 is now available — you have 1.0. Would you like to download it now?"},
        {3, "Downloading Mixer 2.0…", nullptr},
        {4, "Ready to install", "Mixer 2.0 has been downloaded and verified."},
        {5, "Update error", "Disk full."},
        {6, "Update installed", "Mixer 2.0 will start the next time you open Mixer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        go_to(c.page);
        EXPECT_EQ(text_of("heading"), QString::fromUtf8(c.heading));
        if (c.message != nullptr) {
            EXPECT_EQ(text_of("message"), QString::fromUtf8(c.message));
        }
    }
    EXPECT_EQ(window->window()->title(), "Mixer Update");

    go_to(1);
    // From here values change while their page is shown, and the texts are read without drawing in
    // between: the bindings must update at once, not at the next frame or page change.
    window->set_current_version("1.1");
    window->set_app_name("Desk");
    EXPECT_EQ(text_of("message"), "Desk 1.1 is currently the newest version available.");
    EXPECT_EQ(window->window()->title(), "Desk Update");
    // Puts the name back, as the expectations that follow use it.
    window->set_app_name("Mixer");

    go_to(2);
    EXPECT_EQ(text_of("update_button"), QString::fromUtf8("Download…"));
    // One property changes both the verb in the message and the button's text, so the two must be
    // checked together.
    window->set_can_install(true);
    window->set_current_version("1.5");
    EXPECT_EQ(
        text_of("message"),
        QString::fromUtf8("Mixer 2.0 is now available — you have 1.5. Would you like to install it now?"));
    EXPECT_EQ(text_of("update_button"), "Install Update");

    go_to(4);
    EXPECT_EQ(text_of("install_button"), "Install");
    window->set_can_relaunch(true);
    EXPECT_EQ(text_of("message"), "Mixer 2.0 has been downloaded and verified. Mixer will quit and reopen to "
                                  "finish installing.");
    EXPECT_EQ(text_of("install_button"), "Install and Relaunch");

    // Empty values keep their blanks.
    window->set_new_version("");
    go_to(3);
    // The blank before the missing version stays, giving "Mixer …"; likewise page 6 below has two
    // blanks after "Mixer", and the title with an empty name starts with one.
    EXPECT_EQ(text_of("heading"), QString::fromUtf8("Downloading Mixer …"));
    window->set_progress_text(QString::fromUtf8("Connecting…"));
    EXPECT_EQ(text_of("status_text"), QString::fromUtf8("Connecting…"));
    window->set_progress_text("12 of 40 MB");
    EXPECT_EQ(text_of("status_text"), "12 of 40 MB");
    go_to(6);
    EXPECT_EQ(text_of("message"), "Mixer  will start the next time you open Mixer.");
    window->set_app_name("");
    EXPECT_EQ(window->window()->title(), " Update");
    window->set_error_message("");
    go_to(5);
    EXPECT_EQ(text_of("message"), "");
}

TEST_F(QtUpdaterWindowTest, ComingBackToAPageBuildsItAnewFromTheCurrentValues)
{
    window->set_progress_text("first");
    go_to(3);
    // A QPointer turns null when its object is destroyed, which tells a page that was really
    // deleted from one that was only hidden.
    QPointer<QObject> first = item("page_3")->property("item").value<QObject*>();
    ASSERT_NE(first, nullptr);
    go_to(5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
    // Both values are set while the download page does not exist, so the new page can only have
    // them by reading the current properties as it is built.
    window->set_progress_text("second");
    window->set_new_version("3.0");
    go_to(3);
    QObject* second = item("page_3")->property("item").value<QObject*>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text_of("status_text"), "second");
    EXPECT_EQ(text_of("heading"), QString::fromUtf8("Downloading Mixer 3.0…"));
}

TEST_F(QtUpdaterWindowTest, TheDownloadPageButtonComesAndGoesWithTheProperty)
{
    go_to(kPageError);
    // The button is absent, not just invisible, while there is no download page.
    EXPECT_EQ(item("download_page_button"), nullptr);
    const QRectF ok = rect_of("ok_button");
    EXPECT_EQ(ok.right(), 540 - 20);
    window->set_has_download_page(true);
    settle();
    ASSERT_NE(item("download_page_button"), nullptr);
    EXPECT_EQ(rect_of("download_page_button").right() + 8, rect_of("ok_button").left());
    // OK is packed at the right edge, so the other button must appear to its left without moving
    // or resizing it, and leave it in place when it goes again.
    EXPECT_EQ(rect_of("ok_button"), ok);
    window->set_has_download_page(false);
    settle();
    // settle has sent the deferred deletions by now, so a removed button is no longer found.
    EXPECT_EQ(item("download_page_button"), nullptr);
    EXPECT_EQ(rect_of("ok_button"), ok);
}

TEST_F(QtUpdaterWindowTest, EachButtonRaisesItsCallbackOncePerClickSpaceAndReturn)
{
    struct Case
    {
        int page;
        const char* button;
        // A pointer to the member that the button must raise. It lets one loop serve every case
        // and compare each slot with the expected one.
        qm::ui::CallbackSlot<void()> UpdaterWindowCallbacks::*callback;
    };
    const Case cases[] = {
        {0, "cancel_button", &UpdaterWindowCallbacks::dismiss_clicked},
        {1, "ok_button", &UpdaterWindowCallbacks::dismiss_clicked},
        {2, "skip_button", &UpdaterWindowCallbacks::skip_clicked},
        {2, "remind_button", &UpdaterWindowCallbacks::dismiss_clicked},
        {2, "update_button", &UpdaterWindowCallbacks::update_clicked},
        {3, "cancel_button", &UpdaterWindowCallbacks::cancel_clicked},
        {4, "cancel_button", &UpdaterWindowCallbacks::cancel_clicked},
        {4, "install_button", &UpdaterWindowCallbacks::install_clicked},
        {5, "download_page_button", &UpdaterWindowCallbacks::download_page_clicked},
        {5, "ok_button", &UpdaterWindowCallbacks::dismiss_clicked},
        {6, "ok_button", &UpdaterWindowCallbacks::dismiss_clicked},
    };
    window->set_has_download_page(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.button);
        go_to(c.page);
        QQuickItem* button = item(c.button);
        ASSERT_NE(button, nullptr);
        // Taken once per case: the handlers below only count, so the page and the button stay
        // where they are through the clicks and key presses.
        const QPoint centre = rect_of(c.button).center().toPoint();
        // Without a handler nothing happens.
        QTest::mouseClick(window->window(), Qt::LeftButton, {}, centre);

        int raised = 0;
        int others = 0;
        UpdaterWindowCallbacks& callbacks = window->callbacks();
        // Every button slot gets a counter, so that a click raising the wrong callback, or a
        // second one besides the right one, shows up in others.
        for (auto slot :
             {&UpdaterWindowCallbacks::cancel_clicked, &UpdaterWindowCallbacks::dismiss_clicked,
              &UpdaterWindowCallbacks::update_clicked, &UpdaterWindowCallbacks::install_clicked,
              &UpdaterWindowCallbacks::download_page_clicked, &UpdaterWindowCallbacks::skip_clicked}) {
            if (slot == c.callback) {
                (callbacks.*slot).set([&raised] { ++raised; });
            } else {
                (callbacks.*slot).set([&others] { ++others; });
            }
        }
        QTest::mouseClick(window->window(), Qt::LeftButton, {}, centre);
        EXPECT_EQ(raised, 1);
        // Key events go to the item that has the focus, so the button must hold it before Space
        // and Return are sent.
        button->forceActiveFocus();
        QTest::keyClick(window->window(), Qt::Key_Space);
        EXPECT_EQ(raised, 2);
        QTest::keyClick(window->window(), Qt::Key_Return);
        EXPECT_EQ(raised, 3);
        EXPECT_EQ(others, 0);
        // The handlers refer to raised and others, which end with this pass of the loop. They must
        // be cleared here, as the next pass starts with a click before it sets its own.
        for (auto slot :
             {&UpdaterWindowCallbacks::cancel_clicked, &UpdaterWindowCallbacks::dismiss_clicked,
              &UpdaterWindowCallbacks::update_clicked, &UpdaterWindowCallbacks::install_clicked,
              &UpdaterWindowCallbacks::download_page_clicked, &UpdaterWindowCallbacks::skip_clicked}) {
            (callbacks.*slot).set(nullptr);
        }
    }
}

TEST_F(QtUpdaterWindowTest, TheCloseRequestReachesTheLogicAndTheWindowStays)
{
    int closes = 0;
    window->callbacks().close_requested.set([&closes] { ++closes; });
    // Asks as the window system would. The window must refuse to close by itself and only report
    // the request, which leaves the decision to the callback.
    window->window()->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window->window()->isVisible());
    // Replaces the first handler; this one hides the window, which is how the logic really makes
    // it go away.
    window->callbacks().close_requested.set([this, &closes] {
        ++closes;
        window->hide();
    });
    window->window()->close();
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(QtUpdaterWindowTest, TheDownloadBarDrawsTheClampedProgress)
{
    go_to(3);
    QQuickItem* bar = item("progress_bar");
    ASSERT_NE(bar, nullptr);
    // The page's width in a window of 540: 540 - 102 - 20.
    EXPECT_EQ(bar->width(), 418);
    EXPECT_EQ(bar->height(), 6);
    struct Case
    {
        float progress;
        // The expected width of the filled part in pixels.
        double track;
    };
    // Half of 418 is 209. Values below 0 and above 1 are held to the ends, and a value that is not
    // a number counts as no progress instead of reaching the drawing.
    const Case cases[] = {{0.5F, 209}, {-0.2F, 0}, {1.5F, 418}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        window->set_progress(c.progress);
        settle();
        EXPECT_DOUBLE_EQ(bar->property("position").toDouble() * bar->property("availableWidth").toDouble(),
                         c.track);
    }
}

TEST_F(QtUpdaterWindowTest, TheNotesBoxWrapsScrollsDownOnlyAndNamesMissingNotes)
{
    go_to(kPageUpdateAvailable);
    QQuickItem* text = item("notes_text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), "No release notes.");
    // The text is inset by 12 px on each side, the 24 taken off its width further down.
    EXPECT_EQ(text->position(), QPointF(12, 12));
    QQuickItem* view = item("notes_view");
    // Whether a scroll bar of that direction is shown and needed. Its size is the fraction of the
    // content in view, so 1.0 means that everything fits, and a bar in that state counts as not
    // visible even if its property says otherwise.
    auto bar_visible = [&](const char* which) {
        QObject* attached = nullptr;
        for (QObject* child : view->findChildren<QObject*>()) {
            // Matched by part of the class name, because types defined in QML get generated names
            // around their own.
            if (QString::fromLatin1(child->metaObject()->className()).contains("ScrollBar") &&
                child->property("orientation").toInt() ==
                    (std::string(which) == "vertical" ? Qt::Vertical : Qt::Horizontal)) {
                attached = child;
            }
        }
        return attached != nullptr && attached->property("visible").toBool() &&
               attached->property("size").toDouble() < 1.0;
    };
    EXPECT_FALSE(bar_visible("vertical"));
    EXPECT_FALSE(bar_visible("horizontal"));

    QString lines;
    for (int i = 0; i < 200; ++i) {
        lines +=
            QString("Line %1 of the notes, long enough to wrap once the box grows narrow enough\n").arg(i);
    }
    window->set_release_notes(lines);
    settle();
    EXPECT_TRUE(bar_visible("vertical"));
    EXPECT_FALSE(bar_visible("horizontal"));
    const double wide_height = text->height();
    // 534 px: the text takes the width of the box less its insets, and so wraps instead of
    // scrolling sideways.
    EXPECT_EQ(text->width(), 680 - 102 - 20 - 24);

    // Narrowing the window leaves the text 400 - 102 - 20 - 24 = 254 px, so the lines wrap more
    // often and the text must grow taller.
    window->resize(400, 500);
    settle();
    EXPECT_EQ(text->width(), 400 - 102 - 20 - 24);
    EXPECT_GT(text->height(), wide_height);
    EXPECT_EQ(text->height(), std::ceil(text->height()));
    EXPECT_FALSE(bar_visible("horizontal"));
}

TEST_F(QtUpdaterWindowTest, TextsFromOutsideShowLiterallyAndFetchNothing)
{
    test::HttpStub stub;
    // The image address points at the local stub, so text treated as markup would give itself away
    // by a request.
    const QString img = QString("<img src=\"http://127.0.0.1:%1/x.png\">").arg(stub.port());
    window->set_release_notes(img);
    window->set_new_version("<b>x</b>");
    window->set_app_name("<b>x</b>");
    window->set_error_message(img);
    // Requests that reach the stub while the page is drawn and its loads have time to run; a rich
    // text's image load goes out within a few frames.
    auto requests_while_shown = [&] {
        // Waits at least 25 times 20 ms, half a second, before concluding that nothing was
        // fetched, but stops at the first request since the check has then failed anyway.
        for (int frame = 0; frame < 25 && stub.requests().empty(); ++frame) {
            settle();
            QTest::qWait(20);
        }
        return stub.requests().size();
    };
    go_to(kPageUpdateAvailable);
    EXPECT_EQ(requests_while_shown(), 0U);
    EXPECT_EQ(item("notes_text")->property("text").toString(), img);
    EXPECT_EQ(item("notes_text")->property("textFormat").toInt(), Qt::PlainText);
    for (const char* name : {"heading", "message"}) {
        EXPECT_EQ(item(name)->property("textFormat").toInt(), Qt::PlainText) << name;
    }
    EXPECT_TRUE(text_of("heading").contains("<b>x</b>"));
    for (int page : {3, 4, 5, 6}) {
        go_to(page);
        for (const char* name : {"heading", "message", "status_text"}) {
            // Not every page has all three items; those missing are passed over.
            if (QQuickItem* found = item(name)) {
                EXPECT_EQ(found->property("textFormat").toInt(), Qt::PlainText) << page << " " << name;
            }
        }
    }
    go_to(kPageError);
    EXPECT_EQ(text_of("message"), img);
    EXPECT_EQ(requests_while_shown(), 0U);
}

TEST_F(QtUpdaterWindowTest, TheLookFollowsTheDesktopWithoutRebuildingThePage)
{
    window->set_release_notes("Notes");
    go_to(kPageUpdateAvailable);
    // Kept to show that the change of look leaves the page object alone. Were the page rebuilt,
    // this pointer would turn null and no longer equal the loader's item.
    QPointer<QObject> page = item("page_2")->property("item").value<QObject*>();
    QImage dark = settle();
    // At x = 5 the pixel lies in the left margin, where nothing but the window's background is
    // drawn.
    EXPECT_EQ(dark.pixelColor(5, dark.height() / 2), QColor(0x1c, 0x1c, 0x1c));
    EXPECT_EQ(item("heading")->property("color").value<QColor>(), QColor(0xff, 0xff, 0xff));
    EXPECT_EQ(item("notes_box")->property("color").value<QColor>(), QColor(0x2c, 0x2c, 0x2c));
    // The fourth value is the opacity: 0x14 is 20 of 255, about 8 percent. The light look's text
    // uses 0xe6, about 90 percent, and its border 0x73, about 45.
    EXPECT_EQ(item("notes_box")->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor(0xff, 0xff, 0xff, 0x14));

    // Only the application's palette changes; no property of the window is touched.
    QGuiApplication::setPalette(palette_with_window(QColor(0xee, 0xee, 0xee)));
    QImage light = settle();
    EXPECT_EQ(item("page_2")->property("item").value<QObject*>(), page.data());
    EXPECT_EQ(light.pixelColor(5, light.height() / 2), QColor(0xfa, 0xfa, 0xfa));
    EXPECT_EQ(item("heading")->property("color").value<QColor>(), QColor(0, 0, 0, 0xe6));
    EXPECT_EQ(item("message")->property("color").value<QColor>(), QColor(0, 0, 0, 0xe6));
    EXPECT_EQ(item("notes_text")->property("color").value<QColor>(), QColor(0, 0, 0, 0xe6));
    EXPECT_EQ(item("notes_box")->property("color").value<QColor>(), QColor(0xf0, 0xf0, 0xf0));
    EXPECT_EQ(item("notes_box")->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor(0, 0, 0, 0x73));
}

TEST_F(QtUpdaterWindowTest, TheIconBoxShowsThePlaceholderOnlyWithoutAnIcon)
{
    go_to(1);
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    window->set_app_icon(icon);
    QImage frame = settle();
    ASSERT_NE(item("placeholder_arrow"), nullptr);
    // An image alone does not replace the placeholder while has_icon is unset. The pixel is 4 px
    // inside the box's left edge, well away from the arrow in the middle, so it shows the
    // placeholder's fill.
    EXPECT_EQ(frame.pixelColor(24, 52), QColor(0x2f, 0x80, 0xe4));
    const QRectF arrow = rect_of("placeholder_arrow");
    EXPECT_NEAR(arrow.center().x(), 52, 0.5);
    EXPECT_NEAR(arrow.center().y(), 52, 0.5);
    EXPECT_EQ(text_of("placeholder_arrow"), QString::fromUtf8("↓"));

    // The opposite case: an icon is announced but its image is empty. The placeholder must go, and
    // with nothing to draw the window's background shows through.
    window->set_app_icon(QImage());
    window->set_has_icon(true);
    frame = settle();
    EXPECT_EQ(item("placeholder_arrow"), nullptr);
    EXPECT_EQ(frame.pixelColor(24, 52), QColor(0x1c, 0x1c, 0x1c));

    window->set_app_icon(icon);
    frame = settle();
    EXPECT_EQ(frame.pixelColor(40, 40), QColor(Qt::red));

    // A wide icon fits the square, centred, its aspect ratio kept.
    window->set_app_icon(QImage(128, 32, QImage::Format_ARGB32));
    settle();
    // 128 by 32 is halved to 64 by 16, and the 48 px left over are split, 24 above and 24 below.
    // Only the geometry is checked, not the picture's pixels.
    EXPECT_EQ(rect_of("icon_picture"), QRectF(20, 20 + 24, 64, 16));
}

TEST_F(QtUpdaterWindowTest, ScreenshotsOfTheSevenPages)
{
    const auto out = test::fresh_test_output_dir("updater_pages");
    window->set_release_notes("Faster start.\nFewer crashes.");
    window->set_error_message("The download failed.");
    // Both looks are drawn in the same window, so the second round also covers pages built after a
    // change of palette.
    for (bool dark : {true, false}) {
        QGuiApplication::setPalette(
            palette_with_window(dark ? QColor(0x30, 0x30, 0x30) : QColor(0xee, 0xee, 0xee)));
        for (int page = 0; page <= 6; ++page) {
            SCOPED_TRACE(std::to_string(page) + (dark ? " dark" : " light"));
            go_to(page);
            const QImage frame = settle();
            const auto [width, height] = page_size(page);
            EXPECT_EQ(frame.size(), QSize(width, height));
            // The corner lies in the margin and so shows pure background; it also serves as the
            // reference colour for the count below.
            EXPECT_EQ(frame.pixelColor(5, height - 5),
                      dark ? QColor(0x1c, 0x1c, 0x1c) : QColor(0xfa, 0xfa, 0xfa));
            EXPECT_EQ(frame.pixelColor(24, 52), QColor(0x2f, 0x80, 0xe4));
            // Something besides the background was drawn on the page.
            int drawn = 0;
            // Looks at every second pixel in both directions within the page's area, a quarter of
            // them. Texts and buttons easily exceed 100 differing samples, while an empty page
            // would give none.
            for (int y = 20; y < height - 20; y += 2) {
                for (int x = 102; x < width - 20; x += 2) {
                    drawn += frame.pixelColor(x, y) != frame.pixelColor(5, height - 5) ? 1 : 0;
                }
            }
            EXPECT_GT(drawn, 100);
            const std::string name = "page_" + std::to_string(page) + (dark ? "_dark" : "_light") + ".png";
            EXPECT_TRUE(frame.save(QString::fromStdString((out / name).string())));
        }
    }
}

// The words tesseract read in `image` (scaled up three times, one thread: its OpenMP workers spin for
// long on a loaded machine); nothing when it cannot run.
std::vector<std::string> ocr_words(const QImage& image, const std::filesystem::path& file)
{
    // Light text on a dark button reads as dark text on light.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The pixel at 2,2 stands for the background. Below a lightness of 160 the picture counts as
    // dark and is inverted before it is enlarged.
    if (QColor(grey.pixel(2, 2)).lightness() < 160) {
        grey.invertPixels();
    }
    EXPECT_TRUE(grey.scaled(grey.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(QString::fromStdString(file.string())));
    // The program reads the picture from the file just written and prints its words to the
    // standard output. Mode 11 looks for scattered text in no particular order, which suits a
    // small cut-out.
    const auto ocr =
        test::run_to_end({"env", "OMP_THREAD_LIMIT=1", "tesseract", file.string(), "stdout", "--psm", "11"},
                         std::chrono::seconds(60));
    // Failing to start and ending with an error are treated alike: the test fails, and the empty
    // list makes the caller's comparison fail too.
    if (!ocr || ocr->exit_code != 0) {
        ADD_FAILURE() << "tesseract did not run";
        return {};
    }
    std::istringstream stream(ocr->output);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// True when each word of the phrase occurs somewhere in the list, whatever the order or the words
// around it. Words must match exactly, punctuation included, so "update." is not found in
// "update". An empty phrase is always found.
bool reads(const std::vector<std::string>& words, const std::string& phrase)
{
    std::istringstream stream(phrase);
    for (std::string word; stream >> word;) {
        if (std::find(words.begin(), words.end(), word) == words.end()) {
            return false;
        }
    }
    return true;
}

TEST_F(QtUpdaterWindowTest, TheButtonsAndTheErrorMessageReadBackAsText)
{
    // Tried before anything is drawn, so a machine without the program skips the test, and a
    // failure inside ocr_words then means that an actual reading went wrong.
    if (const auto version = test::run_to_end({"tesseract", "--version"});
        !version || version->exit_code != 0) {
        GTEST_SKIP() << "tesseract is not available (tesseract-ocr)";
    }
    const auto out = test::fresh_test_output_dir("updater_ocr");
    QGuiApplication::setPalette(palette_with_window(QColor(0xee, 0xee, 0xee)));
    // Turns the button's text from "Download…" into "Install Update", the phrase looked for below.
    window->set_can_install(true);
    go_to(kPageUpdateAvailable);
    const QImage offer = settle();
    for (const auto& [button, phrase] :
         {std::pair{"update_button", "Install Update"}, std::pair{"skip_button", "Skip This Version"}}) {
        // Each button is cut out of the same frame and read alone, so a word from elsewhere on the
        // page cannot satisfy the phrase.
        const auto words =
            ocr_words(offer.copy(rect_of(button).toRect()), out / (std::string(button) + ".png"));
        EXPECT_TRUE(reads(words, phrase)) << phrase;
    }
    window->set_error_message("The signature does not match the update.");
    go_to(kPageError);
    // The 4 px added around the message keep its letters off the picture's edge, and they put the
    // pixel that ocr_words takes for the background in the empty border.
    const auto error = ocr_words(settle().copy(rect_of("message").toRect().adjusted(-4, -4, 4, 4)),
                                 out / "error_message.png");
    EXPECT_TRUE(reads(error, "The signature does not match the update.")) << error.size() << " words";
}

} // namespace
} // namespace qm::updater::ui
