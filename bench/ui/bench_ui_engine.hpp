// What the UI benchmarks' offscreen scenes share: the engine with one window's globals on its root
// context, as a program window has them, and what they measure the scenes with.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <malloc.h>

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

// Private memory of the process in KiB, or -1 when it cannot be read.
inline long private_kib()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    long total = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")) {
            total += line.mid(14).trimmed().split(' ').front().toLong();
        }
    }
    return total;
}

// Memory freed before goes back to the system first, so that a growth is what the scene holds.
inline long settled_private_kib()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    return private_kib();
}

// The items of a scene below `item`, itself included.
inline int item_count(QQuickItem* item)
{
    int count = 1;
    for (QQuickItem* child : item->childItems()) {
        count += item_count(child);
    }
    return count;
}

} // namespace qm::bench
