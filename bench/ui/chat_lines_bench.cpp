// The chat window (ChatWindow.qml) offscreen in software rendering, 600 x 500, holding 1,000 lines, each
// with its own row:
//
//   BM_ReplaceOneChanged  the whole list written again with one line changed (as after a send, the
//                         history rebuilt), then the next frame. Target: under 2 ms.
//   BM_AppendOne          one arriving line appended and the oldest dropped (the window keeps 1,000),
//                         then the next frame, with the list scrolled to the newest. Target: under 2 ms.
//   BM_AppendBelowTheBound  one line appended with nothing dropped (the list grows past 1,000 here),
//                         then the next frame; and BM_DropOldest, the oldest line dropped alone and the
//                         frame: the two halves of BM_AppendOne (every row below moves up by one).
//   BM_Frame              a frame with nothing changed, the baseline of both.
#include "bench/ui/bench_ui_engine.hpp"
#include "windows/chat/chat_window.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using qm::windows::ChatLine;

constexpr int kLines = 1000;

std::vector<ChatLine> numbered_lines(int count, int changed = -1)
{
    std::vector<ChatLine> lines;
    lines.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        lines.push_back({QStringLiteral("message number %1%2").arg(i).arg(i == changed ? " (changed)" : ""),
                         QStringLiteral("desk"), QStringLiteral("2026-12-29 13:00:00")});
    }
    return lines;
}

struct Scene
{
    std::unique_ptr<qm::ui::UiEngine> ui;
    qm::windows::ChatLinesModel lines;
    std::unique_ptr<QQuickWindow> window;
    int appended = 0;

    bool set_up()
    {
        ui = qm::bench::make_bench_engine().ui;
        if (!ui) {
            return false;
        }
        QQmlComponent component(&ui->engine(),
                                QUrl(QStringLiteral("qrc:/qm/qml/Quillmarsh/ChatWindow/ChatWindow.qml")));
        QObject* root = component.create(ui->engine().rootContext());
        window.reset(qobject_cast<QQuickWindow*>(root));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            delete root;
            return false;
        }
        window->setProperty("messages", QVariant::fromValue<QObject*>(&lines));
        window->resize(600, 500);
        window->show();
        lines.replace_rows(numbered_lines(kLines));
        frame();
        return true;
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
};

std::unique_ptr<Scene> the_scene;

Scene* scene()
{
    if (!the_scene) {
        the_scene = std::make_unique<Scene>();
        if (!the_scene->set_up()) {
            the_scene.reset();
        }
    }
    return the_scene.get();
}

void BM_ReplaceOneChanged(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ChatLine> next = numbered_lines(kLines, round++ % 2 == 0 ? 500 : -1);
        state.ResumeTiming();
        s->lines.replace_rows(std::move(next));
        s->frame();
    }
}
BENCHMARK(BM_ReplaceOneChanged)->Unit(benchmark::kMicrosecond);

void BM_AppendOne(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->lines.append({QStringLiteral("arrived %1").arg(s->appended++), QStringLiteral("booth"),
                         QStringLiteral("2026-12-29 13:00:01")});
        s->lines.remove_front(1);
        s->frame();
    }
}
BENCHMARK(BM_AppendOne)->Unit(benchmark::kMicrosecond);

void BM_AppendBelowTheBound(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->lines.append({QStringLiteral("arrived %1").arg(s->appended++), QStringLiteral("booth"),
                         QStringLiteral("2026-12-29 13:00:01")});
        s->frame();
    }
    s->lines.replace_rows(numbered_lines(kLines));
    s->frame();
}
BENCHMARK(BM_AppendBelowTheBound)->Unit(benchmark::kMicrosecond)->Iterations(100);
void BM_DropOldest(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->lines.remove_front(1);
        s->frame();
    }
    s->lines.replace_rows(numbered_lines(kLines));
    s->frame();
}
BENCHMARK(BM_DropOldest)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_Frame(benchmark::State& state)
{
    Scene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->window->contentItem()->update();
        s->frame();
    }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    scene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_scene.reset();
    return 0;
}
