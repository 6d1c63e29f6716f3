// The chat window (ChatWindow.qml) offscreen in software rendering, 600 x 500, holding 1,000 lines, each
// with its own row, beside the same list as it was laid out before (`index_placed`: each row at 30 x its
// index, every row drawn; only the list, in a window of the same size), so one run shows both:
//
//   BM_ReplaceOneChanged  the whole list written again with one line changed (as after a send, the
//                         history rebuilt), then the next frame. Target: under 2 ms.
//   BM_ReplaceShifted     the whole list written again without its oldest line and with a new one at the
//                         end (the history after a send at the bound), then the next frame.
//   BM_AppendOne          one arriving line appended and the oldest dropped (the window keeps 1,000),
//                         then the next frame, with the list scrolled to the newest. Target: under 2 ms.
//   BM_AppendBelowTheBound  one line appended with nothing dropped (the list grows past 1,000 here),
//                         then the next frame; and BM_DropOldest, the oldest line dropped alone and the
//                         frame: the two halves of BM_AppendOne.
//   BM_Scroll             the list scrolled by one line, then the frame.
//   BM_Frame              a frame with nothing changed, the baseline of all.
#include "bench/ui/bench_ui_engine.hpp"
#include "windows/chat/chat_window.hpp"

#include <QByteArray>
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

// The list as it was: the rows placed by their index, so a dropped first line moves every other row, and
// every row in the scene. The list has the window's list's place and size.
constexpr const char* kIndexPlacedList = R"(
import QtQuick
import Quillmarsh.Chat

Window {
    id: root
    property var messages: null
    width: 600
    height: 500
    color: "#1e1e1e"

    Flickable {
        id: list
        objectName: "message_list"
        x: 16
        y: 16
        width: 568
        height: 342
        contentWidth: width
        contentHeight: 30 * (root.messages ? root.messages.count : 0)
        clip: true
        onContentHeightChanged: contentY = Math.max(0, contentHeight - height)

        Repeater {
            model: root.messages
            delegate: ChatMessageRow {
                required property int index
                required message
                required sender
                required time
                x: 4
                y: 30 * index
                width: list.width - 8
            }
        }
    }
}
)";

enum class Layout
{
    window,
    index_placed,
};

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

    bool set_up(Layout layout)
    {
        ui = qm::bench::make_bench_engine().ui;
        if (!ui) {
            return false;
        }
        QQmlComponent component(&ui->engine());
        if (layout == Layout::window) {
            component.loadUrl(QUrl(QStringLiteral("qrc:/qm/qml/Quillmarsh/ChatWindow/ChatWindow.qml")));
        } else {
            component.setData(QByteArray(kIndexPlacedList), QUrl(QStringLiteral("index_placed_list.qml")));
        }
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

    void append_one()
    {
        lines.append({QStringLiteral("arrived %1").arg(appended++), QStringLiteral("booth"),
                      QStringLiteral("2026-12-29 13:00:01")});
    }
};

std::unique_ptr<Scene> the_scenes[2];

Scene* scene(Layout layout)
{
    auto& made = the_scenes[int(layout)];
    if (!made) {
        made = std::make_unique<Scene>();
        if (!made->set_up(layout)) {
            made.reset();
        }
    }
    return made.get();
}

void BM_ReplaceOneChanged(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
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
BENCHMARK_CAPTURE(BM_ReplaceOneChanged, window, Layout::window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReplaceOneChanged, index_placed, Layout::index_placed)->Unit(benchmark::kMicrosecond);

void BM_ReplaceShifted(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ChatLine> next(s->lines.rows().begin() + 1, s->lines.rows().end());
        next.push_back({QStringLiteral("sent %1").arg(s->appended++), QStringLiteral("booth"),
                        QStringLiteral("2026-12-29 13:00:02")});
        state.ResumeTiming();
        s->lines.replace_rows(std::move(next));
        s->frame();
    }
}
BENCHMARK_CAPTURE(BM_ReplaceShifted, window, Layout::window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReplaceShifted, index_placed, Layout::index_placed)->Unit(benchmark::kMicrosecond);

void BM_AppendOne(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->append_one();
        s->lines.remove_front(1);
        s->frame();
    }
}
BENCHMARK_CAPTURE(BM_AppendOne, window, Layout::window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendOne, index_placed, Layout::index_placed)->Unit(benchmark::kMicrosecond);

void BM_AppendBelowTheBound(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->append_one();
        s->frame();
    }
    s->lines.replace_rows(numbered_lines(kLines));
    s->frame();
}
BENCHMARK_CAPTURE(BM_AppendBelowTheBound, window, Layout::window)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);
BENCHMARK_CAPTURE(BM_AppendBelowTheBound, index_placed, Layout::index_placed)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);

void BM_DropOldest(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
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
BENCHMARK_CAPTURE(BM_DropOldest, window, Layout::window)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK_CAPTURE(BM_DropOldest, index_placed, Layout::index_placed)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);

void BM_Scroll(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
    QObject* list = s != nullptr ? s->window->findChild<QObject*>("message_list") : nullptr;
    if (list == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    const double bottom = list->property("contentY").toDouble();
    int round = 0;
    for (auto _ : state) {
        list->setProperty("contentY", bottom - 30 * (round++ % 2));
        s->frame();
    }
    list->setProperty("contentY", bottom);
    s->frame();
}
BENCHMARK_CAPTURE(BM_Scroll, window, Layout::window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Scroll, index_placed, Layout::index_placed)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state, Layout layout)
{
    Scene* s = scene(layout);
    if (s == nullptr) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        s->window->contentItem()->update();
        s->frame();
    }
}
BENCHMARK_CAPTURE(BM_Frame, window, Layout::window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, index_placed, Layout::index_placed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    scene(Layout::window);
    scene(Layout::index_placed);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& made : the_scenes) {
        made.reset();
    }
    return 0;
}
