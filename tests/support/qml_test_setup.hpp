// The set-up every Qt Quick Test runner shares: software rendering, UI types, fonts, one window's globals.
#pragma once

#include <QObject>

class QQmlEngine;

namespace qm::ui {
class AppBridge;
}

namespace qm::test {

// Base of a runner's QUICK_TEST_MAIN_WITH_SETUP object; a runner adds its own context properties.
class QmlTestSetup : public QObject
{
    Q_OBJECT
  public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);

  protected:
    // Called once the engine holds the window's globals; `bridge` is that window's, owned by the engine.
    virtual void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) = 0;
};

} // namespace qm::test
