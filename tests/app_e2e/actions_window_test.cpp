// The whole program fed by the feed simulator in a private network namespace, with its Actions window
// opened from the main window's More menu: Clear Cache, then Yes, empties the configuration folder's
// cache/ (the folder stays) and logs how many entries went; the tracks the run played are in the track
// log its shutdown wrote, and the export lists them in a CSV file that python3's csv module reads.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <date/tz.h>
#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "project/track_logger.hpp"
#include "state/settings.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/quick_items.hpp"
#include "support/scripted_file_dialogs.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
// The longest the whole sequence of steps may run, in milliseconds; it is handed to
// run_program_steps once for all of them, not per step.
constexpr int kLimitMs = 30000;

using qm::test::click;
using qm::test::find_item;

// Needs python3 with msgpack, and skips without it. The settings and the old cache are written
// first, then the simulator starts, then the program is built on that folder. The steps run in the
// order they are added, each relying on the window state the one before it left. The log and CSV
// checks come last, once the UI has been released.
TEST(ActionsWindowFeed, ClearCacheFromTheMoreMenuEmptiesTheCacheAndTheExportListsThePlayedTracks)
{
    // Declared first, so destroyed last: the simulator and the program, which both work inside
    // this folder, are gone before it is.
    qm::test::TempDir scratch("qm-app-actions");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    // A fatal assertion inside a helper only returns from that helper; the macro makes it end this
    // test as well, so nothing below runs on a half-filled tracks vector.
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));

    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    // The track log on, and a cache of files and a folder from an earlier run.
    auto settings = deserialize_settings(qm::test::read_text(folder / "settings.json"));
    ASSERT_TRUE(settings);
    settings->track_logging_enabled = true;
    // Read, changed and written back whole, so the feed configuration just written is kept. It has
    // to be on disk before the program starts on this folder.
    ASSERT_TRUE(save_settings(*settings, folder / "settings.json"));
    const fs::path cache = folder / "cache";
    fs::create_directories(cache / "old" / "deeper");
    qm::test::write_text(cache / "old" / "deeper" / "k.bg", "b");
    qm::test::write_text(cache / "earlier.cues", "c");

    // Qt takes the graphics API only before the first QQuickWindow is constructed, so this
    // precedes QtUi. The software renderer needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 60, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    // Taken before the move below, which leaves qt_ui null. The steps reach the windows through
    // this pointer, so it must not be used once rig.seams.ui is reset.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    // A body returns false while what it waits for is not there yet and true when it is finished.
    // The bodies capture locals by reference, so these must outlive run_program_steps.
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    std::string seen;
    const auto main_window = [&] { return test::main_window(*ui); };
    // Looked up afresh on each call, since the window does not exist until the menu row is
    // clicked. actions_popups dereferences the result, so it is used only after a step has seen
    // the window non-null.
    const auto actions = [&] { return test::program_window(*ui, "actions"); };
    const auto main_popups = [&] { return &ui->windows()->set().main->host().popups(); };
    const auto actions_popups = [&] { return &actions()->host().popups(); };

    step("the main window shows both decks' tracks", [&] {
        if (!test::main_window_up(*ui)) {
            return false;
        }
        ui::AppBridge& bridge = ui->windows()->set().main->app_bridge();
        // The order counts: deck 0 must show tracks[0] and deck 1 tracks[1], not merely both
        // titles somewhere.
        for (int k = 0; k < kDecks; ++k) {
            if (bridge.deck_or_empty(k).title().toStdString() != tracks[std::size_t(k)].title) {
                return false;
            }
        }
        return true;
    });
    // Cleared only once the run's transfers are in, each track's waveform, cues and beat grid: no transfer
    // writes into the cache behind the clearing.
    step("both tracks' waveforms, cues and beat grids are cached", [&] {
        for (const auto& track : tracks) {
            for (const char* kind : {".rwf", ".cues", ".bg"}) {
                std::error_code ec;
                // The file name is the track's key with the kind appended, directly under cache/,
                // which makes 2 x 3 = 6 files to wait for. The error_code overload reports a
                // failed lookup as false instead of throwing.
                if (!fs::exists(cache / (track.key + kind), ec)) {
                    return false;
                }
            }
        }
        return true;
    });
    step("the More menu lists Actions", [&] {
        QQuickItem* more = find_item(main_window()->contentItem(), QStringLiteral("more_button"));
        if (more == nullptr) {
            return false;
        }
        click(more);
        return main_popups()->open_count() > 0;
    });
    step("Actions chosen in it opens the window", [&] {
        QQuickItem* row = nullptr;
        // The row is sought by its label in each open popup, because popup ids are handed out at
        // run time.
        for (int id : main_popups()->open_ids()) {
            std::vector<QQuickItem*> rows;
            qm::test::find_items(main_popups()->item(id), QStringLiteral("MainWindowPopupRow"), rows);
            for (QQuickItem* candidate : rows) {
                if (candidate->property("label").toString() == QStringLiteral("Actions")) {
                    row = candidate;
                }
            }
        }
        if (row == nullptr) {
            // Recording a failure and returning true ends the step at once with a clear reason,
            // rather than waiting out the time limit.
            steps.failure = "no Actions row in the More menu";
            return true;
        }
        click(row);
        return true;
    });
    step("Clear Cache asks", [&] {
        if (actions() == nullptr || !actions()->is_visible()) {
            return false;
        }
        click(find_item(actions()->window()->contentItem(), QStringLiteral("clear_cache_button")));
        // Exactly one popup may be open, the question itself; the next step takes its Yes button
        // from there.
        return actions_popups()->open_count() == 1;
    });
    step("Yes, once the question is drawn, empties the cache", [&] {
        QQuickItem* yes = nullptr;
        for (int id : actions_popups()->open_ids()) {
            yes = find_item(actions_popups()->item(id), QStringLiteral("yes_button"));
        }
        // Once the question is laid out: centred on the 500 x 350 window, Yes 64 wide at x 170.
        if (yes == nullptr || yes->width() != 64 || yes->mapToScene(QPointF(0, 0)).x() != 170) {
            return false;
        }
        // The centre is worked out from the settled layout: x 170 plus half of 64 gives 202. Taken
        // any earlier, the point could miss the button.
        const QPointF centre = yes->mapToScene(QPointF(yes->width() / 2, yes->height() / 2));
        QTest::mouseMove(yes->window(), centre.toPoint());
        click(yes);
        std::string left;
        std::error_code ec;
        // Read in the same pass as the click and not retried, so the cache must already be empty
        // when click() returns.
        for (const auto& entry : fs::directory_iterator(cache, ec)) {
            left += " " + entry.path().filename().string();
        }
        // Kept outside the step so that the assertion after the run can print it whichever step
        // failed.
        seen = fmt::format("cache folder {}, left:{}; open popups {}; log: {}", fs::is_directory(cache), left,
                           actions_popups()->open_count(), qm::test::all_logs(folder));
        // The folder test comes first: is_empty throws on a path that does not exist, and the
        // short circuit avoids that.
        if (!fs::is_directory(cache) || !fs::is_empty(cache) || actions_popups()->open_count() != 0) {
            steps.failure = seen;
        }
        return true;
    });

    // Five minutes of margin before the run, matched by five after it at the export. A run from
    // 12:00 to 12:01 is exported as 11:55 to 12:06.
    const auto since = std::chrono::system_clock::now() - std::chrono::minutes(5);
    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    // Releases the UI before the logs are read; ui dangles from here on.
    rig.seams.ui.reset();
    ASSERT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + qm::test::read_text(scratch.path() / "feed-sim.log") +
                                    rig.err.str()));
    const std::string logs = qm::test::all_logs(folder);
    // The two entries written before the run, and whatever the run's waveforms had cached by then.
    std::smatch cleared;
    ASSERT_TRUE(std::regex_search(logs, cleared, std::regex("Cleared cache: (\\d+) removed, 0 failed")))
        << logs;
    // A lower bound: old and earlier.cues are two entries at the top level alone, and the files
    // cached during the run add to them.
    EXPECT_GE(std::stoi(cleared[1].str()), 2) << cleared[0];

    // The export of the run's period, as the window's Export asks for it: the played tracks, by csv.
    const fs::path log_file = folder / project::kTrackLogFileName;
    ASSERT_TRUE(fs::exists(log_file)) << logs;
    auto dialogs = std::make_shared<qm::test::ScriptedFileDialogs>();
    const fs::path csv = scratch.path() / "played.csv";
    // The scripted answer stands in for the user's choice of file, so it is queued before the
    // export asks.
    dialogs->answers.push_back(csv);
    auto context = std::make_shared<project::TrackHistoryExport>();
    context->log_file = log_file;
    context->dialogs = dialogs;
    // The same zone in which utc() below spells the bounds; a different one would shift the period
    // away from the run.
    context->zone = date::locate_zone("UTC");
    // Splits a time point into calendar fields by flooring twice: 14:07:09.8 floors to 14:07:09,
    // then to midnight, and the difference gives 14, 7 and 9.
    const auto utc = [](std::chrono::system_clock::time_point t) {
        const auto seconds = date::floor<std::chrono::seconds>(t);
        const auto day = date::floor<date::days>(seconds);
        const date::year_month_day ymd{day};
        const date::hh_mm_ss<std::chrono::seconds> time{seconds - day};
        return project::LocalDateTime{
            int(ymd.year()),           int(unsigned(ymd.month())),  int(unsigned(ymd.day())),
            int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count())};
    };
    project::export_track_history_csv(context, utc(since),
                                      utc(std::chrono::system_clock::now() + std::chrono::minutes(5)));
    ASSERT_TRUE(fs::exists(csv)) << logs;
    // The titles are read by column name and reduced to a set, so a track logged more than once
    // prints one line. Opening with newline='' leaves line endings to the csv module, as it
    // requires for quoted fields.
    const auto read =
        qm::test::run_to_end({qm::test::kPython, "-c",
                              "import csv, sys\nrows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
                              "print('\\n'.join(sorted(set(r['title'] for r in rows))))",
                              csv.string()});
    ASSERT_TRUE(read && read->exit_code == 0) << qm::test::read_text(csv);
    for (const auto& track : tracks) {
        EXPECT_NE(read->output.find(track.title), std::string::npos) << read->output;
    }
}

} // namespace
} // namespace qm::app
