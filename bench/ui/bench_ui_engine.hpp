// What the UI benchmarks' offscreen scenes share: the engine with one window's globals on its root
// context, as a program window has them.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"

#include <QQmlContext>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

namespace qm::bench {

// The engine and its bridge (owned by the engine), dark palette; null engine with the reason printed.
struct BenchEngine
{
    std::unique_ptr<ui::UiEngine> ui;
    ui::AppBridge* bridge = nullptr;
};

inline BenchEngine make_bench_engine()
{
    BenchEngine made;
    auto created = ui::UiEngine::create();
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
        return made;
    }
    made.ui = std::move(created.value());
    QQmlEngine& engine = made.ui->engine();
    made.bridge = new ui::AppBridge(&engine);
    ui::set_window_context_properties(*engine.rootContext(), *made.bridge, *new ui::UiScale(&engine),
                                      *new ui::MetricsGlobal(&engine), *new ui::StylePalette(true, &engine),
                                      *new ui::PopupService(&engine));
    return made;
}

} // namespace qm::bench
