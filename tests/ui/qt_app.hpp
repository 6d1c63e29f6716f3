// One QGuiApplication for a GoogleTest binary that builds windows (offscreen under ctest).
#pragma once

#include <QGuiApplication>

namespace qm::ui::test {

inline QGuiApplication& gui_app()
{
    static int argc = 1;
    static char arg0[] = "qm_ui_test";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);  // lives until exit, after every window
    return *app;
}

}  // namespace qm::ui::test
