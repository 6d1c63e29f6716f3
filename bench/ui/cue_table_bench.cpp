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
//
// QM_BENCH_FRAME=<file.png> saves the frame with 2,000 records.
#include "bench/ui/bench_ui_engine.hpp"
#include "ui/app_bridge.hpp"
#include "ui/list_models.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "util/cue_rows.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using qm::CueTableRow;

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

    bool set_up()
    {
        ui = qm::bench::make_bench_engine().ui;
        if (!ui) {
            return false;
        }
        QQmlEngine& engine = ui->engine();
        QQmlComponent component(&engine);
        component.setData(kSceneQml, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                         QStringLiteral("/CueTable.qml")));
        QObject* root = component.create(engine.rootContext());
        window.reset(qobject_cast<QQuickWindow*>(root));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            delete root;
            return false;
        }
        QObject* table = this->table();
        if (table == nullptr || !table->setProperty("rows", QVariant::fromValue<QObject*>(rows.get()))) {
            std::fprintf(stderr, "the table takes no model\n");
            return false;
        }
        frame();
        return true;
    }

    QObject* table() const
    {
        for (QQuickItem* child : window->contentItem()->childItems()) {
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
    void frame() const
    {
        const QImage image = window->grabWindow();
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
