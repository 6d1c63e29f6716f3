// The whole program fed by the feed simulator in a private network namespace, with its cue list window
// opened from the main window: a cue recorded over OSC on deck 1 appears as a new row of the shown
// window, scrolled into sight with its label input holding the keyboard focus; a label typed there and
// committed with Return reaches deck 1's cues in the main window, and is on that cue in project.ods once
// the window manager has closed the window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app_e2e/program_polling.hpp"
#include "controller/program_handlers.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "project/cue_sheet.hpp"
#include "state/settings.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;

constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
constexpr int kLimitMs = 30000;
// Rows of another track ahead of the deck's track: more than the window shows, so the recorded cue's
// row starts out of sight.
constexpr int kOtherCues = 12;
constexpr const char* kOtherTrack = "Other";
constexpr const char* kTypedLabel = "Drop 2";

using qm::test::click;
using qm::test::find_item;

// The cue's label in the list, or nothing when the track or the id is not there.
std::optional<std::string> label_of(const project::CueList& list, const std::string& track, std::uint32_t id)
{
    const auto* cues = list.cues_for_track(track);
    if (cues == nullptr) {
        return std::nullopt;
    }
    const auto found =
        std::find_if(cues->begin(), cues->end(), [id](const project::Cue& c) { return c.id == id; });
    return found != cues->end() ? std::optional<std::string>(found->label) : std::nullopt;
}

TEST(CueListWindowFeed, ARecordedCueTakesTheFocusInTheShownWindowAndItsTypedLabelIsSavedOnClose)
{
    qm::test::TempDir scratch("qm-app-cue-list");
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
    Settings settings;
    ASSERT_NO_FATAL_FAILURE(qm::test::enable_osc_input(folder, kListenIp, kOscPort, settings));

    // Another track's cues first, then one cue every 10 s of deck 1's track.
    const fs::path project = folder / "project.ods";
    project::CueList cues;
    std::uint32_t id = 0;
    for (int i = 0; i < kOtherCues; ++i, ++id) {
        cues.append_loaded(kOtherTrack, project::Cue{fmt::format("other {}", i), 1.0 + i, 0.0, id, false});
    }
    for (double time = 0.0; time < tracks[0].length; time += 10.0, ++id) {
        cues.append_loaded(title, project::Cue{fmt::format("cue {}", id), time, 0.0, id, false});
    }
    cues.finish_load();
    const int stored = static_cast<int>(id);
    const std::uint32_t recorded_id = cues.next_cue_id();
    ASSERT_TRUE(project::save_cuelist_sheet(cues, project));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 90, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    // The steps, each run by the poll once the one before it is done; a step returns true when done.
    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    std::string& failure = steps.failure;
    std::string seen;
    int recorded_row = -1;

    const auto main_window = [&] { return test::main_window(*ui); };
    const auto cue_list = [&] { return test::program_window<windows::CueListWindow>(*ui, "cue list"); };
    const auto cue_item = [&](const char* name) {
        return test::window_item(*ui, "cue list", QString::fromLatin1(name));
    };
    // The label input of the table's row at `index`, null while the row or its cells are not made.
    const auto label_input = [&](int index) -> QQuickItem* {
        QQuickItem* table = cue_item("CueTableView");
        QVariant row;
        if (table == nullptr || !QMetaObject::invokeMethod(table, "row_at", Q_RETURN_ARG(QVariant, row),
                                                           Q_ARG(QVariant, index))) {
            return nullptr;
        }
        return find_item(row.value<QQuickItem*>(), QStringLiteral("label_input"));
    };

    step("deck 1 shows its track", [&] {
        windows::Windows* w = ui->windows();
        return w != nullptr && w->set().main &&
               w->set().main->app_bridge().deck_or_empty(0).title().toStdString() == title;
    });
    step("Cuelist clicked in the main window", [&] {
        QQuickItem* button = find_item(main_window()->contentItem(), QStringLiteral("cuelist_button"));
        if (button == nullptr) {
            failure = "the main window has no cuelist_button";
            return true;
        }
        click(button);
        return true;
    });
    step("the cue list window shows every stored cue", [&] {
        windows::CueListWindow* w = cue_list();
        seen =
            w != nullptr ? fmt::format("{} rows, shown {}", w->rows().size(), w->is_visible()) : "no window";
        return w != nullptr && w->is_visible() && w->rows().size() == stored;
    });
    step("the main window is active again", [&] {
        main_window()->requestActivate();
        return QGuiApplication::focusWindow() == main_window();
    });
    step("a cue recorded on deck 1 over OSC", [&] {
        if (!qm::test::oscsend(kOscPort, {"/deck/record_cue", "i", "1"})) {
            failure = "oscsend failed";
        }
        return true;
    });
    step("the recorded cue's row is in sight with its label input focused", [&] {
        windows::CueListWindow* w = cue_list();
        const auto& rows = w->rows().rows();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const CueTableRow& row) {
            return row.track == title && row.id == static_cast<std::int32_t>(recorded_id);
        });
        QQuickItem* input = found != rows.end() ? label_input(int(found - rows.begin())) : nullptr;
        const double scroll = w->scroll_y();
        const double height = w->list_height();
        seen = fmt::format(
            "{} rows, recorded row {}, scroll {}, list height {}, focus row {}, focused window {}, "
            "input {}",
            rows.size(), found != rows.end() ? int(found - rows.begin()) : -1, scroll, height,
            w->window()->property("focus_row").toInt(),
            QGuiApplication::focusWindow() == w->window() ? "cue list" : "other",
            input == nullptr ? "none" : (input->hasActiveFocus() ? "focused" : "unfocused"));
        if (found == rows.end() || input == nullptr || !input->hasActiveFocus()) {
            return false;
        }
        recorded_row = int(found - rows.begin());
        const double top = 40.0 * recorded_row;
        if (rows.size() != std::size_t(stored) + 1 || QGuiApplication::focusWindow() != w->window() ||
            top < -scroll || top + 40.0 > height - scroll || recorded_row < kOtherCues) {
            failure = seen;
        }
        return true;
    });
    step("the table's focus request is answered",
         [&] { return cue_list()->window()->property("focus_row").toInt() == -1; });
    step("a label typed and committed with Return", [&] {
        QQuickWindow* window = cue_list()->window();
        QQuickItem* input = label_input(recorded_row);
        QMetaObject::invokeMethod(input, "selectAll");
        for (const char* key = kTypedLabel; *key != '\0'; ++key) {
            QTest::keyClick(window, *key);
        }
        QTest::keyClick(window, Qt::Key_Return);
        if (input->property("text").toString() != QString::fromLatin1(kTypedLabel)) {
            failure = "the label input shows " + input->property("text").toString().toStdString();
        }
        // Before the close project.ods holds only what the test wrote.
        if (label_of(project::load_cuelist_sheet(project), title, recorded_id)) {
            failure = "the recorded cue was in project.ods before the window closed";
        }
        return true;
    });
    step("the committed label is on deck 1's cue in the main window", [&] {
        const auto& rows = ui->windows()->set().main->app_bridge().deck_cues_row(0)->rows();
        return std::any_of(rows.begin(), rows.end(), [&](const CueTableRow& row) {
            return row.id == static_cast<std::int32_t>(recorded_id) && row.label == kTypedLabel;
        });
    });
    step("the window closed by the window manager", [&] {
        cue_list()->window()->close();
        return true;
    });
    step("the window is hidden and project.ods holds the typed label", [&] {
        const project::CueList saved = project::load_cuelist_sheet(project);
        const auto label = label_of(saved, title, recorded_id);
        seen = fmt::format("shown {}, saved label {}", cue_list()->is_visible(), label.value_or("(no cue)"));
        if (cue_list()->is_visible() || label != kTypedLabel) {
            return false;
        }
        if (saved.cue_ids().size() != std::size_t(stored) + 1 ||
            label_of(saved, kOtherTrack, 0) != "other 0") {
            failure = fmt::format("project.ods holds {} cues", saved.cue_ids().size());
        }
        return true;
    });

    // A window update the mediator posts once the parts are released (a cue recorded just before the
    // quit) is dropped when the UI goes: the controller it names is gone by then.
    bool late_update_ran = false;
    rig.seams.on_step = [&late_update_ran, earlier = rig.seams.on_step](std::string_view name) {
        if (earlier) {
            earlier(name);
        }
        if (name == "released") {
            ASSERT_TRUE(controller::qt_ui_poster()([&late_update_ran] { late_update_ran = true; }));
        }
    };
    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    EXPECT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + qm::test::read_text(scratch.path() / "feed-sim.log") +
                                    rig.err.str()));
    EXPECT_FALSE(late_update_ran);

    // The shutdown saves keep the label.
    EXPECT_EQ(label_of(project::load_cuelist_sheet(project), title, recorded_id), kTypedLabel);
}

} // namespace
} // namespace qm::app
