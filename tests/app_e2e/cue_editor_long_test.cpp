// The whole program fed by the feed simulator in a private network namespace, on OpenGL under its own X
// server (the plain run skips), with 10,000 cues on deck 1's playing track and none on deck 2's: the cue
// editor opened on deck 2, then on deck 1, linked, draws its markers and ticks without an item per cue,
// and the process's private memory with deck 1's track in it is less than 50 MiB above that with deck
// 2's. The frames each window drew per second with each track in the editor, and the memory, are printed
// as figures.
#include <gtest/gtest.h>

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "project/cue_sheet.hpp"
#include "support/files.hpp"
#include "support/process_stats.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using std::chrono::milliseconds;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
// The simulator's address differs from the one the program listens on; the feed settings name it
// once for each deck.
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
constexpr int kCues = 10000;
constexpr int kLimitMs = 120000;
// 50 MiB in KiB, 51200, as private_kib() counts in KiB.
constexpr long kEditorLimitKib = 50 * 1024;
// Items the editor may hold: its controls, the ruler's ticks and a page of table rows; its 10,000 cues
// as items would be tens of thousands.
constexpr int kItemLimit = 1000;
constexpr milliseconds kCountSpan{3000};

// Counts the item itself and everything below it: an item with two children that have none of
// their own gives 3.
int item_count(QQuickItem* item)
{
    int count = 1;
    for (QQuickItem* child : item->childItems()) {
        count += item_count(child);
    }
    return count;
}

long settled_private_kib()
{
    // Freed heap memory is handed back to the system first; otherwise pages the allocator merely
    // holds on to would count as the editor's.
    malloc_trim(0);
    return qm::test::private_kib(getpid());
}

milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// Frames a window swapped while counting.
struct FrameCount
{
    int frames = 0;
    QMetaObject::Connection connection;

    // The connection keeps `this`, so the object must stay where it is until stop(); the two runs
    // are locals of the test, declared outside the steps.
    void start(QQuickWindow& window)
    {
        frames = 0;
        connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { ++frames; });
    }
    void stop() { QObject::disconnect(connection); }
    // 180 frames in a span of 3000 ms give 180 * 1000 / 3000 = 60.
    double per_second(milliseconds span) const { return frames * 1000.0 / double(span.count()); }
};

TEST(CueEditorLong, TenThousandCuesOnAPlayingDeckInTheEditorCostNoItemPerCue)
{
    if (!qm::test::on_own_x_server()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    qm::test::TempDir scratch("qm-app-cue-editor-long");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const std::string title = tracks[0].title;
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    {
        // The list lives only in this block: it is gone before the program starts and has no share
        // in the memory measured later.
        project::CueList cues;
        for (std::uint32_t id = 0; id < std::uint32_t(kCues); ++id) {
            // The cues are spread evenly from 0 to just before the end. In a track of 200 s they
            // are 0.02 s apart, with id 5000 at 100 s and the last at 199.98 s.
            cues.append_loaded(title, project::Cue{fmt::format("cue {}", id), tracks[0].length * id / kCues,
                                                   0.0, id, false});
        }
        cues.finish_load();
        ASSERT_TRUE(project::save_cuelist_sheet(cues, folder / "project.ods"));
    }

    // The rendering is chosen before the QtUi is made, as Qt takes it only ahead of the first
    // window.
    use_opengl_window_rendering();
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 120, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    std::string& failure = steps.failure;
    std::string seen;
    // One start time serves both runs, as they follow each other; each sets it anew at its first
    // counting poll.
    std::chrono::steady_clock::time_point counting;

    const auto main_window = [&] { return ui->windows()->set().main->host().window(); };
    const auto editor = [&] { return test::program_window<windows::CueEditorWindow>(*ui, "cue editor"); };

    step("deck 1 shows its track with its cues", [&] {
        windows::Windows* w = ui->windows();
        if (w == nullptr || !w->set().main) {
            return false;
        }
        // The bridge counts decks from 0, while the deck actions and link_deck() count from 1:
        // index 0 here is deck 1.
        const ui::DeckValues& deck = w->set().main->app_bridge().deck_or_empty(0);
        seen =
            fmt::format("title \"{}\", {} cue rows", deck.title().toStdString(), deck.cues()->rows().size());
        return deck.title().toStdString() == title && deck.cues()->rows().size() == std::size_t(kCues);
    });
    // The editor opened on `deck`, showing its track with `cues` markers, then three seconds of both
    // windows' frames counted, the memory read.
    struct Run
    {
        FrameCount main;
        FrameCount editor;
        long kib = 0;
        int items = 0;
    };
    // The steps write into these by reference and the figures are read after the run, so they are
    // declared out here.
    Run empty;
    Run full;
    // Only adds three steps; nothing is opened or counted until the run. The deck, the title and
    // the cue number are captured by value, because this call has returned by the time the steps
    // use them.
    const auto open_and_count = [&](int deck, const std::string& track, std::size_t cues, Run& run) {
        step(fmt::format("Open in Cue Editor on deck {}", deck), [&, deck] {
            ui->windows()->set().main->deck_actions().open_deck_in_cue_editor(deck);
            return true;
        });
        step(fmt::format("the editor shows deck {}'s track, linked", deck), [&, deck, track, cues] {
            windows::CueEditorWindow* w = editor();
            if (w == nullptr || w->window() == nullptr) {
                seen = "no editor";
                return false;
            }
            QQuickWindow& window = *w->window();
            seen = fmt::format("shown {}, exposed {}, title \"{}\", link {}, {} markers", w->is_visible(),
                               window.isExposed(), w->track_title().toStdString(), w->link_deck(),
                               w->marker_rows().size());
            // The link and the title are both checked, so the editor cannot pass while it still
            // shows the deck of the run before. Counting starts only once the view has been fitted
            // to the track.
            return w->is_visible() && window.isExposed() && w->link_deck() == deck &&
                   w->track_title().toStdString() == track && !window.property("fit_pending").toBool() &&
                   w->marker_rows().size() == cues;
        });
        step(fmt::format("deck {}: both windows' frames counted", deck), [&] {
            // A connection not made yet marks the first poll: the clock and both counters start
            // together, and later polls leave them alone.
            if (run.editor.connection == QMetaObject::Connection{}) {
                counting = std::chrono::steady_clock::now();
                run.main.start(*main_window());
                run.editor.start(*editor()->window());
            }
            // Returning false keeps the event loop turning, and with it the windows drawing, until
            // three seconds have passed.
            if (since(counting) < kCountSpan) {
                return false;
            }
            // Both counters stop before the memory is read and the items are walked, so that this
            // work does not fall into the count.
            run.main.stop();
            run.editor.stop();
            run.kib = settled_private_kib();
            run.items = item_count(editor()->window()->contentItem());
            if (run.items > kItemLimit) {
                failure = fmt::format("the editor holds {} items", run.items);
            }
            return true;
        });
    };
    // The run without cues comes first and is the base: the editor window and both playing decks
    // are already in its figure, so the difference is what the 10,000 cues add.
    open_and_count(2, tracks[1].title, 0, empty);
    open_and_count(1, title, std::size_t(kCues), full);

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, "(" + seen + ")\n" + rig.err.str()));

    // The limit is compared in KiB; only the printed figure is cut to whole MiB, so 30000 KiB
    // shows as 29.
    const long grown = full.kib - empty.kib;
    EXPECT_LT(grown, kEditorLimitKib)
        << "the editor over " << kCues << " cues took " << grown / 1024 << " MiB more than over none";
    // A memory figure over the limit does not end the test, so the figures are printed in that
    // case too.
    std::printf(
        "cue editor linked to a playing deck, frames a second (main window, editor) and items: no cues "
        "%.1f, %.1f, %d items; %d cues %.1f, %.1f, %d items, +%ld MiB private memory\n",
        empty.main.per_second(kCountSpan), empty.editor.per_second(kCountSpan), empty.items, kCues,
        full.main.per_second(kCountSpan), full.editor.per_second(kCountSpan), full.items, grown / 1024);
    ::testing::Test::RecordProperty("private_MiB", int(grown / 1024));
}

} // namespace
} // namespace qm::app
