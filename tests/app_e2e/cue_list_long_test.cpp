// The whole program fed by the feed simulator in a private network namespace, with 100,000 cues in
// project.ods and its cue list window opened from the main window and scrolled to the end: the window
// makes a page of rows, not one per cue; the process's private memory grows by less than 50 MiB with the
// window open; the window's close saves every cue. How long the window took to show, the memory and the
// shutdown are printed as figures; on an X server of its own (the xvfb run, OpenGL as the program draws)
// also the GUI thread's answer time to the window manager's ping, every 100 ms, over three seconds before
// the window opens and from its scroll to the end until the memory holds still (three seconds at least).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/gui_ping.hpp"
#include "support/process_stats.hpp"
#include "support/quillmarsh_process.hpp"
#include "support/sanitizers.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;
using std::chrono::milliseconds;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
constexpr int kCues = 100000;
constexpr int kCuesPerTrack = 100;
constexpr int kLimitMs = 120000;
constexpr long kWindowLimitKib = 50 * 1024;
// Rows the window may make: a page of them and a few more, nowhere near one per cue.
constexpr int kRowLimit = 60;

using qm::test::click;
using qm::test::find_item;

int count_named(QQuickItem* item, const QString& name)
{
    int count = item->objectName() == name ? 1 : 0;
    for (QQuickItem* child : item->childItems()) {
        count += count_named(child, name);
    }
    return count;
}

// This process's private memory once freed memory has gone back to the system.
long settled_private_kib()
{
    malloc_trim(0);
    return qm::test::private_kib(getpid());
}

milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// The program's first seconds, and a window's, still fill caches (fonts, textures, the waveforms): its
// private memory once it holds still, within 1 MiB over half a second (at most 20 s), read by a step
// that the poll calls until it is done.
struct SettledMemory
{
    long kib = 0;
    long last = -1;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point read;

    bool done()
    {
        const auto now = std::chrono::steady_clock::now();
        if (last < 0) {
            first = read = now;
            last = settled_private_kib();
            return false;
        }
        if (now - read < milliseconds(500)) {
            return false;
        }
        const long current = settled_private_kib();
        const bool still = std::abs(current - last) < 1024 || now - first > std::chrono::seconds(20);
        last = current;
        read = now;
        if (still) {
            kib = current;
        }
        return still;
    }
};

TEST(CueListLong, AHundredThousandCuesOpenScrollAndSaveWithAPageOfRows)
{
    qm::test::TempDir scratch("qm-app-cue-list-long");
    if (!qm::test::python_has_msgpack(scratch.path())) {
        GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
    }
    std::vector<qm::test::SimTrack> tracks;
    ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch.path() / "tracks", kDecks, tracks));
    const fs::path folder = scratch.path() / "QuillmarshViewerPro";
    ASSERT_NO_FATAL_FAILURE(qm::test::write_sim_feed_config(
        folder, kListenIp, kFeedPort,
        std::vector<std::uint32_t>(kDecks, make_address_v4(kSimSource).to_uint())));
    const fs::path project = folder / "project.ods";
    // Made in a child: the list and its save peak at a few hundred MiB, which this process's heap would
    // keep in fragments and lend to the window, so that what the window takes would read as anything
    // from less than nothing to three times its size.
    ASSERT_TRUE(qm::test::run_in_child([&]() -> bool {
        project::CueList cues;
        for (std::uint32_t id = 0; id < std::uint32_t(kCues); ++id) {
            cues.append_loaded(
                fmt::format("Track {:04}", id / kCuesPerTrack),
                project::Cue{fmt::format("cue {}", id), 2.0 * (id % kCuesPerTrack), 0.0, id, false});
        }
        cues.finish_load();
        return static_cast<bool>(project::save_cuelist_sheet(cues, project));
    })) << "cannot write "
        << project;

    const bool own_x_server = qm::test::on_own_x_server();
    if (own_x_server) {
        use_opengl_window_rendering();
    } else {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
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
    long before_kib = 0;
    long open_kib = 0;
    std::chrono::steady_clock::time_point clicked;
    milliseconds shown_after{0};
    std::chrono::steady_clock::time_point ended;
    std::unique_ptr<qm::test::GuiPinger> pinger;

    const auto main_window = [&] { return test::main_window(*ui); };
    const auto cue_list = [&] { return test::program_window<windows::CueListWindow>(*ui, "cue list"); };
    const auto table = [&] { return test::window_item(*ui, "cue list", QStringLiteral("CueTableView")); };

    step("the main window is shown", [&] {
        windows::Windows* w = ui->windows();
        return w != nullptr && w->set().main && main_window() != nullptr && main_window()->isExposed();
    });
    std::chrono::steady_clock::time_point quiet_from;
    std::vector<milliseconds> quiet;
    step("three quiet seconds pinged", [&] {
        if (!own_x_server) {
            return true;
        }
        if (!pinger) {
            pinger = qm::test::GuiPinger::attach(getpid(), std::chrono::seconds(10));
            if (!pinger) {
                failure = "no window of this process takes pings";
                return true;
            }
            quiet_from = std::chrono::steady_clock::now();
            pinger->start();
            return false;
        }
        if (since(quiet_from) < milliseconds(3000)) {
            return false;
        }
        pinger->stop();
        quiet = pinger->take_samples();
        return true;
    });
    SettledMemory before;
    SettledMemory after;
    step("the memory holds still before the window", [&] { return before.done(); });
    step("Cuelist clicked in the main window", [&] {
        before_kib = before.kib;
        QQuickItem* button = find_item(main_window()->contentItem(), QStringLiteral("cuelist_button"));
        if (button == nullptr) {
            failure = "the main window has no cuelist_button";
            return true;
        }
        clicked = std::chrono::steady_clock::now();
        click(button);
        return true;
    });
    step("the cue list window shows every cue", [&] {
        windows::CueListWindow* w = cue_list();
        seen =
            w != nullptr ? fmt::format("{} rows, shown {}", w->rows().size(), w->is_visible()) : "no window";
        if (w == nullptr || !w->is_visible() || w->rows().size() != std::size_t(kCues) ||
            !w->window()->isExposed()) {
            return false;
        }
        shown_after = since(clicked);
        return true;
    });
    step("the list scrolled to its end", [&] {
        windows::CueListWindow* w = cue_list();
        w->set_scroll_y(-(40.0 * kCues - w->list_height()));
        return true;
    });
    step("the last cue's row is made, and a page of rows in all", [&] {
        QQuickItem* t = table();
        QVariant row;
        if (t == nullptr || !QMetaObject::invokeMethod(t, "row_at", Q_RETURN_ARG(QVariant, row),
                                                       Q_ARG(QVariant, kCues - 1))) {
            failure = "the table answers no row_at";
            return true;
        }
        QQuickItem* input = find_item(row.value<QQuickItem*>(), QStringLiteral("label_input"));
        seen = fmt::format("last row {}", input != nullptr ? input->property("text").toString().toStdString()
                                                           : std::string("not made"));
        if (input == nullptr) {
            return false;
        }
        if (input->property("text").toString() != QStringLiteral("cue 99999")) {
            failure = seen;
        }
        const int rows = count_named(cue_list()->window()->contentItem(), QStringLiteral("CueListRow"));
        if (rows > kRowLimit) {
            failure = fmt::format("{} rows made for {} cues", rows, kCues);
        }
        return true;
    });
    std::chrono::steady_clock::time_point at_end;
    step("three seconds of the window at its end", [&] {
        if (at_end == std::chrono::steady_clock::time_point{}) {
            at_end = std::chrono::steady_clock::now();
            if (pinger) {
                pinger->start();
            }
        }
        if (since(at_end) < milliseconds(3000)) {
            return false;
        }
        return true;
    });
    step("the memory holds still with the window open", [&] {
        if (!after.done()) {
            return false;
        }
        open_kib = after.kib;
        if (pinger) {
            pinger->stop();
        }
        return true;
    });
    step("the window closed by the window manager", [&] {
        cue_list()->window()->close();
        return true;
    });
    step("the window is hidden", [&] {
        ended = std::chrono::steady_clock::now();
        return !cue_list()->is_visible();
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    const milliseconds shutdown = since(ended);
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out, "(" + seen + ")\n" + rig.err.str()));

    const long grown = open_kib - before_kib;
    // Under AddressSanitizer the figure is its allocator's (redzones, the quarantine of freed blocks).
    if (!qm::test::kAddressSanitizer) {
        EXPECT_LT(grown, kWindowLimitKib)
            << "the window over " << kCues << " cues took " << grown / 1024 << " MiB (" << before_kib / 1024
            << " MiB before it, " << open_kib / 1024 << " MiB with it)";
    }
    // The close's save, then the shutdown's, hold every cue.
    EXPECT_EQ(project::load_cuelist_sheet(project).cue_ids().size(), std::size_t(kCues));

    std::printf("cue list window over %d cues: shown %lld ms after the click, +%ld MiB private memory "
                "(%ld MiB before it), the program ended %lld ms after the close\n",
                kCues, static_cast<long long>(shown_after.count()), grown / 1024, before_kib / 1024,
                static_cast<long long>(shutdown.count()));
    if (pinger) {
        const auto samples = pinger->take_samples();
        const auto p99 = qm::test::percentile(samples, 0.99);
        std::printf("GUI ping: before the window p99 %lld ms over %zu pings; with the window open at its end "
                    "p99 %lld ms, longest %lld ms over %zu pings\n",
                    static_cast<long long>(qm::test::percentile(quiet, 0.99).count()), quiet.size(),
                    static_cast<long long>(p99.count()),
                    static_cast<long long>(qm::test::percentile(samples, 1.0).count()), samples.size());
        ::testing::Test::RecordProperty("ping_p99_ms", int(p99.count()));
    }
    ::testing::Test::RecordProperty("shown_ms", int(shown_after.count()));
    ::testing::Test::RecordProperty("private_MiB", int(grown / 1024));
}

} // namespace
} // namespace qm::app
