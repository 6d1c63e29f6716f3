// The updater's helper: the dialogue on a recording window with its real threads, the test HTTPS server
// and signed downloads, row by row through its state machine; the relaunch with a probe program in place
// of the new version and a `sleep` as the host; the project's release archive installed over a copy of
// the program; and the real quillmarsh as a background helper against a server it does not trust.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "install_fixture.hpp"
#include "support/gui_app.hpp"
#include "support/quillmarsh_process.hpp"
#include "updater/state.hpp"
#include "updater/ui/recording_updater_window.hpp"
#include "updater/ui/updater_helper.hpp"
#include "updater/update_check.hpp"
#include "util/process_spawn.hpp"

namespace qm::updater::ui {
namespace {

using namespace install_test;
using Entries = std::vector<std::string>;

// The saved state is kept under this name, so a test that stores or reads the skipped version has
// to use the same one as the run.
constexpr const char* kAppName = "Quillmarsh Viewer";
constexpr const char* kPageLink = "https://quill.example/download";

// For feeds and offers that are never downloaded: the URL leads nowhere, and there is no
// signature. An offer that is to be fetched comes from publish_offer instead.
AppcastItem offered(const std::string& version, std::optional<std::string> link = std::nullopt)
{
    AppcastItem item;
    item.version = version;
    item.url = "https://x/y";
    item.link = std::move(link);
    return item;
}

// The helper's error stream, written by its threads and read by the test.
class LockedBuffer final : public std::stringbuf
{
  public:
    // Returns a copy made under the lock, so the caller can search it while the helper's threads
    // go on writing.
    std::string text()
    {
        std::lock_guard lock(mutex_);
        return str();
    }

  protected:
    int overflow(int c) override
    {
        std::lock_guard lock(mutex_);
        return std::stringbuf::overflow(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard lock(mutex_);
        return std::stringbuf::xsputn(s, n);
    }

  private:
    // Recursive because the base's xsputn may call the virtual overflow, which locks again on the
    // same thread; a plain mutex would deadlock there. The lock covers one call, so an output
    // chained from several << is not a unit.
    std::recursive_mutex mutex_;
};

// Stands for the user: when is polled on the event loop's thread, and act, usually the raising of
// a button's callback, runs once after it has held.
struct Step
{
    std::function<bool()> when;
    std::function<void()> act;
};

// Runs the event loop until the dialogue quits it (true) or `limit` passes (false), taking each step in
// turn once its condition holds.
bool run_until_quit(std::vector<Step> steps, std::chrono::milliseconds limit = 15s)
{
    bool timed_out = false;
    std::size_t next = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A loop, so that steps whose conditions already hold follow each other within one tick. A
        // step is not looked at before those ahead of it were taken, which keeps clicks in their
        // order.
        while (next < steps.size() && steps[next].when()) {
            // The index moves on before the action runs. Should the action run an event loop of
            // its own, a tick inside it finds the next step and doesn't repeat this one.
            auto act = steps[next++].act;
            act();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timed_out = true;
        QCoreApplication::quit();
    });
    poll.start();
    deadline.start(limit);
    QCoreApplication::exec();
    // True says that something quit the loop in time, not that the steps were all taken: a
    // dialogue that quits early leaves the rest undone. Tests therefore look at the page or the
    // result afterwards as well.
    return !timed_out;
}

// Searches the whole log of calls, so it stays true for a window that was shown and later hidden.
bool shown(const RecordingUpdaterWindow& window)
{
    return std::find(window.calls.begin(), window.calls.end(), "show") != window.calls.end();
}

// The version goes into both the title and the enclosure. The link is kPageLink or missing,
// whatever item.link holds; without one the download page has to fall back to the item's URL. An
// unsigned item gets an empty signature attribute.
std::string offer_feed(const AppcastItem& item, bool with_link)
{
    return fmt::format("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                       "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                       "<title>Q</title><item><title>Version {0}</title>{1}<description>New things"
                       "</description><enclosure url=\"{2}\" sparkle:version=\"{0}\" length=\"{3}\" "
                       "sparkle:edSignature=\"{4}\"/></item></channel></rss>\n",
                       item.version, with_link ? fmt::format("<link>{}</link>", kPageLink) : "", item.url,
                       item.length, item.ed_signature.value_or(""));
}

struct Helper : Install
{
    void SetUp() override
    {
        Install::SetUp();
        (void)test::gui_app();
        // Non-blocking, so that shutdown_output can find the pipe empty and return at once, which
        // is what most tests expect of it. Close-on-exec keeps it out of the programs that are
        // started meanwhile.
        ASSERT_EQ(::pipe2(shutdown_pipe, O_CLOEXEC | O_NONBLOCK), 0);
        // Sends the saved state, such as a skipped version, to the test's own folder instead of
        // the configuration of whoever runs the tests.
        env.set("XDG_CONFIG_HOME", (state.path() / "config").string());
        fs::create_directories(state.path() / "bin");
        // The recording opener the cleaned PATH finds first.
        write_file(state.path() / "bin/xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (state.path() / "opened.txt").string() + "\n");
        // A lookup through PATH passes over a file that can't be executed and would go on to a
        // real opener in /usr/bin.
        fs::permissions(state.path() / "bin/xdg-open", fs::perms::owner_all);
        // The test's folder stands first in PATH, which is what makes the recording opener win.
        // The helper's own variable is there as one that programs started from here shouldn't see.
        child_env = {"PATH=" + (state.path() / "bin").string() + ":/usr/bin:/bin",
                     "ORVELCAST_HELPER=interactive"};
    }
    void TearDown() override
    {
        ::close(shutdown_pipe[0]);
        ::close(shutdown_pipe[1]);
    }

    // Returns the seams by value, so a test can replace the clock or the environment for one
    // dialogue. They hold pointers to env and err and a lambda on this, so the fixture must
    // outlive the dialogue.
    HelperSeams seams()
    {
        HelperSeams s;
        s.env = &env;
        s.err = &err;
        s.shutdown_fd = shutdown_pipe[1];
        // The test server's certificate is signed by this CA; without it each download would end
        // as a failure to reach the server.
        s.agent.ca_file = (pki() / "ca.pem").string();
        // Five seconds to connect and five for the head stay together below the 15 s of
        // run_until_quit, so a server that hangs ends the check with its own error and not with
        // the loop's deadline.
        s.agent.connect_limit = 5s;
        s.agent.head_limit = 5s;
        s.child_environment = [this] { return child_env; };
        return s;
    }

    // The version 1.0 makes a feed with 0.9 outdated and one with 2.0 an update. Without an
    // install path there is no file to replace. Host and relaunch keep their defaults, and tests
    // that need them set them afterwards.
    static HelperRun run_for(const std::string& feed_url, std::optional<std::string> install_path,
                             bool interactive)
    {
        HelperRun run;
        run.config.appcast_url = feed_url;
        run.config.builtin_public_key = public_key();
        run.config.app_name = kAppName;
        run.config.app_version = "1.0";
        run.config.install_path = std::move(install_path);
        run.interactive = interactive;
        return run;
    }

    // A signed download of `bytes` offered by a feed; the feed's URL.
    std::string publish_offer(const std::string& name, std::string_view bytes, bool with_link = true,
                              std::optional<std::string> signed_bytes = std::nullopt)
    {
        // The signature is normally made over the published bytes. Passing signed_bytes signs
        // something else, which gives a download that arrives whole but doesn't verify.
        AppcastItem item = signed_item(publish(name, bytes), signed_bytes ? *signed_bytes : bytes);
        // The length of what is really served, even when other bytes were signed, so the size
        // gives no reason for a refusal and the signature has to.
        item.length = bytes.size();
        return publish(name + ".xml", offer_feed(item, with_link));
    }

    // Takes out what it returns, so a second call gives an empty string unless more was written.
    // An empty pipe makes read fail at once, which also counts as no output.
    std::string shutdown_output()
    {
        char buffer[256];
        const ssize_t got = ::read(shutdown_pipe[0], buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    std::string opened()
    {
        return fs::exists(state.path() / "opened.txt") ? read_file(state.path() / "opened.txt") : "";
    }

    // Waits for the recording opener's file (it runs on its own after the helper quits).
    bool wait_opened()
    {
        // Up to 500 rounds of 10 ms, 5 s in all. It waits for content and not just for the file,
        // because the shell creates the file before printf fills it.
        for (int i = 0; i < 500 && opened().empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // Collects whatever children have ended, without waiting for those still running. It takes
        // any child of the process, so it has no place in a test that still needs another child's
        // exit status.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return !opened().empty();
    }

    test::TempDir state{"qm-helper"};
    MapEnvironment env;
    // Declared before err, which is built on its address.
    LockedBuffer err_buffer;
    std::ostream err{&err_buffer};
    int shutdown_pipe[2] = {-1, -1};
    Entries child_env;
};

// The slow release archive and the real program run as tests of their own.
struct HelperRelease : Helper
{
};
struct HelperProgram : Helper
{
};

// Background runs without an update, with only the skipped version, or with a failing check quit without
// ever showing the window.
TEST_F(Helper, BackgroundWithoutAnUpdateOrFailingQuitsUnshown)
{
    const std::string older = publish("older.xml", offer_feed(offered("0.9"), true));
    const std::string skipped = publish("skipped.xml", offer_feed(offered("2.0"), true));
    struct Case
    {
        const char* what;
        std::string url;
        std::optional<std::string> skipped_version;
        std::string err_prefix;
    };
    // The last case names a port on which nothing listens, so the connection is refused at once. A
    // missing feed is a different failure, one in which the server does answer, and its text is
    // checked only by the prefix.
    const Case cases[] = {
        {"no newer version", older, std::nullopt, ""},
        {"only the skipped version", skipped, "2.0", ""},
        {"the feed is missing", server->url("/files/missing.xml"), std::nullopt, "orvelcast: "},
        {"nothing listens", "https://127.0.0.1:1/feed.xml", std::nullopt,
         "orvelcast: couldn't reach the update server: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        err_buffer.str("");
        // The folder holds the saved state. Removing it keeps the skipped version of one case from
        // hiding the update in another.
        fs::remove_all(state.path() / "config");
        if (c.skipped_version) {
            save_updater_state(env, kAppName, "skipped_version", *c.skipped_version, err);
        }
        RecordingUpdaterWindow window;
        HelperDialogue dialogue(window, run_for(c.url, std::nullopt, false), seams());
        ASSERT_TRUE(dialogue.open());
        dialogue.start_check();
        // No steps: nobody clicks in the background, so the dialogue has to quit the loop by
        // itself, and a timeout here is the failure.
        EXPECT_TRUE(run_until_quit({}));
        // Comes before the error stream is read, so that a line from a thread that is still
        // running can't be missed.
        EXPECT_TRUE(dialogue.wait_for_threads(5s));
        EXPECT_FALSE(shown(window));
        EXPECT_EQ(window.page(), 0);
        const std::string text = err_buffer.text();
        EXPECT_TRUE(c.err_prefix.empty() ? text.empty() : text.starts_with(c.err_prefix)) << text;
        // Counting line ends shows that a failure is told in exactly one line, and that a run
        // without news says nothing.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.err_prefix.empty() ? 0 : 1) << text;
    }
}

// An interactive check shows its result: up to date, or the error page without a download page.
TEST_F(Helper, InteractiveCheckEndsUpToDateOrOnTheErrorPage)
{
    const std::string older = publish("older-i.xml", offer_feed(offered("0.9"), true));
    struct Case
    {
        std::string url;
        int page;
    };
    for (const Case& c : {Case{older, kPageUpToDate}, Case{"https://127.0.0.1:1/feed.xml", kPageError}}) {
        SCOPED_TRACE(c.url);
        RecordingUpdaterWindow window;
        HelperDialogue dialogue(window, run_for(c.url, std::nullopt, true), seams());
        ASSERT_TRUE(dialogue.open());
        dialogue.start_check();
        // The dismiss click is what ends the loop, and it is given only on the expected page.
        // Another result would leave the step waiting until the deadline and fail here.
        EXPECT_TRUE(run_until_quit({{[&] { return window.page() == c.page; },
                                     [&] { window.callbacks().dismiss_clicked.raise(); }}}));
        EXPECT_TRUE(dialogue.wait_for_threads(5s));
        EXPECT_FALSE(window.has_download_page());
        if (c.page == kPageError) {
            // The window's text is the message of the error stream made into a sentence, with a
            // capital letter and no "orvelcast: " in front.
            EXPECT_TRUE(window.error_message().startsWith("Couldn't reach the update server: "))
                << window.error_message().toStdString();
        }
    }
}

// A check thread that throws still ends the dialogue: a hidden helper quits, a shown one names it.
TEST_F(Helper, ACheckThatThrowsQuitsOrShowsTheError)
{
    // Throws wherever the check asks for the time. An exception that left a thread's function
    // would end the whole process, so the check has to catch it and turn it into a result for the
    // dialogue.
    struct ThrowingClock final : WallClock
    {
        std::chrono::system_clock::time_point now() const override { throw std::runtime_error("no clock"); }
    };
    const ThrowingClock clock;
    const std::string older = publish("older-t.xml", offer_feed(offered("0.9"), true));
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        err_buffer.str("");
        HelperSeams s = seams();
        s.clock = &clock;
        RecordingUpdaterWindow window;
        HelperDialogue dialogue(window, run_for(older, std::nullopt, interactive), s);
        ASSERT_TRUE(dialogue.open());
        dialogue.start_check();
        // Stays empty for the background run, which must quit unaided; the interactive one has to
        // wait on its page for the click.
        std::vector<Step> steps;
        if (interactive) {
            steps.push_back({[&] { return window.page() == kPageError; },
                             [&] { window.callbacks().dismiss_clicked.raise(); }});
        }
        EXPECT_TRUE(run_until_quit(steps));
        EXPECT_TRUE(dialogue.wait_for_threads(5s));
        // Both runs write the same line, while the window, checked below, has the text as a
        // sentence: "The" for "the" and a full stop added.
        EXPECT_EQ(err_buffer.text(), "orvelcast: the update check failed: no clock\n");
        EXPECT_EQ(shown(window), interactive);
        if (interactive) {
            EXPECT_EQ(window.error_message().toStdString(), "The update check failed: no clock.");
        }
    }
}

// "Install Update" with an install path that is a folder or names nothing opens the download page (the
// item's link, else its URL) and quits.
TEST_F(Helper, UpdateWithoutAnInstallTargetOpensTheDownloadPage)
{
    const std::string feed = publish_offer("page.AppImage", elf("page"));
    // Offered without a link, so the third case shows the fallback to the download's own URL.
    const std::string feed_no_link = publish_offer("page2.AppImage", elf("page2"), false);
    fs::create_directories(state.path() / "folder");
    struct Case
    {
        std::string feed;
        std::string install_path;
        std::string opened;
    };
    const Case cases[] = {
        {feed, (state.path() / "folder").string(), std::string(kPageLink) + "\n"},
        {feed, (state.path() / "missing").string(), std::string(kPageLink) + "\n"},
        {feed_no_link, (state.path() / "missing").string(), server->url("/files/page2.AppImage") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.install_path);
        // An address left by the case before would satisfy wait_opened at once and be compared in
        // place of the new one.
        fs::remove(state.path() / "opened.txt");
        RecordingUpdaterWindow window;
        HelperDialogue dialogue(window, run_for(c.feed, c.install_path, true), seams());
        ASSERT_TRUE(dialogue.open());
        // Already known once the dialogue is open, before any check: a folder and a missing file
        // are both no target to replace.
        EXPECT_FALSE(window.can_install());
        dialogue.start_check();
        EXPECT_TRUE(run_until_quit({{[&] { return window.page() == kPageUpdateAvailable; },
                                     [&] { window.callbacks().update_clicked.raise(); }}}));
        EXPECT_TRUE(wait_opened());
        EXPECT_EQ(opened(), c.opened);
        // Page 3 is the one shown during a download; the click must not have led there.
        EXPECT_NE(window.page(), 3);
    }
}

TEST_F(Helper, SkipStoresTheOfferedVersionAndQuits)
{
    const std::string feed = publish_offer("skip.AppImage", elf("skip"));
    RecordingUpdaterWindow window;
    HelperDialogue dialogue(window, run_for(feed, std::nullopt, true), seams());
    ASSERT_TRUE(dialogue.open());
    dialogue.start_check();
    EXPECT_TRUE(run_until_quit({{[&] { return window.page() == kPageUpdateAvailable; },
                                 [&] { window.callbacks().skip_clicked.raise(); }}}));
    // Read back from the saved state, not from the dialogue, so it shows that the choice outlives
    // the helper. 2.0 is the offered version, not the running 1.0.
    EXPECT_EQ(read_updater_state(env, kAppName, "skipped_version"), "2.0");
    EXPECT_EQ(shutdown_output(), "");
}

// Closing the window while the download runs, or once it is staged: nothing is left beside the program,
// which is as it was.
TEST_F(Helper, ClosingWhileDownloadingOrReadyLeavesNothing)
{
    const std::string feed = publish_offer("close.AppImage", elf("close", 3'000'000));
    using Press = qm::ui::CallbackSlot<void()> UpdaterWindowCallbacks::*;
    struct Case
    {
        const char* what;
        int on;
        // A pointer to a member of the callbacks, so the table can name a button without a window;
        // the slot is looked up in the round's own window when it is pressed.
        Press press;
        // Tells the two ways out apart: closing the window hides it as the last call, whereas
        // Cancel and the dismissed offer quit without a hide.
        bool hides;
    };
    const Case cases[] = {
        {"window closed while downloading", 3, &UpdaterWindowCallbacks::close_requested, true},
        {"window closed once staged", kPageReadyToInstall, &UpdaterWindowCallbacks::close_requested, true},
        {"Cancel while downloading", 3, &UpdaterWindowCallbacks::cancel_clicked, false},
        {"Cancel once staged", kPageReadyToInstall, &UpdaterWindowCallbacks::cancel_clicked, false},
        {"the offer dismissed", kPageUpdateAvailable, &UpdaterWindowCallbacks::dismiss_clicked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir("qm-helper-folder");
        const fs::path folder = program_folder(dir);
        RecordingUpdaterWindow window;
        HelperDialogue dialogue(window, run_for(feed, (folder / kTarget).string(), true), seams());
        ASSERT_TRUE(dialogue.open());
        dialogue.start_check();
        std::vector<Step> steps;
        // The later pages are reached by accepting the offer first. The dismissed offer is acted
        // on where it stands, so that case has a single step.
        if (c.on != kPageUpdateAvailable) {
            steps.push_back({[&] { return window.page() == kPageUpdateAvailable; },
                             [&] { window.callbacks().update_clicked.raise(); }});
        }
        steps.push_back(
            {[&] { return window.page() == c.on; }, [&] { (window.callbacks().*c.press).raise(); }});
        EXPECT_TRUE(run_until_quit(steps));
        EXPECT_EQ(window.calls.back() == "hide", c.hides);
        EXPECT_TRUE(dialogue.cancel_requested());
        // The loop has ended but the session may still own a download or a staged file. finish()
        // and the wait for the threads come before the folder is listed, because a worker still at
        // its task could leave a file there after the look.
        dialogue.finish();
        EXPECT_TRUE(dialogue.wait_for_threads(5s));
        EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
        EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
        EXPECT_EQ(shutdown_output(), "");
    }
}

// The icon: the configured file, else the AppImage's .DirIcon, as 8-bit RGBA; one that does not load is
// named on the error stream and the placeholder stays; without either nothing is said.
TEST_F(Helper, IconFromItsPathOrTheAppImage)
{
    // Greyscale here and 24-bit below, so neither picture is RGBA as stored and the format checked
    // later must come from a conversion. The sizes, 3x2 and 4x4, tell which of the two was loaded.
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(QString::fromStdString((state.path() / "icon.png").string()), "PNG"));
    fs::create_directories(state.path() / "appdir");
    QImage rgb(4, 4, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    ASSERT_TRUE(rgb.save(QString::fromStdString((state.path() / "appdir/.DirIcon").string()), "PNG"));
    write_file(state.path() / "broken.png", "not a picture");
    struct Case
    {
        const char* what;
        std::optional<std::string> icon;
        std::optional<std::string> appdir;
        // No size means that the window must not have been given an icon at all.
        std::optional<QSize> size;
        QRgb pixel;
        std::string err;
    };
    const std::string broken = (state.path() / "broken.png").string();
    const Case cases[] = {
        {"the configured icon", (state.path() / "icon.png").string(), (state.path() / "appdir").string(),
         QSize(3, 2), qRgba(90, 90, 90, 255), ""},
        {"the AppImage's icon", std::nullopt, (state.path() / "appdir").string(), QSize(4, 4),
         qRgba(10, 20, 30, 255), ""},
        {"an empty APPDIR is none", std::nullopt, "", std::nullopt, 0, ""},
        {"neither", std::nullopt, std::nullopt, std::nullopt, 0, ""},
        {"a broken file", broken, std::nullopt, std::nullopt, 0,
         "orvelcast: couldn't load the icon " + broken + ": "},
        {"a missing .DirIcon", std::nullopt, state.path().string(), std::nullopt, 0,
         "orvelcast: couldn't load the icon " + (state.path() / ".DirIcon").string() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An environment for each case, because APPDIR set to an empty string and APPDIR not set
        // are different cases, and one case's value mustn't linger for the next.
        MapEnvironment icon_env{{"XDG_CONFIG_HOME", (state.path() / "config").string()}};
        if (c.appdir) {
            icon_env.set("APPDIR", *c.appdir);
        }
        HelperSeams s = seams();
        s.env = &icon_env;
        err_buffer.str("");
        // The address is never contacted, as the test opens the dialogue without starting a check;
        // the icon is dealt with in open().
        HelperRun run = run_for("https://127.0.0.1:1/", std::nullopt, false);
        run.config.icon = c.icon;
        RecordingUpdaterWindow window;
        HelperDialogue dialogue(window, run, s);
        ASSERT_TRUE(dialogue.open());
        EXPECT_EQ(window.has_icon(), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(window.app_icon().format(), QImage::Format_RGBA8888);
            EXPECT_EQ(window.app_icon().size(), *c.size);
            // A grey of 90 becomes 90, 90, 90 with full opacity, so this checks the order and the
            // alpha as well as the value.
            EXPECT_EQ(window.app_icon().pixel(0, 0), c.pixel);
        }
        const std::string text = err_buffer.text();
        // The condition is the choice between both tests: with no message expected the stream must
        // be empty, otherwise it starts with the prefix and ends its line. The reason in between
        // is left open.
        EXPECT_TRUE(c.err.empty() ? text.empty() : text.starts_with(c.err) && text.ends_with("\n")) << text;
    }
}

// The environment's rules as the window shows them: "This app" for an empty name, a host id with a blank
// after it is none, so no relaunch; "Install and Relaunch" with nothing staged changes nothing.
TEST_F(Helper, StartFromTheEnvironmentAndInstallWithNothingStaged)
{
    const test::TempDir dir("qm-helper-folder");
    const fs::path folder = program_folder(dir);
    // The host id "12 " isn't read as 12. Relaunching is allowed by its own variable, yet
    // can_relaunch must come out false, because there is no host to wait for.
    const MapEnvironment helper_env{
        {"ORVELCAST_HELPER", "interactive"}, {"ORVELCAST_APP_NAME", ""},
        {"ORVELCAST_APP_VERSION", "1.0"},    {"ORVELCAST_HOST_PID", "12 "},
        {"ORVELCAST_CAN_RELAUNCH", "1"},     {"ORVELCAST_INSTALL_PATH", (folder / kTarget).string()}};
    const auto run = parse_helper_environment(helper_env, public_key());
    ASSERT_TRUE(run);
    RecordingUpdaterWindow window;
    HelperDialogue dialogue(window, *run, seams());
    ASSERT_TRUE(dialogue.open());
    // The exact order matters here: name, version and buttons are set before the page and the
    // size, and the window is shown last, so the user doesn't see it half filled.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"app_name This app", "current_version 1.0", "can_install true",
                                        "can_relaunch false", "page 0", "resize 540x170", "show"}));
    // A copy, so that the two calls after it can be shown to have added nothing: there is neither
    // a staged file to install nor an offer to download.
    const auto before = window.calls;
    dialogue.schedule_relaunch();
    dialogue.start_update(); // no offer yet
    EXPECT_EQ(window.calls, before);
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
    EXPECT_EQ(shutdown_output(), "");

    RecordingUpdaterWindow refused;
    // The window reports that it couldn't be shown. open() then returns false and names the
    // failure, and the test starts no check on that dialogue.
    refused.show_result = false;
    HelperDialogue unshown(refused, *run, seams());
    err_buffer.str("");
    EXPECT_FALSE(unshown.open());
    EXPECT_EQ(err_buffer.text(),
              "orvelcast: couldn't show the update window: the window system refused it\n");
}

// A download whose signature does not match ends on the error page; nothing is staged, nothing asks the
// host to quit and the program is as it was; "Open Download Page" there opens the link and quits.
TEST_F(Helper, TamperedArchiveEndsOnTheErrorPage)
{
    const test::TempDir packed("qm-helper-pack");
    fs::create_directories(packed.path() / "content");
    write_file(packed.path() / "content/Quill.AppImage", elf("archived"));
    const std::string archive = tar_gz(packed.path() / "content", {"Quill.AppImage"});
    std::string flipped = archive;
    // Flips one bit in the middle and leaves the length alone, so the file still matches the size
    // in the feed and the signature is all that can give it away.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x20);
    // The flipped bytes are published, the intact archive is signed.
    const std::string feed = publish_offer("tampered.tar.gz", flipped, true, archive);

    const test::TempDir dir("qm-helper-folder");
    const fs::path folder = program_folder(dir);
    RecordingUpdaterWindow window;
    HelperDialogue dialogue(window, run_for(feed, (folder / kTarget).string(), true), seams());
    ASSERT_TRUE(dialogue.open());
    dialogue.start_check();
    EXPECT_TRUE(run_until_quit({{[&] { return window.page() == kPageUpdateAvailable; },
                                 [&] { window.callbacks().update_clicked.raise(); }},
                                {[&] { return window.page() == kPageError; },
                                 [&] { window.callbacks().download_page_clicked.raise(); }}},
                               10s));
    // The opener runs on its own after the loop has ended, so its file may come a moment later
    // than the quit.
    EXPECT_TRUE(wait_opened());
    EXPECT_EQ(opened(), std::string(kPageLink) + "\n");
    EXPECT_EQ(window.page(), kPageError);
    EXPECT_EQ(window.error_message().toStdString(),
              "The update's signature doesn't match; it may have been tampered with.");
    EXPECT_TRUE(window.has_download_page());
    EXPECT_TRUE(dialogue.wait_for_threads(5s));
    {
        // The session is shared with the dialogue's threads, and its fields are read under its
        // mutex even though the threads have ended by now.
        std::lock_guard lock(dialogue.session()->mutex);
        EXPECT_FALSE(dialogue.session()->staged_path);
    }
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
    EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
    EXPECT_EQ(shutdown_output(), "");
    EXPECT_NE(err_buffer.text().find("orvelcast: the update's signature doesn't match"), std::string::npos);
}

// "Install and Relaunch" on a staged file: a target turned into a folder meanwhile gives the error page
// with the message as a sentence, the staged file gone; without relaunching, page 6 and no shutdown line.
TEST_F(Helper, InstallEndsOnTheErrorPageOrTheInstalledPage)
{
    struct Case
    {
        const char* what;
        bool target_becomes_folder;
        int page;
    };
    for (const Case& c : {Case{"target now a folder", true, kPageError}, Case{"no relaunch", false, 6}}) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir("qm-helper-folder");
        const fs::path folder = program_folder(dir);
        const fs::path target = folder / kTarget;
        RecordingUpdaterWindow window;
        // No server is needed: the test fills the session itself, as a finished download would,
        // and goes straight to the install step.
        HelperRun run = run_for("https://127.0.0.1:1/", target.string(), true);
        // Relaunching is allowed but there is no host, and that is enough for the run to end on
        // page 6 without a shutdown line.
        run.host_pid = 0;
        run.can_relaunch = true;
        HelperDialogue dialogue(window, run, seams());
        ASSERT_TRUE(dialogue.open());
        write_file(folder / kStaged, elf("new"));
        {
            // Filled after open() and before the install. The block releases the mutex before
            // schedule_relaunch is called on this same thread. The offer's link is what gives the
            // error page its download button.
            std::lock_guard lock(dialogue.session()->mutex);
            dialogue.session()->staged_path = (folder / kStaged).string();
            dialogue.session()->offer = offered("2.0", kPageLink);
        }
        if (c.target_becomes_folder) {
            fs::remove(target);
            // The folder has something in it, which the check below finds again: a failed
            // replacement must not clear away what has taken the target's place.
            fs::create_directories(target / "inside");
        }
        err_buffer.str("");
        // Forgets the calls made by open(), so the lists below hold what the install step alone
        // did.
        window.calls.clear();
        dialogue.schedule_relaunch();
        // Checked right after the call without an event loop in between, so the install and the
        // change of page have to happen within schedule_relaunch.
        EXPECT_EQ(window.page(), c.page);
        EXPECT_FALSE(fs::exists(folder / kStaged));
        EXPECT_EQ(shutdown_output(), "");
        if (c.target_becomes_folder) {
            const std::string message = "couldn't replace " + target.string() + ": Is a directory";
            // "couldn't replace" turns into "Couldn't replace": substr(1) drops the small c, a
            // capital goes in front, and the full stop makes it a sentence. The error stream keeps
            // the plain message.
            EXPECT_EQ(window.calls, (std::vector<std::string>{"error_message C" + message.substr(1) + ".",
                                                              "has_download_page true", "page 5",
                                                              "resize 540x210", "show"}));
            EXPECT_EQ(err_buffer.text(), "orvelcast: " + message + "\n");
            EXPECT_TRUE(fs::is_directory(target / "inside"));
        } else {
            EXPECT_EQ(window.calls, (std::vector<std::string>{"page 6", "resize 540x170"}));
            EXPECT_EQ(read_file(target), elf("new"));
            EXPECT_EQ(err_buffer.text(), "");
        }
    }
}

// Groups the lines by their first word, since words like env come many times. The line "fds 0 1 2"
// is stored as "0 1 2" under fds, and a word alone gets an empty value.
std::map<std::string, std::vector<std::string>> probe_record(const fs::path& path)
{
    std::map<std::string, std::vector<std::string>> record;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        record[line.substr(0, space)].push_back(space == std::string::npos ? "" : line.substr(space + 1));
    }
    return record;
}

// Wall-clock milliseconds, to be set against the start time that the probe, another process,
// writes in its record.
long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The relaunch for real: the probe stands staged over the program; the shutdown line comes at once, the
// probe starts only once the host (a `sleep`) has gone, in a process group of its own, with descriptors 0
// to 2 only and none of the helper's variables.
TEST_F(Helper, RelaunchStartsTheNewVersionOnceTheHostHasGone)
{
    const fs::path probe = test::binary_dir() / "tests/updater/relaunch_probe";
    ASSERT_TRUE(fs::exists(probe));
    const test::TempDir dir("qm-helper-relaunch");
    const fs::path folder = program_folder(dir);
    const fs::path target = folder / kTarget;
    const fs::path record = dir.path() / "probe.txt";
    fs::copy_file(probe, folder / kStaged);
    // Thirty seconds are far more than the test needs, so the host ends when the test kills it and
    // not by itself.
    auto host = spawn_process({"/bin/sleep", "30"});
    ASSERT_TRUE(host);

    HelperRun run = run_for("https://127.0.0.1:1/", target.string(), true);
    run.host_pid = static_cast<std::uint32_t>(*host);
    run.can_relaunch = true;
    // Carries the helper's own variables on purpose, to be taken out for the new version, together
    // with QM_PROBE_OUT, which has to survive or the probe couldn't leave its record.
    child_env = {"PATH=/usr/bin:/bin", "QM_PROBE_OUT=" + record.string(), "ORVELCAST_HELPER=background",
                 "ORVELCAST_HOST_PID=" + std::to_string(*host), "APPDIR=" + (dir.path() / "mount").string()};
    RecordingUpdaterWindow window;
    HelperDialogue dialogue(window, run, seams());
    ASSERT_TRUE(dialogue.open());
    {
        std::lock_guard lock(dialogue.session()->mutex);
        dialogue.session()->staged_path = (folder / kStaged).string();
    }
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0); // not close-on-exec: the probe must not see it all the same
    dialogue.schedule_relaunch();
    ::close(leaked[0]);
    ::close(leaked[1]);
    // Read straight after the call, while the host still runs: the host is asked to quit first and
    // the wait for its end comes after.
    EXPECT_EQ(shutdown_output(), "orvelcast:shutdown\n");
    // The staged file has already replaced the program at this point, so the swap doesn't wait for
    // the host; only the start does.
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));

    // Gives a new version started too early 700 ms to write its record, as its absence can't be
    // waited for.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(fs::exists(record)) << "the new version ran beside the host";
    ASSERT_EQ(::kill(*host, SIGKILL), 0);
    // The host is a child of this test, so after the kill it remains a zombie that still has its
    // pid until it is collected here. The time is taken after that.
    const auto host_end = wait_for_exit(*host, 5s);
    ASSERT_TRUE(host_end && *host_end);
    const long long killed = now_ms();
    // 300 rounds of 10 ms, 3 s in all. That is longer than the 1000 ms allowed below, so a late
    // start is reported as late and not as missing.
    for (int i = 0; i < 300 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(record));
    auto seen = probe_record(record);
    // at(0) throws when the record lacks the word, which fails the test instead of reading beyond
    // an empty list.
    const pid_t probe_pid = std::stoi(seen["pid"].at(0));
    (void)wait_for_exit(probe_pid, 5s);
    // The probe's own start time is compared, so the test's polling doesn't count towards the
    // second.
    EXPECT_LE(std::stoll(seen["started"].at(0)) - killed, 1000);
    EXPECT_EQ(seen["arg"], (std::vector<std::string>{target.string()}));
    EXPECT_EQ(seen["fds"], (std::vector<std::string>{"0 1 2"}));
    // A process whose group id equals its pid leads its own group, so a signal sent to the
    // helper's group doesn't reach the new version.
    EXPECT_EQ(seen["pgid"].at(0), seen["pid"].at(0));
    EXPECT_NE(std::stoi(seen["pgid"].at(0)), ::getpgid(0));
    for (const auto& entry : seen["env"]) {
        EXPECT_FALSE(entry.starts_with("ORVELCAST_")) << entry;
    }
    // The other variables must pass: a relaunch with an empty environment would satisfy the loop
    // above but not this.
    EXPECT_NE(std::find(seen["env"].begin(), seen["env"].end(), "QM_PROBE_OUT=" + record.string()),
              seen["env"].end());
}

// The project's release archive, as `cpack -G TGZ` makes it, installed over a copy of the program through
// the whole dialogue: the program file becomes the archive's quillmarsh byte for byte, 0755, and nothing
// else is left beside it.
TEST_F(HelperRelease, ArchiveInstallsOverACopyOfTheProgram)
{
    const fs::path program = test::quillmarsh_program();
    if (!fs::exists(program)) {
        GTEST_SKIP() << "quillmarsh isn't built";
    }
    const test::TempDir packed("qm-helper-cpack");
    // Packs the build as it stands, with the log kept beside the archive and up to 300 s allowed.
    // A failure stops the test here and prints cpack's own output.
    const auto made =
        test::run_to_end({"cpack", "-G", "TGZ", "--config",
                          (test::binary_dir() / "CPackConfig.cmake").string(), "-B", packed.path().string()},
                         packed.path() / "cpack.log", 300s);
    ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->output : "");
    const std::string archive =
        read_file(packed.path() / fmt::format("quillmarsh-{}-Linux.tar.gz", QM_PROGRAM_VERSION));
    const std::string built = read_file(program);
    const std::string feed = publish_offer("release.tar.gz", archive);

    const test::TempDir dir("qm-helper-folder");
    const fs::path target = dir.path() / kTarget;
    fs::copy_file(program, target);
    {
        // The added text makes the target differ from the program in the archive. Without it the
        // copy would already equal the build, and the comparison at the end would pass even if
        // nothing had been installed.
        std::ofstream append(target, std::ios::binary | std::ios::app);
        append << "an older build";
    }
    // A mode other than the expected 0755, so that the final check shows the mode was set by the
    // install and not left from before.
    ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
    RecordingUpdaterWindow window;
    HelperDialogue dialogue(window, run_for(feed, target.string(), true), seams());
    ASSERT_TRUE(dialogue.open());
    dialogue.start_check();
    // Page 6 stays until the user dismisses it; the test ends the loop there.
    EXPECT_TRUE(run_until_quit({{[&] { return window.page() == kPageUpdateAvailable; },
                                 [&] { window.callbacks().update_clicked.raise(); }},
                                {[&] { return window.page() == kPageReadyToInstall; },
                                 [&] { window.callbacks().install_clicked.raise(); }},
                                {[&] { return window.page() == 6; }, [] { QCoreApplication::quit(); }}},
                               120s));
    EXPECT_EQ(window.page(), 6) << err_buffer.text();
    // Compared as a condition on purpose: EXPECT_EQ would print both programs in full on a
    // difference.
    EXPECT_TRUE(read_file(target) == built);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, so one of these
    // being set would fail as well.
    EXPECT_EQ(info.st_mode & 07777U, 0755U);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{kTarget}));
    EXPECT_EQ(shutdown_output(), "");
    // Takes the published archive, a copy of the whole release, off the server's folder once it
    // has been used.
    fs::remove(root->path() / "files" / "release.tar.gz");
}

// The real program as a background helper against the test server, whose CA it does not trust: it ends
// with 0 within 10 s, shows nothing, says why in one line and makes no configuration folder.
TEST_F(HelperProgram, BackgroundAgainstAnUntrustedServer)
{
    const fs::path program = test::quillmarsh_program();
    if (!fs::exists(program)) {
        GTEST_SKIP() << "quillmarsh isn't built";
    }
    // Feed and signature are in order, so the certificate is the one thing that can stop this
    // check.
    const std::string feed = publish_offer("program.AppImage", elf("program"));
    const test::TempDir root_dir("qm-helper-program");
    auto child =
        test::start_quillmarsh(program, root_dir.path(),
                               {"ORVELCAST_HELPER=background", "ORVELCAST_APPCAST_URL=" + feed,
                                "ORVELCAST_APP_NAME=Quillmarsh Viewer Pro", "ORVELCAST_APP_VERSION=1.0",
                                "ORVELCAST_CAN_RELAUNCH=1", "ORVELCAST_HOST_PID=1"});
    ASSERT_TRUE(child);
    // A check that fails in the background still ends with status 0; the reason goes to the error
    // stream only.
    EXPECT_EQ(child->wait_exit(10s), 0);
    const std::string errors = read_file(root_dir.path() / "stderr.txt");
    std::size_t lines = 0;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);) {
        // Lines without the prefix are passed over, as libraries may write to the same stream.
        // Those with it must be one in number and give the server as the reason.
        if (line.starts_with("orvelcast: ")) {
            ++lines;
            EXPECT_TRUE(line.starts_with("orvelcast: couldn't reach the update server: ")) << line;
        }
    }
    EXPECT_EQ(lines, 1U) << errors;
    EXPECT_EQ(read_file(root_dir.path() / "stdout.txt"), "");
    // Two places a configuration folder might appear in: one with the app's name without its
    // blanks, and the usual .config. A run that saves nothing must create neither.
    EXPECT_FALSE(fs::exists(root_dir.path() / "QuillmarshViewerPro"));
    EXPECT_FALSE(fs::exists(root_dir.path() / ".config"));
}

} // namespace
} // namespace qm::updater::ui
