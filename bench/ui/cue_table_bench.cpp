// The cue table (CueTableView) offscreen in software rendering, 800 x 300, in selection mode, every
// record with its own row:
//
//   BM_FillToFirstFrame/N  N records written into the table's empty model (as the controller writes a
//                          cue list) and the frame that shows them; between runs, untimed, the model is
//                          emptied again and drawn. N = 0 is the baseline: the frame alone. Target:
//                          2,000 within 1 s.
//   BM_ChangeInPlace/N     one record of N changed through the model's row setter, as a cue edit
//                          does: the row's bindings follow at once; the frame waits. Target: under 1 ms,
//                          whatever N.
//   BM_ChangeInPlaceFrame/N  the same change and the next frame, against BM_Frame/N, a frame with
//                          nothing changed.
//   BM_ScrollOneRow/N      the list moved by one row and the next frame: a row's cells made at one
//                          end of the sight and dropped at the other.
//   BM_OpenToFirstFrame/N  a window with the table made over a model already holding N records (as the
//                          cue list window opens on a stored list) and drawn to its first frame; between
//                          runs, untimed, the window is dropped. Counters, measured once before the timed
//                          runs as the process's private memory (Private_Clean + Private_Dirty of
//                          /proc/self/smaps_rollup, freed memory handed back first): model_MiB, the N
//                          records' rows; window_MiB, the window over them to its first frame;
//                          closed_MiB, what is left of that once the window is gone; items, the window's
//                          items. Targets: 100,000 within 200 ms; the model and the window within 10 MB
//                          per 10,000 records, given back when the window goes.
//   BM_ScrollOnePage/N     the list moved down by one page (the list's height) and back, the next frame
//                          after each. Target: under 16 ms at 100,000.
//   BM_CueFlood/N          one display frame of a flood of recorded cues at 2,000 a second with N cues
//                          in the list: 33 cues stored (kept in time order), the rows built again from
//                          the stored cues once (as the controller does once per turn of the UI thread,
//                          its refreshes merged) and written with replace_rows, then the frame.
//                          Counter cues_per_s: taken at 2,000 a second while a frame stays under 16.7 ms.
//
// QM_BENCH_FRAME=<file.png> saves the frame with 2,000 records. QM_BENCH_CUE_QML=<folder> loads
// Quillmarsh.Cue from that folder (a module folder with a qmldir that has no `prefer` line) instead of
// the bundled one, to measure another version of the QML.
#include "bench/ui/bench_ui_engine.hpp"
#include "ui/app_bridge.hpp"
#include "ui/list_models.hpp"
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

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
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

CueTableRow cue_row(int i, const std::string& label)
{
    CueTableRow row;
    row.label = label;
    const int frames = i * 60;
    char timecode[16];
    std::snprintf(timecode, sizeof timecode, "%02d:%02d:%02d:%02d", frames / 108000 % 100, frames / 1800 % 60,
                  frames / 30 % 60, frames % 30);
    row.timecode = timecode;
    row.beat_text = std::to_string(1 + i * 4) + ".00";
    row.track = "Track " + std::to_string(i / 20 + 1);
    row.id = i % 20 + 1;
    row.time = float(i) * 2.0F;
    row.beat_sync = i % 3 == 0;
    return row;
}

std::vector<CueTableRow> cue_rows(int count)
{
    std::vector<CueTableRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(cue_row(i, "Cue " + std::to_string(i + 1)));
    }
    return rows;
}

const char* const kSceneQml = R"(
import QtQuick
import Quillmarsh.Cue

Window {
    width: 800
    height: 300
    visible: true
    color: "#1c1c1c"

    CueTableView {
        objectName: "table"
        x: 0
        y: 0
        width: 800
        height: 300
        selectable: true
        selected_cue_id: 4
    }
}
)";

// The engine, one window's globals and the table's model, made once; a window per benchmark.
struct Scene
{
    std::unique_ptr<qm::ui::UiEngine> ui;
    qm::ui::CueRowsPtr rows = qm::ui::make_cue_rows();
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlComponent> component;

    bool set_up()
    {
        ui = qm::bench::make_bench_engine().ui;
        if (!ui) {
            return false;
        }
        QQmlEngine& engine = ui->engine();
        if (const char* folder = std::getenv("QM_BENCH_CUE_QML")) {
            engine.addImportPath(QString::fromLocal8Bit(folder));
        }
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(kSceneQml, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                          QStringLiteral("/CueTable.qml")));
        window = open(*rows);
        if (!window) {
            return false;
        }
        frame();
        return true;
    }

    // A new window with the table over `model`; null, with the reason printed, when it cannot be made.
    std::unique_ptr<QQuickWindow> open(qm::ui::CueRowsModel& model) const
    {
        QObject* root = component->create(ui->engine().rootContext());
        std::unique_ptr<QQuickWindow> made(qobject_cast<QQuickWindow*>(root));
        if (!made) {
            std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
            delete root;
            return nullptr;
        }
        QObject* table = table_of(*made);
        if (table == nullptr || !table->setProperty("rows", QVariant::fromValue<QObject*>(&model))) {
            std::fprintf(stderr, "the table takes no model\n");
            return nullptr;
        }
        return made;
    }

    QObject* table() const { return table_of(*window); }

    static QObject* table_of(const QQuickWindow& window)
    {
        for (QQuickItem* child : window.contentItem()->childItems()) {
            if (child->objectName() == QStringLiteral("table")) {
                return child;
            }
        }
        return nullptr;
    }

    ~Scene()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Polish, sync and render one frame, as the next vsync would.
    void frame() const { frame_of(*window); }

    static void frame_of(QQuickWindow& window)
    {
        const QImage image = window.grabWindow();
        benchmark::DoNotOptimize(image.constBits());
    }

    // Empties the model and lets the dropped rows go.
    void clear()
    {
        rows->replace_rows({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame();
    }
};

std::unique_ptr<Scene> the_scene;
bool scene_loaded = false;

Scene* scene()
{
    if (!the_scene) {
        the_scene = std::make_unique<Scene>();
        scene_loaded = the_scene->set_up();
    }
    return scene_loaded ? the_scene.get() : nullptr;
}

void BM_FillToFirstFrame(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    const int count = int(state.range(0));
    const std::vector<CueTableRow> records = cue_rows(count);
    s->clear();
    for (auto _ : state) {
        s->rows->replace_rows(records);
        s->frame();
        state.PauseTiming();
        if (const char* path = std::getenv("QM_BENCH_FRAME"); path != nullptr && count == 2000) {
            s->window->grabWindow().save(QString::fromLocal8Bit(path));
        }
        s->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillToFirstFrame)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The scene with `count` records shown and drawn; null (the benchmark skipped) when it did not load.
Scene* filled_scene(benchmark::State& state, int count)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("the scene did not load");
        return nullptr;
    }
    s->clear();
    s->rows->replace_rows(cue_rows(count));
    s->frame();
    return s;
}

// One record changed in place, its label alternating so that every write is a change.
void change_one(Scene& s, int count, int step)
{
    const int row = count / 2;
    s.rows->set_row(row, cue_row(row, step % 2 == 0 ? "Renamed" : "Cue"));
}

void BM_ChangeInPlace(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = filled_scene(state, count);
    if (s == nullptr) {
        return;
    }
    int step = 0;
    for (auto _ : state) {
        change_one(*s, count, step++);
    }
    s->frame();
    s->clear();
}
BENCHMARK(BM_ChangeInPlace)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_ChangeInPlaceFrame(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = filled_scene(state, count);
    if (s == nullptr) {
        return;
    }
    int step = 0;
    for (auto _ : state) {
        change_one(*s, count, step++);
        s->frame();
    }
    s->clear();
}
BENCHMARK(BM_ChangeInPlaceFrame)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The list scrolled down by one row and back, a frame after each: a row's cells made at one end and
// dropped at the other, and every row's sight checked.
void BM_ScrollOneRow(benchmark::State& state)
{
    Scene* s = filled_scene(state, int(state.range(0)));
    if (s == nullptr) {
        return;
    }
    QObject* table = s->table();
    int step = 0;
    for (auto _ : state) {
        table->setProperty("scroll_y", step++ % 2 == 0 ? -400.0 : -440.0);
        s->frame();
    }
    table->setProperty("scroll_y", 0.0);
    s->clear();
}
BENCHMARK(BM_ScrollOneRow)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_OpenToFirstFrame(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("the scene did not load");
        return;
    }
    const int count = int(state.range(0));
    auto model = qm::ui::make_cue_rows();
    const long before = settled_private_kib();
    model->replace_rows(cue_rows(count));
    const long filled = settled_private_kib();
    {
        // Once, untimed: what the window costs and what it leaves when it goes.
        auto window = s->open(*model);
        if (!window) {
            state.SkipWithError("the window did not load");
            return;
        }
        Scene::frame_of(*window);
        const long open = settled_private_kib();
        state.counters["items"] = item_count(window->contentItem());
        window.reset();
        const long closed = settled_private_kib();
        state.counters["model_MiB"] = double(filled - before) / 1024.0;
        state.counters["window_MiB"] = double(open - filled) / 1024.0;
        state.counters["closed_MiB"] = double(closed - filled) / 1024.0;
    }
    for (auto _ : state) {
        auto window = s->open(*model);
        Scene::frame_of(*window);
        state.PauseTiming();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Down by one page and back, from the middle of the list.
void BM_ScrollOnePage(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = filled_scene(state, count);
    if (s == nullptr) {
        return;
    }
    QObject* table = s->table();
    const double page = table->property("list_height").toDouble();
    const double middle = -40.0 * (count / 2);
    table->setProperty("scroll_y", middle);
    s->frame();
    int step = 0;
    for (auto _ : state) {
        table->setProperty("scroll_y", step++ % 2 == 0 ? middle - page : middle);
        s->frame();
    }
    table->setProperty("scroll_y", 0.0);
    s->clear();
}
BENCHMARK(BM_ScrollOnePage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_CueFlood(benchmark::State& state)
{
    const int count = int(state.range(0));
    Scene* s = filled_scene(state, count);
    if (s == nullptr) {
        return;
    }
    struct Stored
    {
        std::string track;
        std::string label;
        double time;
        double beat;
        std::int64_t id;
    };
    std::vector<Stored> stored;
    stored.reserve(std::size_t(count) + 2000);
    for (const CueTableRow& row : s->rows->rows()) {
        stored.push_back({row.track, row.label, double(row.time), 1.0, row.id});
    }
    constexpr int kCuesPerFrame = 33; // 2,000 a second at 60 frames a second
    int recorded = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCuesPerFrame; ++i) {
            // Recorded into the playing track, at the playing position, kept in time order.
            const double time = 200.0 + (recorded % 600) / 100.0;
            const Stored cue{"Track 6", "", time, 1.0, 100000 + recorded++};
            const auto first = std::find_if(stored.begin(), stored.end(),
                                            [&cue](const Stored& c) { return c.track == cue.track; });
            const auto last =
                std::find_if(first, stored.end(), [&cue](const Stored& c) { return c.track != cue.track; });
            stored.insert(
                std::upper_bound(first, last, cue.time, [](double t, const Stored& c) { return t < c.time; }),
                cue);
        }
        std::vector<CueTableRow> rows;
        rows.reserve(stored.size());
        for (const Stored& c : stored) {
            rows.push_back(qm::make_cue_table_row(c.track, c.label, c.time, c.beat, c.id, false, 30.0));
        }
        s->rows->replace_rows(std::move(rows));
        s->frame();
    }
    state.counters["cues_per_s"] =
        benchmark::Counter(double(state.iterations()) * kCuesPerFrame, benchmark::Counter::kIsRate);
    state.counters["rows_at_end"] = double(stored.size());
    s->clear();
}
BENCHMARK(BM_CueFlood)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Frame(benchmark::State& state)
{
    Scene* s = filled_scene(state, int(state.range(0)));
    if (s == nullptr) {
        return;
    }
    for (auto _ : state) {
        s->window->contentItem()->update();
        s->frame();
    }
    s->clear();
}
BENCHMARK(BM_Frame)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The engine, the QML's types and the window are made before any measurement.
    scene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_scene.reset();
    return 0;
}
