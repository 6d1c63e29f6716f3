// The update window's page changes and the workers' posted changes: the sentence rule, each page's size,
// the posts run on the UI thread in posting order, and a post after the window is gone, or without an
// application object, does nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "updater/ui/queued_window_posts.hpp"
#include "updater/ui/recording_updater_window.hpp"

namespace qm::updater::ui {
namespace {

using Calls = std::vector<std::string>;

TEST(ErrorSentence, Table)
{
    struct Case
    {
        std::string message;
        std::string sentence;
    };
    const Case cases[] = {
        {"couldn't download the update: timed out", "Couldn't download the update: timed out."},
        {"already a sentence.", "Already a sentence."},
        {"wait...", "Wait..."},
        {"", "."},
        {".", "."},
        {"\u00e9chec", "\u00e9chec."}, // not ASCII: not capitalised
        {"1 file", "1 file."},
        {"Upper", "Upper."},
        {"z", "Z."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_sentence(c.message), c.sentence) << c.message;
    }
}

TEST(SetPage, EachPageTakesItsSize)
{
    const std::pair<int, std::string> pages[] = {
        {0, "resize 540x170"}, {1, "resize 540x170"}, {2, "resize 680x500"}, {3, "resize 540x170"},
        {4, "resize 540x170"}, {5, "resize 540x210"}, {6, "resize 540x170"}, {7, "resize 540x170"}};
    for (const auto& [page, resize] : pages) {
        RecordingUpdaterWindow window;
        set_page(window, page);
        EXPECT_EQ(window.calls, (Calls{"page " + std::to_string(page), resize}));
    }
    // From the offer to the download: 680 x 500 shrinks to 540 x 170.
    RecordingUpdaterWindow window;
    set_page(window, 2);
    set_page(window, 3);
    EXPECT_EQ(window.calls, (Calls{"page 2", "resize 680x500", "page 3", "resize 540x170"}));
}

TEST(ShowError, SentenceFlagPageAndShowEvenWhenShowFails)
{
    RecordingUpdaterWindow window;
    window.show_result = false;
    show_error(window, "couldn't replace /a: Permission denied", true);
    EXPECT_EQ(window.calls, (Calls{"error_message Couldn't replace /a: Permission denied.",
                                   "has_download_page true", "page 5", "resize 540x210", "show"}));
}

bool run_events_until(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// One test, so that the application object comes after the posts made without one.
TEST(QueuedWindowPosts, OrderThreadsAndAWindowGone)
{
    RecordingUpdaterWindow early;
    QueuedWindowPosts early_posts(early);
    early_posts.post_up_to_date(); // no application object yet: dropped
    early_posts.post_quit();

    int argc = 1;
    char name[] = "test_updater_window";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::processEvents();
    EXPECT_TRUE(early.calls.empty());

    RecordingUpdaterWindow window;
    auto posts = std::make_shared<QueuedWindowPosts>(window);
    std::thread worker([posts] {
        posts->post_update_available("4.1", "New\n\u2022 One", true);
        posts->post_progress("Connecting\u2026", 0.25f);
        posts->post_check_error("the update feed has no <channel>");
        posts->post_ready_to_install();
        posts->post_install_error("couldn't download the update: timed out", false);
        posts->post_up_to_date();
    });
    worker.join();
    EXPECT_TRUE(window.calls.empty()); // nothing runs on the worker
    ASSERT_TRUE(run_events_until([&] { return window.page() == 1; }));
    EXPECT_EQ(window.calls, (Calls{"new_version 4.1",
                                   "release_notes New\n\u2022 One",
                                   "has_download_page true",
                                   "page 2",
                                   "resize 680x500",
                                   "show",
                                   "progress 0.25",
                                   "progress_text Connecting\u2026",
                                   "error_message The update feed has no <channel>.",
                                   "has_download_page false",
                                   "page 5",
                                   "resize 540x210",
                                   "show",
                                   "page 4",
                                   "resize 540x170",
                                   "error_message Couldn't download the update: timed out.",
                                   "has_download_page false",
                                   "page 5",
                                   "resize 540x210",
                                   "show",
                                   "page 1",
                                   "resize 540x170"}));

    // Progress posted after the window went: nothing happens to it.
    window.calls.clear();
    posts->post_progress("5 of 10 MB", 0.5f);
    window.drop_context();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.calls.empty());

    // The quit request ends the event loop.
    RecordingUpdaterWindow last;
    QueuedWindowPosts last_posts(last);
    last_posts.post_quit();
    EXPECT_EQ(app.exec(), 0);
}

} // namespace
} // namespace qm::updater::ui
