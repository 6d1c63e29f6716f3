// The settings window offscreen in software rendering: from a tab click to the first frame that shows
// the new page (target: under 30 ms), and from a keystroke in "BRV Listen Port" to the form holding it
// (target: under 1 ms); the Audio page's routing matrix rebuilt for 64 channels (target: under 16 ms).
#include "tests/support/quick_items.hpp"
#include "ui/app_bridge.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "windows/settings/settings_form_holder.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using qm::test::find_item;

// One settings window with its globals, form holder and a backend that does nothing, shown offscreen at
// 700 x 600.
struct SettingsBench
{
    std::unique_ptr<qm::ui::UiEngine> ui;
    qm::windows::SettingsFormHolder* holder = nullptr;
    std::unique_ptr<QQuickWindow> window;

    bool set_up()
    {
        auto created = qm::ui::UiEngine::create();
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().c_str());
            return false;
        }
        ui = std::move(created.value());
        QQmlEngine& engine = ui->engine();
        auto* context = engine.rootContext();
        holder = new qm::windows::SettingsFormHolder(&engine);
        context->setContextProperty(QStringLiteral("settings_form"), holder);
        context->setContextProperty(QStringLiteral("settings_backend"),
                                    new qm::windows::SettingsWindowBackend(&engine));
        qm::ui::set_window_context_properties(
            *context, *new qm::ui::AppBridge(&engine), *new qm::ui::UiScale(&engine),
            *new qm::ui::MetricsGlobal(&engine), *new qm::ui::StylePalette(true, &engine),
            *new qm::ui::PopupService(&engine));
        QQmlComponent component(&engine,
                                qm::ui::ui_qml_url(QStringLiteral("Quillmarsh/Settings/SettingsWindow.qml")));
        QObject* root = component.create(context);
        if (root == nullptr) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        window.reset(qobject_cast<QQuickWindow*>(root));
        if (!window) {
            return false;
        }
        window->resize(700, 600);
        window->show();
        window->requestActivate();
        return QTest::qWaitForWindowExposed(window.get()) && QTest::qWaitForWindowActive(window.get());
    }

    void select_tab(int tab) { window->setProperty("current_tab", tab); }
};

// The one window every benchmark uses, made on first use and dropped before the application ends;
// null when it did not load.
std::unique_ptr<SettingsBench> the_bench;
bool bench_loaded = false;

SettingsBench* bench()
{
    if (!the_bench) {
        the_bench = std::make_unique<SettingsBench>();
        bench_loaded = the_bench->set_up();
    }
    return bench_loaded ? the_bench.get() : nullptr;
}

void BM_TabSwitchToFirstFrame(benchmark::State& state)
{
    if (bench() == nullptr) {
        state.SkipWithError("the settings window did not load");
        return;
    }
    SettingsBench& b = *bench();
    const int other = static_cast<int>(state.range(0));
    int tab = 0;
    for (auto _ : state) {
        tab = tab == 0 ? other : 0;
        b.select_tab(tab);
        // Polish, sync and render one frame, as the next vsync would.
        const QImage frame = b.window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        // The dropped page goes at the event loop's next turn, as in the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    b.select_tab(0);
}
BENCHMARK(BM_TabSwitchToFirstFrame)
    ->Arg(1)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

void BM_KeystrokeToForm(benchmark::State& state)
{
    if (bench() == nullptr) {
        state.SkipWithError("the settings window did not load");
        return;
    }
    SettingsBench& b = *bench();
    b.select_tab(0);
    b.window->grabWindow();
    QQuickItem* field = find_item(b.window->contentItem(), QStringLiteral("port_field"));
    if (field == nullptr) {
        state.SkipWithError("no port field");
        return;
    }
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "clear");
    int keys = 0;
    for (auto _ : state) {
        // A digit, then a backspace: each changes the text and so the form.
        const bool digit = keys++ % 2 == 0;
        QTest::keyClick(b.window.get(), digit ? Qt::Key_7 : Qt::Key_Backspace);
        if (b.holder->form().value(QStringLiteral("port")).toString() != (digit ? "7" : "")) {
            state.SkipWithError("the keystroke did not reach the form");
            return;
        }
    }
}
BENCHMARK(BM_KeystrokeToForm)->Unit(benchmark::kMicrosecond);

// The Audio page's routing matrix going from a 2-channel device to a 64-channel one: the three rows of
// cells and the header rebuilt, laid out and drawn in one frame (target: under 16 ms).
void BM_RoutingMatrixRebuild(benchmark::State& state)
{
    if (bench() == nullptr) {
        state.SkipWithError("the settings window did not load");
        return;
    }
    SettingsBench& b = *bench();
    b.window->setProperty("audio_channel_count", 2);
    b.select_tab(1);
    b.window->grabWindow();
    QQuickItem* matrix = find_item(b.window->contentItem(), QStringLiteral("routing_matrix"));
    if (matrix == nullptr) {
        state.SkipWithError("no routing matrix");
        return;
    }
    const int wide = static_cast<int>(state.range(0));
    for (auto _ : state) {
        b.window->setProperty("audio_channel_count", wide);
        const QImage frame = b.window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        b.window->setProperty("audio_channel_count", 2);
        b.window->grabWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (matrix->property("column_count").toInt() != 2) {
        state.SkipWithError("the matrix did not follow the channel count");
    }
    b.select_tab(0);
}
BENCHMARK(BM_RoutingMatrixRebuild)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_bench.reset();
    return 0;
}
