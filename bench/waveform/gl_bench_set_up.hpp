// The benchmarks' GL: the application, an offscreen surface and a current 3.3 core context, made once
// per process (llvmpipe under `xvfb-run -a` with QT_QPA_PLATFORM=xcb).
#pragma once

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace qm::bench {

struct GlSetUp
{
    int argc = 1;
    char name[16] = "bench_gl";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    QOffscreenSurface surface;
    QOpenGLContext context;
    bool ok = false;

    GlSetUp()
    {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        ok = context.create() && context.makeCurrent(&surface);
    }
};

inline GlSetUp& gl_set_up()
{
    static GlSetUp set_up;
    return set_up;
}

} // namespace qm::bench
