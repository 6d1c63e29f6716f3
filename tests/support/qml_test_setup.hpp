// The set-up every Qt Quick Test runner shares: software rendering, UI types, fonts, one window's globals;
// and cue rows written from QML, which only C++ can put into the bridge's cue models.
#pragma once

#include "ui/list_models.hpp"
#include "util/cue_rows.hpp"

#include <QObject>
#include <QVariantList>

#include <vector>

class QQmlEngine;
class QQuickItem;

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

// Cue rows from QML records; a record that does not read as a row is left out.
std::vector<qm::CueTableRow> cue_rows_from(const QVariantList& records);

// Replaces the rows of a deck's cue model in place, as the program does when a deck's cues change;
// false when there is no model.
bool replace_cue_rows(const qm::ui::CueRowsPtr& inner, const QVariantList& records);

// Where a QML test saves a picture named `name`: $QM_TEST_OUTPUT (made if missing), else the temporary
// folder.
QString test_output_path(const QString& name);

// A set-value request on `item`'s accessible element, as a screen reader makes it; false when
// assistive technology sees no element for it.
bool set_accessible_value(QQuickItem* item, const QString& text);

} // namespace qm::test
