// The program in-process on its OpenGL window rendering, fed by the feed simulator in a private network
// namespace under a private X server, with deck 1's track holding cues in project.ods: "Open in Cue
// Editor" on deck 1 shows the editor with deck 1's title, linked to deck 1 with its playhead; a right
// click on the waveform adds a cue at the time under the pointer, selected, which reaches deck 1's cue
// rows in the main window and, once the window manager has closed the editor, project.ods. A screenshot
// of the editor (to test-output/) shows a marker, the selected marker and the playhead in their colours
// where the window places them.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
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
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/windows.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address_v4;

constexpr std::uint16_t kFeedPort = 3650;
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr int kDecks = 2;
constexpr int kLimitMs = 60000;
constexpr double kCueSpacing = 10.0; // seconds between the stored cues of deck 1's track
// The ids count up from 40, clear of the other track's 7, so that an id alone tells which cue is
// meant.
constexpr std::uint32_t kFirstId = 40;
constexpr const char* kOtherTrack = "Other";
constexpr std::uint32_t kOtherId = 7;

// The colours the lines must have in the screenshot; near_colour() allows a small difference in
// each channel.
const QColor kMarker(0xf5, 0xa6, 0x23);
const QColor kSelectedMarker(0xff, 0xd2, 0x5a);
const QColor kPlayhead(0xff, 0xff, 0xff);

bool on_xcb()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb";
}

using qm::test::find_item;

// The x in the waveform area the window gives a time.
double time_to_x(QQuickWindow& window, double seconds)
{
    QVariant x;
    // The function belongs to the window's QML and is called by name, with its argument and result
    // as QVariant. If the call does not go through, the result stays empty and reads as 0.
    QMetaObject::invokeMethod(&window, "cue_editor_time_to_x", Q_RETURN_ARG(QVariant, x),
                              Q_ARG(QVariant, seconds));
    return x.toDouble();
}

// The time the window's view puts under x of the waveform area.
double x_to_time(QQuickWindow& window, double x)
{
    auto* view = window.property("view_model").value<QObject*>();
    // Not-a-number stands until the view answers. It is unequal to every time, so a missing view
    // or a failed call cannot match the added cue's time.
    float time = std::numeric_limits<float>::quiet_NaN();
    if (view != nullptr) {
        QMetaObject::invokeMethod(view, "x_to_time", Q_RETURN_ARG(float, time), Q_ARG(float, float(x)));
    }
    return time;
}

// The grab's pixel column that a line centred on area x covers (any line at least 2 px wide), at
// `height_share` down the waveform area: below the markers' label boxes.
QPoint sample_point(QQuickItem& area, double x, double height_share, double ratio)
{
    const QPointF scene = area.mapToScene(QPointF(x, area.height() * height_share));
    return QPoint(int(std::floor(scene.x() * ratio - 0.5)), int(std::floor(scene.y() * ratio)));
}

bool near_colour(const QColor& seen, const QColor& wanted)
{
    // Each channel may be off by 3: a red of 245 takes 242 to 248. Transparency is not compared.
    return std::abs(seen.red() - wanted.red()) <= 3 && std::abs(seen.green() - wanted.green()) <= 3 &&
           std::abs(seen.blue() - wanted.blue()) <= 3;
}

// A line's colour at three heights of the area, each below the label boxes.
struct LineSample
{
    std::string what;
    double x = 0.0; // in the waveform area
    QColor wanted;
    std::vector<QPoint> points;
    std::vector<QColor> seen;
};

LineSample sample_line(const QImage& image, QQuickItem& area, double ratio, std::string what, double x,
                       const QColor& wanted)
{
    LineSample s{std::move(what), x, wanted, {}, {}};
    for (double share : {0.3, 0.55, 0.9}) {
        const QPoint p = sample_point(area, x, share, ratio);
        s.points.push_back(p);
        // A point outside the picture gives an invalid colour, which reads as black and so matches
        // none of the three wanted ones.
        s.seen.push_back(image.valid(p) ? image.pixelColor(p) : QColor());
    }
    return s;
}

bool matches(const LineSample& s)
{
    // All three heights must match. One that is hidden by something else fails the line, and
    // describe() then shows which.
    return std::all_of(s.seen.begin(), s.seen.end(),
                       [&](const QColor& c) { return near_colour(c, s.wanted); });
}

std::string describe(const LineSample& s)
{
    std::string out =
        fmt::format("{} at area x {:.2f}, wanted {}:", s.what, s.x, s.wanted.name().toStdString());
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        out += fmt::format(" ({},{}) {}", s.points[i].x(), s.points[i].y(), s.seen[i].name().toStdString());
    }
    return out;
}

// Returns a copy, so the result stays good after the list it came from is gone; the steps use it
// on lists just loaded from the file.
std::optional<project::Cue> cue_of(const project::CueList& list, const std::string& track, std::uint32_t id)
{
    // A track without an entry in the list gives null here, which counts as "no such cue".
    const auto* cues = list.cues_for_track(track);
    if (cues == nullptr) {
        return std::nullopt;
    }
    const auto found =
        std::find_if(cues->begin(), cues->end(), [id](const project::Cue& c) { return c.id == id; });
    return found != cues->end() ? std::optional(*found) : std::nullopt;
}

TEST(CueEditorFeed, ARightClickAddsASelectedCueThatReachesTheDeckAndProjectOds)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    qm::test::TempDir scratch("qm-app-cue-editor");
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

    // A cue every 10 s of deck 1's track, and another track's cue that every save keeps.
    const fs::path project = folder / "project.ods";
    project::CueList cues;
    std::set<std::int32_t> stored_ids;
    std::uint32_t id = kFirstId;
    // The first cue is at 5 s and the rest follow every 10 s, strictly before the end: a track of
    // 35 s gets 5, 15 and 25 s with the ids 40, 41 and 42.
    for (double time = kCueSpacing / 2; time < tracks[0].length; time += kCueSpacing, ++id) {
        cues.append_loaded(title, project::Cue{fmt::format("cue {}", id), time, 0.0, id, false});
        // The table rows carry signed ids, so the set holds them in that type for the later
        // lookups.
        stored_ids.insert(static_cast<std::int32_t>(id));
    }
    cues.append_loaded(kOtherTrack, project::Cue{"other", 1.0, 0.0, kOtherId, false});
    cues.finish_load();
    // The other track's cue is left out of this number: deck 1 and the editor show `stored` cues,
    // while the file holds one more.
    const std::size_t stored = stored_ids.size();
    ASSERT_GE(stored, 3U);
    // The sheet is in place before the program starts, so the cues come to deck 1 by loading and
    // not by an edit.
    ASSERT_TRUE(project::save_cuelist_sheet(cues, project));

    // The rendering has to be set before the first window is made, hence ahead of the QtUi.
    use_opengl_window_rendering();
    auto simulator =
        qm::test::start_steady_feed_sim(kListenIp, kFeedPort, kDecks, 120, scratch.path() / "feed-sim.log");
    ASSERT_TRUE(simulator) << "cannot start " << qm::test::kFeedSim;

    auto qt_ui = std::make_unique<QtUi>();
    // Taken before the ownership moves to the rig, and valid until rig.seams.ui is reset after the
    // run.
    QtUi* ui = qt_ui.get();
    test::TestSeams rig(scratch.path(), make_program_services(), std::move(qt_ui));

    // The steps, each run by the poll once the one before it is done; a step returns true when done.
    test::ProgramSteps steps;
    const auto step = [&](std::string name, std::function<bool()> body) {
        steps.add(std::move(name), std::move(body));
    };
    bool timed_out = false;
    bool opengl = false;
    std::string& failure = steps.failure;
    std::string seen;
    double click_x = 0.0;
    double click_time = 0.0;
    // Set by the step that finds the new cue; the steps for the screenshot and for the file look
    // it up by this id.
    std::int32_t added_id = -1;
    float added_time = 0.0F;
    QImage grab;
    // Filled in by the screenshot step and judged after the run, when the program is already gone.
    std::vector<LineSample> samples;

    const auto main_bridge = [&]() -> ui::AppBridge& { return ui->windows()->set().main->app_bridge(); };
    const auto editor = [&] { return test::program_window<windows::CueEditorWindow>(*ui, "cue editor"); };
    const auto editor_item = [&](const char* name) {
        return test::window_item(*ui, "cue editor", QString::fromLatin1(name));
    };
    const auto playhead_time = [&] { return editor()->window()->property("playhead_time").toDouble(); };

    step("deck 1 shows its track and waveform", [&] {
        windows::Windows* w = ui->windows();
        if (w == nullptr || !w->set().main) {
            return false;
        }
        const ui::DeckValues& deck = main_bridge().deck_or_empty(0);
        seen = fmt::format("title \"{}\", waveform {}, {} cue rows", deck.title().toStdString(),
                           deck.waveform_image().is_frame(), deck.cues()->rows().size());
        // The title, the waveform and the cue rows can come at different polls, and the step waits
        // for all three. The editor is then opened on a deck that is complete.
        return deck.title().toStdString() == title && deck.waveform_image().is_frame() &&
               deck.cues()->rows().size() == stored;
    });
    step("Open in Cue Editor on deck 1", [&] {
        // Decks are counted from 1 here, unlike deck_or_empty(0) above; both mean deck 1.
        ui->windows()->set().main->deck_actions().open_deck_in_cue_editor(1);
        return true;
    });
    step("the editor shows deck 1's track, linked, with its playhead", [&] {
        windows::CueEditorWindow* w = editor();
        QQuickItem* playhead = editor_item("CueEditorPartE");
        QQuickItem* area = editor_item("waveform_area");
        if (w == nullptr || w->window() == nullptr) {
            seen = "no editor";
            return false;
        }
        QQuickWindow& window = *w->window();
        seen = fmt::format("shown {}, exposed {}, title \"{}\", link {}, playhead {} ({}), duration {}, "
                           "fit pending {}, {} markers",
                           w->is_visible(), window.isExposed(), w->track_title().toStdString(),
                           w->link_deck(), playhead_time(),
                           playhead == nullptr ? "no item" : (playhead->isVisible() ? "shown" : "hidden"),
                           window.property("track_duration").toDouble(),
                           window.property("fit_pending").toBool(), w->marker_rows().size());
        // The view fits the whole track once its length is known.
        return w->is_visible() && window.isExposed() && w->track_title().toStdString() == title &&
               w->link_deck() == 1 && playhead_time() >= 0.0 && playhead != nullptr &&
               playhead->isVisible() && area != nullptr && area->width() > 100 &&
               window.property("track_duration").toDouble() > 0.0 &&
               !window.property("fit_pending").toBool() && w->marker_rows().size() == stored;
    });
    step("the playhead sits where the window puts the playhead time", [&] {
        QQuickWindow& window = *editor()->window();
        QQuickItem* playhead = editor_item("CueEditorPartE");
        const double time = playhead_time();
        // The item's x is its left edge, one pixel left of the time's place: a time at x 300 puts
        // the item at 299. The playhead time is read once and used for both, as it changes while
        // the deck plays.
        const double expected = time_to_x(window, time) - 1.0;
        if (std::abs(playhead->x() - expected) > 0.01) {
            failure = fmt::format("the playhead at {} s is at x {}, the window's x for it {}", time,
                                  playhead->x(), expected);
        }
        return true;
    });
    step("a right click on the waveform away from the markers and behind the playhead", [&] {
        windows::CueEditorWindow* w = editor();
        QQuickWindow& window = *w->window();
        QQuickItem* area = editor_item("waveform_area");
        // The markers' places are worked out once before the scan, as each one is a call into the
        // window.
        std::vector<double> marker_xs;
        for (const CueTableRow& row : w->marker_rows()) {
            marker_xs.push_back(time_to_x(window, row.time));
        }
        const double playhead_x = time_to_x(window, playhead_time());
        // The playhead moves right: a place behind it stays clear of it.
        double best = -1.0;
        // Tries each whole x at least 20 pixels from both edges and keeps the one whose nearest
        // obstacle is farthest away.
        for (double x = 20.0; x < area->width() - 20.0; x += 1.0) {
            // Right of the playhead only a quarter of the distance counts, because it is coming
            // that way. With the playhead at 300, x 200 and x 700 both score 100.
            double clear = x < playhead_x ? playhead_x - x : (x - playhead_x) / 4.0;
            for (double m : marker_xs) {
                clear = std::min(clear, std::abs(x - m));
            }
            // Only a better score replaces the last, so of equal places the leftmost is kept.
            if (clear > best) {
                best = clear;
                click_x = x;
            }
        }
        // With nothing 12 pixels clear the click could land on a marker, so the step fails without
        // clicking. An area too narrow to scan leaves -1 and ends here as well.
        if (best < 12.0) {
            failure = fmt::format(
                "no place on the waveform 12 px clear of the markers and the playhead at {}", playhead_x);
            return true;
        }
        const QPoint scene = area->mapToScene(QPointF(click_x, area->height() / 2)).toPoint();
        // The click lands on a whole pixel, so the x is worked out again from the rounded point:
        // the expected time belongs to the place really clicked and not to the one that was
        // searched for. An x of 123.4 may become 123.
        click_x = area->mapFromScene(QPointF(scene)).x();
        // The time is asked for before the click, while the view is still the one the click will
        // meet.
        click_time = x_to_time(window, click_x);
        QTest::mousePress(&window, Qt::RightButton, Qt::NoModifier, scene);
        QTest::mouseRelease(&window, Qt::RightButton, Qt::NoModifier, scene);
        // The pointer leaves the waveform, so no help popup opens over it.
        QQuickItem* header = editor_item("title_line");
        QTest::mouseMove(&window, header->mapToScene(QPointF(4, header->height() / 2)).toPoint());
        return true;
    });
    step("the added cue is selected in the editor and among deck 1's cue rows", [&] {
        windows::CueEditorWindow* w = editor();
        const auto& markers = w->marker_rows();
        // The new cue is known by its id, the only one among the markers that was not stored
        // before the start.
        const auto added = std::find_if(markers.begin(), markers.end(),
                                        [&](const CueTableRow& row) { return !stored_ids.contains(row.id); });
        const auto& deck_rows = main_bridge().deck_or_empty(0).cues()->rows();
        seen = fmt::format("{} markers, selected {}, {} deck 1 cue rows", markers.size(),
                           w->selected_cue_id(), deck_rows.size());
        if (added == markers.end()) {
            return false;
        }
        added_id = added->id;
        added_time = added->time;
        // The same id and exactly the same time must be among the deck's rows; these may follow
        // the editor's by a poll or more, so the step waits for them.
        const bool on_deck = std::any_of(deck_rows.begin(), deck_rows.end(), [&](const CueTableRow& row) {
            return row.id == added_id && row.time == added_time;
        });
        if (!on_deck) {
            return false;
        }
        // Exactly one cue more in both places, selected, at the time of the click. The times can
        // be compared exactly because x_to_time() also gives a float, only widened to double.
        if (markers.size() != stored + 1 || deck_rows.size() != stored + 1 ||
            w->selected_cue_id() != added_id || double(added_time) != click_time) {
            failure = fmt::format("{}; the cue {} at {} s, the click at x {} is {} s", seen, added_id,
                                  added_time, click_x, click_time);
        }
        // The file must not hold the cue yet; otherwise finding it there after the close would not
        // show that closing the editor saves it.
        if (cue_of(project::load_cuelist_sheet(project), title, std::uint32_t(added_id))) {
            failure = "the added cue was in project.ods before the editor closed";
        }
        return true;
    });
    step("a screenshot shows a marker, the selected marker and the playhead", [&] {
        QQuickWindow& window = *editor()->window();
        QQuickItem* area = editor_item("waveform_area");
        QQuickItem* playhead = editor_item("CueEditorPartE");
        // Noted while the window is there and checked after the run.
        opengl = window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
        // An open help popup could cover the lines, so the step waits until there is none.
        if (window.property("waveform_help_popup_id").toInt() != 0) {
            return false;
        }
        // The picture and what placed it, at one moment: the playhead moves between polls.
        const double time = playhead_time();
        // The times are turned into places right beside the grab, in one call with no event loop
        // in between, so the picture and the numbers belong together.
        const double playhead_x = time_to_x(window, time);
        const double playhead_item_x = playhead->x();
        grab = window.grabWindow();
        const double ratio = window.effectiveDevicePixelRatio();
        const double added_x = time_to_x(window, added_time);
        // A stored cue's marker in sight, clear of the playhead and of the added cue.
        std::optional<double> marker_x;
        std::int32_t marker_id = -1;
        for (const CueTableRow& row : editor()->marker_rows()) {
            const double x = time_to_x(window, row.time);
            // A marker counts if it is more than 4 pixels inside the area and more than 6 from the
            // playhead and from the added cue, so that no other line colours its sample points.
            // The first such marker is taken.
            if (row.id != added_id && x > 4.0 && x < area->width() - 4.0 && std::abs(x - playhead_x) > 6.0 &&
                std::abs(x - added_x) > 6.0) {
                marker_x = x;
                marker_id = row.id;
                break;
            }
        }
        if (!marker_x) {
            failure = "no stored cue's marker in sight clear of the playhead";
            return true;
        }
        // The playhead is passing over the added marker and one would hide the other. The deck
        // plays on, so a later poll finds them apart and takes a new picture.
        if (std::abs(playhead_x - added_x) <= 6.0) {
            return false;
        }
        samples = {
            sample_line(grab, *area, ratio, fmt::format("cue {}", marker_id), *marker_x, kMarker),
            sample_line(grab, *area, ratio, fmt::format("added cue {}", added_id), added_x, kSelectedMarker),
            sample_line(grab, *area, ratio, fmt::format("playhead at {} s", time), playhead_x, kPlayhead)};
        // The same one-pixel rule as in the earlier step, here for the moment of the picture.
        if (std::abs(playhead_item_x - (playhead_x - 1.0)) > 0.01) {
            failure = fmt::format("the playhead item at x {}, the window's x for {} s is {}", playhead_item_x,
                                  time, playhead_x);
        }
        return true;
    });
    step("the editor closed by the window manager", [&] {
        // close() sends the window the same close event as a window manager does, so the editor's
        // own handling of it runs.
        editor()->window()->close();
        return true;
    });
    step("the editor is hidden and project.ods holds the added cue", [&] {
        // The file is loaded afresh at each poll, since the save may come after the close.
        const project::CueList saved = project::load_cuelist_sheet(project);
        const auto cue = cue_of(saved, title, std::uint32_t(added_id));
        seen = fmt::format("shown {}, saved {}", editor()->is_visible(), cue.has_value());
        if (editor()->is_visible() || !cue) {
            return false;
        }
        // The time may differ by half a millisecond after the way through the file. With 3 stored
        // cues the file must hold 5: those, the added one and the other track's, which the save
        // has to leave in place.
        if (std::abs(cue->time - double(added_time)) > 0.0005 || saved.cue_ids().size() != stored + 2 ||
            !cue_of(saved, kOtherTrack, kOtherId)) {
            failure = fmt::format("project.ods holds {} cues, the added one at {} s", saved.cue_ids().size(),
                                  cue->time);
        }
        return true;
    });

    const int status =
        test::run_program_steps(rig.seams, std::chrono::milliseconds(kLimitMs), steps, *ui, timed_out);
    rig.seams.ui.reset();
    // The picture is written even when a later step failed; it is null only if the run never came
    // to the grab.
    if (!grab.isNull()) {
        const fs::path out_dir = qm::test::test_output_dir();
        fs::create_directories(out_dir);
        grab.save(QString::fromStdString((out_dir / "cue_editor.png").string()));
    }
    // Ends the test if a step failed, with the simulator's log and the program's error output; the
    // checks below need the samples of a complete run.
    ASSERT_TRUE(test::steps_ran(steps, status, timed_out,
                                "(" + seen + ")\n" + qm::test::read_text(scratch.path() / "feed-sim.log") +
                                    rig.err.str()));
    EXPECT_TRUE(opengl) << "the editor did not render with OpenGL";

    // The marker, the selected (added) marker and the playhead in their colours where the window puts them.
    ASSERT_EQ(samples.size(), 3U);
    // Each line is checked on its own, so one wrong colour does not keep the others from being
    // reported.
    for (const LineSample& s : samples) {
        EXPECT_TRUE(matches(s)) << describe(s);
    }
}

} // namespace
} // namespace qm::app
