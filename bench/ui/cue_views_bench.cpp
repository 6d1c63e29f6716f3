// A deck panel's cue list (DeckCueList) and waveform marker strip (MarkerStrip) offscreen in software
// rendering, both showing the deck's cues: 10,000 cues on the track against 100 (and none), in one run.
//
//   BM_Create/N      the list and the strip made and drawn to their first frame, then dropped; the
//                    counter private_MiB is the process's private memory growth (Private_Clean +
//                    Private_Dirty of /proc/self/smaps_rollup) from before the deck's cue models were
//                    filled to after that first frame, measured once before the timed runs.
//                    Target: 10,000 cues within 50 MiB of none.
//   BM_ViewChange/N/dense  the strip's view moved to a new centre (as the playing deck moves it) to the
//                    next frame; counters: markers drawn and scene-graph nodes of the strip. Dense: the
//                    cues spread over a 300 s track, so 10,000 put 800 markers in view; sparse: one cue
//                    a second, so 200 and 10,000 put the same 25 in view. Target: cheap, and costing
//                    the markers in view only.
//   BM_RecordFlood/N one display frame of a flood of recorded cues at 2,000 a second: 33 cues each
//                    written into the deck's program cue model as the controller writes them (the whole
//                    row list, one row more, replace_rows), then the frame; counter: cues per second.
//   BM_RowRefill/N   the controller's UI-thread work for one recorded cue it shows: the track's rows
//                    built again from the stored cues (make_cue_table_row) and written with replace_rows
//                    into the model the list and the strip show (their own work waits for the frame).
//   BM_EditorCreate/N  the cue editor window (CueEditorWindow) over a 300 s track with N cues in its
//                    marker and table models, made and drawn to its first frame, then dropped;
//                    counters private_MiB (as BM_Create's, measured once) and items. Target: 10,000
//                    within 50 MiB of none.
//   BM_EditorFrame/N   a frame of the same window while the linked deck plays: the playhead moved and
//                    the window drawn; the whole track in view (every marker in it, zoomed out) and
//                    zoomed in 20 times. Target: the same frame rate as with no cues, within 10 %.
//
// QM_BENCH_DECK_QML=<folder> loads Quillmarsh.Deck from that folder (a module folder with a qmldir
// that has no `prefer` line) instead of the bundled one, to measure another version of the QML.
// QM_BENCH_GRAPHICS=opengl renders with OpenGL, as the program does (QT_QPA_PLATFORM=xcb on an X
// server, e.g. under xvfb-run); QM_BENCH_FRAME=<file.png> saves the first frame with 100 cues.
#include "bench/ui/bench_ui_engine.hpp"
#include "tests/support/quick_items.hpp"
#include "ui/app_bridge.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "util/cue_rows.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTest>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using qm::CueTableRow;
using qm::bench::item_count;
using qm::bench::private_kib;
using qm::bench::settled_private_kib;

constexpr double kTrackSeconds = 300.0;
constexpr double kViewCentre = 150.0;
constexpr double kViewSpan = 10.0;

QString timecode(double seconds)
{
    const int frames = int(seconds * 30.0);
    return QString::asprintf("%02d:%02d:%02d:%02d", frames / 108000, frames / 1800 % 60, frames / 30 % 60,
                             frames % 30);
}

CueTableRow cue_row(int i, double time, bool beat_sync)
{
    CueTableRow row;
    row.label = "Cue " + std::to_string(i + 1);
    row.timecode = timecode(time).toStdString();
    row.beat_text = std::to_string(1 + i * 4) + ".00";
    row.track = "Bench Track";
    row.id = i + 1;
    row.time = float(time);
    row.beat_sync = beat_sync;
    return row;
}

// `count` cues `spacing` seconds apart, starting `offset` seconds in.
std::vector<CueTableRow> cue_rows(int count, double spacing, double offset)
{
    std::vector<CueTableRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(cue_row(i, offset + spacing * i, i % 3 == 0));
    }
    return rows;
}

const char* const kSceneQml = R"(
import QtQuick
import Quillmarsh.Deck
import Quillmarsh.Ui

Window {
    id: root
    width: 1000
    height: 330
    visible: true
    color: "#141414"

    MarkerStrip {
        objectName: "strip"
        x: 0
        y: 0
        width: 1000
        height: 110
        deck_number: 1
        cue_markers: WindowGlobals.app_bridge.decks[0].cues
    }

    DeckCueList {
        objectName: "cue_list"
        x: 0
        y: 120
        cues: WindowGlobals.app_bridge.decks[0].cues
        row_width: 600
        list_height: 210
    }
}
)";

// The engine and one window's globals, made once.
struct Globals
{
    std::unique_ptr<qm::ui::UiEngine> ui;
    qm::ui::AppBridge* bridge = nullptr;
    std::unique_ptr<QQmlComponent> component;

    bool set_up()
    {
        auto made = qm::bench::make_bench_engine();
        if (!made.ui) {
            return false;
        }
        ui = std::move(made.ui);
        bridge = made.bridge;
        QQmlEngine& engine = ui->engine();
        if (const char* folder = std::getenv("QM_BENCH_DECK_QML")) {
            engine.addImportPath(QString::fromLocal8Bit(folder));
        }
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(kSceneQml, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                          QStringLiteral("/CueViews.qml")));
        if (!component->isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
            return false;
        }
        return true;
    }

    qm::ui::DeckValues& deck() const { return *bridge->deck(0); }

    // The deck shows `count` program cues and as many feed cue points between them, 10 s around 150 s:
    // spread over a 300 s track (dense: 10,000 make 800 in view), or one a second each (sparse: as
    // many in view whatever the count, past 160).
    void fill(int count, bool dense = true) const
    {
        const double spacing = dense ? kTrackSeconds / std::max(count, 1) : 1.0;
        deck().cues()->replace_rows(cue_rows(count, spacing, 0.0));
        deck().track_cues()->replace_rows(cue_rows(count, spacing, spacing / 2));
        deck().show_view_range(kViewCentre, kViewSpan);
    }
};

std::unique_ptr<Globals> the_globals;
bool globals_loaded = false;

Globals* globals()
{
    if (!the_globals) {
        the_globals = std::make_unique<Globals>();
        globals_loaded = the_globals->set_up();
    }
    return globals_loaded ? the_globals.get() : nullptr;
}

using qm::test::find_item;

// One window of the list and the strip, drawn to its first frame.
struct Scene
{
    std::unique_ptr<QQuickWindow> window;

    explicit Scene(Globals& g)
    {
        QObject* root = g.component->create(g.ui->engine().rootContext());
        window.reset(qobject_cast<QQuickWindow*>(root));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(g.component->errorString()));
            delete root;
            return;
        }
        if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL) {
            if (!QTest::qWaitForWindowExposed(window.get())) {
                std::fprintf(stderr, "the window was not exposed\n");
            }
        }
        frame();
    }

    ~Scene()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Polish, sync and render one frame, as the next vsync would: in software a grab; with OpenGL a
    // frame of the window's own render loop to its swap (a grab would set up an offscreen target).
    void frame() const
    {
        if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
            const QImage image = window->grabWindow();
            benchmark::DoNotOptimize(image.constBits());
            return;
        }
        bool swapped = false;
        const auto connection =
            QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
        window->update();
        if (!QTest::qWaitFor([&swapped] { return swapped; }, 5000)) {
            std::fprintf(stderr, "no frame in 5 s\n");
        }
        QObject::disconnect(connection);
    }

    QQuickItem* strip_layer() const
    {
        return find_item(window->contentItem(), QStringLiteral("DeckViewPartA"));
    }
};

void BM_Create(benchmark::State& state)
{
    Globals* g = globals();
    if (g == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    const int count = int(state.range(0));
    g->fill(0);
    const long before = settled_private_kib();
    g->fill(count);
    auto measured = std::make_unique<Scene>(*g);
    if (!measured->window) {
        state.SkipWithError("the scene did not load");
        return;
    }
    measured->frame();
    const long after = private_kib();
    if (const char* path = std::getenv("QM_BENCH_FRAME"); path != nullptr && count == 100) {
        // Grabbed, whatever the graphics.
        measured->window->grabWindow().save(QString::fromLocal8Bit(path));
    }
    const int items = item_count(measured->window->contentItem());
    measured.reset();
    for (auto _ : state) {
        Scene scene(*g);
    }
    state.counters["private_MiB"] = double(after - before) / 1024.0;
    state.counters["items"] = items;
    g->fill(0);
}
BENCHMARK(BM_Create)->Arg(0)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ViewChange(benchmark::State& state)
{
    Globals* g = globals();
    if (g == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    g->fill(int(state.range(0)), state.range(1) != 0);
    Scene scene(*g);
    QQuickItem* layer = scene.strip_layer();
    int step = 0;
    for (auto _ : state) {
        // A new centre each frame, as a playing deck's view moves; a 1 s swing keeps the band as full.
        g->deck().show_view_range(kViewCentre + (step++ % 60) / 60.0, kViewSpan);
        scene.frame();
    }
    if (layer != nullptr && layer->property("node_count").isValid()) {
        QVariantList drawn;
        QMetaObject::invokeMethod(layer, "drawn_markers", Q_RETURN_ARG(QVariantList, drawn));
        state.counters["markers"] = double(drawn.size());
        state.counters["nodes"] = layer->property("node_count").toDouble();
    }
    state.counters["items"] = item_count(scene.window->contentItem());
    g->fill(0);
}
BENCHMARK(BM_ViewChange)
    ->ArgNames({"cues", "dense"})
    ->Args({0, 1})
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Args({200, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMicrosecond);

const char* const kEditorQml = R"(
import QtQuick
import Quillmarsh.CueEditorWindow

CueEditorWindow {
    width: 1200
    height: 650
    visible: true
    track_title: "Bench Track"
    track_duration: 300
    link_deck: 1
    playhead_time: 0
}
)";

// The cue editor window with `count` cues over the track in both its models.
struct EditorScene
{
    qm::ui::CueRowsPtr markers = qm::ui::make_cue_rows();
    qm::ui::CueRowsPtr table = qm::ui::make_cue_rows();
    std::unique_ptr<QQuickWindow> window;

    EditorScene(Globals& g, int count)
    {
        const double spacing = kTrackSeconds / std::max(count, 1);
        markers->replace_rows(cue_rows(count, spacing, 0.0));
        table->replace_rows(cue_rows(count, spacing, 0.0));
        QQmlComponent component(&g.ui->engine());
        component.setData(kEditorQml, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                          QStringLiteral("/CueEditor.qml")));
        QObject* root = component.create(g.ui->engine().rootContext());
        window.reset(qobject_cast<QQuickWindow*>(root));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            delete root;
            return;
        }
        window->setProperty("cue_markers", QVariant::fromValue<QObject*>(markers.get()));
        window->setProperty("cue_table_rows", QVariant::fromValue<QObject*>(table.get()));
        frame();
    }

    ~EditorScene()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    EditorScene(const EditorScene&) = delete;
    EditorScene& operator=(const EditorScene&) = delete;

    void frame() const
    {
        const QImage image = window->grabWindow();
        benchmark::DoNotOptimize(image.constBits());
    }
};

void BM_EditorCreate(benchmark::State& state)
{
    Globals* g = globals();
    if (g == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    const int count = int(state.range(0));
    const long before = settled_private_kib();
    auto measured = std::make_unique<EditorScene>(*g, count);
    if (!measured->window) {
        state.SkipWithError("the window did not load");
        return;
    }
    const long after = private_kib();
    const int items = item_count(measured->window->contentItem());
    measured.reset();
    for (auto _ : state) {
        EditorScene scene(*g, count);
    }
    state.counters["private_MiB"] = double(after - before) / 1024.0;
    state.counters["items"] = items;
}
BENCHMARK(BM_EditorCreate)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditorFrame(benchmark::State& state)
{
    Globals* g = globals();
    if (g == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    EditorScene scene(*g, int(state.range(0)));
    if (!scene.window) {
        state.SkipWithError("the window did not load");
        return;
    }
    if (state.range(1) != 0) {
        QMetaObject::invokeMethod(scene.window.get(), "cue_editor_zoom_at", Q_ARG(QVariant, 600.0),
                                  Q_ARG(QVariant, 20.0));
        QMetaObject::invokeMethod(scene.window.get(), "cue_editor_center_on_time", Q_ARG(QVariant, 150.0));
    }
    int step = 0;
    for (auto _ : state) {
        // The playhead of a playing deck, a frame further each time.
        scene.window->setProperty("playhead_time", 140.0 + (step++ % 600) / 60.0);
        scene.frame();
    }
    state.counters["items"] = item_count(scene.window->contentItem());
}
BENCHMARK(BM_EditorFrame)
    ->ArgNames({"cues", "zoomed"})
    ->Args({0, 0})
    ->Args({10000, 0})
    ->Args({0, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_RecordFlood(benchmark::State& state)
{
    Globals* g = globals();
    if (g == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    const int count = int(state.range(0));
    g->fill(count);
    Scene scene(*g);
    std::vector<CueTableRow> rows = g->deck().cues()->rows();
    constexpr int kCuesPerFrame = 33; // 2,000 a second at 60 frames a second
    int recorded = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCuesPerFrame; ++i) {
            // A cue recorded at the playing position, kept in time order, as the cue list keeps it.
            const double time = kViewCentre + (recorded % 600) / 100.0;
            CueTableRow row = cue_row(count + recorded++, time, false);
            const auto at = std::upper_bound(rows.begin(), rows.end(), row.time,
                                             [](float t, const CueTableRow& r) { return t < r.time; });
            rows.insert(at, std::move(row));
            g->deck().cues()->replace_rows(rows);
        }
        scene.frame();
    }
    state.counters["cues_per_s"] =
        benchmark::Counter(double(state.iterations()) * kCuesPerFrame, benchmark::Counter::kIsRate);
    state.counters["rows_at_end"] = double(rows.size());
    g->fill(0);
}
BENCHMARK(BM_RecordFlood)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(30);

// What the controller does on the UI thread for each recorded cue it shows (show_deck_cue_markers,
// RefreshDeckCues): the track's rows built again from the stored cues (make_cue_table_row, as
// cue_rows_for_track builds them), one more than before, then written into the deck's program cue
// model with the list and the strip showing it. The views' own work waits for the next frame.
void BM_RowRefill(benchmark::State& state)
{
    Globals* g = globals();
    if (g == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    const int count = int(state.range(0));
    g->fill(count);
    Scene scene(*g);
    struct Stored
    {
        std::string label;
        double time;
        double beat;
    };
    std::vector<Stored> stored;
    for (const CueTableRow& row : g->deck().cues()->rows()) {
        stored.push_back({row.label, double(row.time), 1.0});
    }
    // Cues recorded and deleted in turn, so that the list keeps its length.
    int recorded = 0;
    std::vector<Stored>::iterator added = stored.end();
    for (auto _ : state) {
        if (added == stored.end()) {
            const double time = kViewCentre + (recorded % 600) / 100.0;
            const Stored cue{"Rec " + std::to_string(recorded++), time, 1.0};
            added = stored.insert(std::upper_bound(stored.begin(), stored.end(), cue.time,
                                                   [](double t, const Stored& s) { return t < s.time; }),
                                  cue);
        } else {
            stored.erase(added);
            added = stored.end();
        }
        std::vector<CueTableRow> rows;
        rows.reserve(stored.size());
        for (const Stored& s : stored) {
            rows.push_back(qm::make_cue_table_row("Bench Track", s.label, s.time, s.beat, 1, false, 30.0));
        }
        g->deck().cues()->replace_rows(std::move(rows));
    }
    scene.frame();
    g->fill(0);
}
BENCHMARK(BM_RowRefill)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const char* graphics = std::getenv("QM_BENCH_GRAPHICS");
    if (graphics != nullptr && std::string(graphics) == "opengl") {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        // Frames on the UI thread, as fast as they render.
        qputenv("QSG_RENDER_LOOP", "basic");
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The engine and the QML's types are made before any measurement, so that no run pays for them.
    if (Globals* g = globals()) {
        g->fill(0);
        Scene warm_up(*g);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_globals.reset();
    return 0;
}
