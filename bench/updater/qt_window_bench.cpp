// The update window's page change to its first frame, offscreen with the software renderer: each page
// from the one before it, and the offer page with 2,000 lines of release notes.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <memory>

#include "ui/ui_engine.hpp"
#include "updater/ui/qt_updater_window.hpp"

namespace {

using qm::updater::ui::QtUpdaterWindow;

QtUpdaterWindow& window()
{
    static QtUpdaterWindow* made = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        static int argc = 1;
        static char arg0[] = "bench_updater_window";
        static char* argv[] = {arg0, nullptr};
        new QGuiApplication(argc, argv);
        static auto engine = qm::ui::UiEngine::create();
        if (!engine) {
            std::abort();
        }
        static auto created = QtUpdaterWindow::create(*engine.value());
        if (!created) {
            std::abort();
        }
        QtUpdaterWindow& w = *created.value();
        w.set_app_name("Mixer");
        w.set_current_version("1.0");
        w.set_new_version("2.0");
        w.set_error_message("The download failed.");
        (void)w.show();
        return created.value().get();
    }();
    return *made;
}

// The page change as the event loop runs it: the window system's resize is delivered before the frame
// is drawn, so the page is laid out at the size it is shown at.
QImage change_to(QtUpdaterWindow& w, int page)
{
    qm::updater::ui::set_page(w, page);
    QCoreApplication::processEvents();
    return w.window()->grabWindow();
}

// From `from` to `to` and its first frame; the way back is not timed.
void page_change(benchmark::State& state, int from, int to, int note_lines)
{
    QtUpdaterWindow& w = window();
    QString notes;
    for (int i = 0; i < note_lines; ++i) {
        notes += QStringLiteral("Line %1: fixed a fault in the deck view, and made the list faster\n").arg(i);
    }
    w.set_release_notes(notes);
    for (auto _ : state) {
        state.PauseTiming();
        (void)change_to(w, from);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        benchmark::DoNotOptimize(change_to(w, to));
    }
}

BENCHMARK_CAPTURE(page_change, checking_to_up_to_date, 0, 1, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_change, checking_to_offer, 0, 2, 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_change, checking_to_offer_2000_lines, 0, 2, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_change, offer_to_downloading, 2, 3, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_change, downloading_to_ready, 3, 4, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_change, downloading_to_error, 3, 5, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_change, ready_to_installed, 4, 6, 0)->Unit(benchmark::kMillisecond);

} // namespace
