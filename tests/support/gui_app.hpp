// One QGuiApplication for a GoogleTest binary that builds windows (offscreen under ctest).
#pragma once

#include "ui/fonts.hpp"

#include <QGuiApplication>
#include <QQuickWindow>

namespace qm::test {

// Made on first use; it lives until exit, after every window.
inline QGuiApplication& gui_app()
{
    static int argc = 1;
    static char arg0[] = "qm_ui_test";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

// The same application with Qt Quick rendering in software, so that grabbed frames show exactly what
// the items drew. Call it before the binary's first window.
inline QGuiApplication& software_gui_app()
{
    static QGuiApplication& app = []() -> QGuiApplication& {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return gui_app();
    }();
    return app;
}

// The same application with the UI's bundled faces registered under the family names the texts ask
// for, as start-up registers them (the binary links qm_ui).
inline QGuiApplication& gui_app_with_fonts()
{
    static QGuiApplication& app = []() -> QGuiApplication& {
        QGuiApplication& made = gui_app();
        (void)ui::register_ui_fonts();
        return made;
    }();
    return app;
}

} // namespace qm::test
