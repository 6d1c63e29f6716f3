// The set-up every Qt Quick Test runner shares: software rendering, UI types, fonts, one window's globals;
// and cue rows written from QML.
#include "support/qml_test_setup.hpp"

#include <QDir>

#include "ui/app_bridge.hpp"
#include "ui/fonts.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace qm::test {

// Qt Quick Test calls this before it makes the QML engine. The graphics API has to be chosen
// before the first window sets up its rendering; a later call would have no effect.
void QmlTestSetup::applicationAvailable()
{
    // Offscreen runs render in software, so grabbed frames show what the items drew.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// Runs before the test's QML is loaded, so types, import path, fonts and context properties are
// all in place when its imports and bindings are resolved. add_extras comes last because it may
// build on them.
void QmlTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    qm::ui::register_ui_types();
    engine->addImportPath(QString::fromLatin1(qm::ui::kUiImportPath));
    const auto fonts = qm::ui::register_ui_fonts();
    if (!fonts) {
        // qFatal ends the run, so fonts.error() is the last use of a failed result and the steps
        // below run only with the fonts registered.
        qFatal("Failed to register UI fonts: %s", fonts.error().c_str());
    }
    auto* bridge = new qm::ui::AppBridge(engine);
    set_window_context_properties(*engine->rootContext(), *bridge, *new qm::ui::UiScale(engine),
                                  *new qm::ui::MetricsGlobal(engine), *new qm::ui::StylePalette(true, engine),
                                  *new qm::ui::PopupService(engine));
    add_extras(*engine, *bridge);
}

std::vector<qm::CueTableRow> cue_rows_from(const QVariantList& records)
{
    std::vector<qm::CueTableRow> rows;
    rows.reserve(std::size_t(records.size()));
    for (const QVariant& record : records) {
        // A fresh row for each record, so values from a record that failed halfway cannot leak
        // into the next. If the second of three records does not read, the result holds the first
        // and third, and row indexes no longer match record indexes.
        qm::CueTableRow row;
        if (qm::ui::RowTraits<qm::CueTableRow>::from_variant(record, row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

bool replace_cue_rows(const qm::ui::CueRowsPtr& inner, const QVariantList& records)
{
    if (!inner) {
        return false;
    }
    // An empty list is a valid request: it replaces the rows with none and still returns true.
    inner->replace_rows(cue_rows_from(records));
    return true;
}

QString test_output_path(const QString& name)
{
    const QString dir = qEnvironmentVariable("QM_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

bool set_accessible_value(QQuickItem* item, const QString& text)
{
    // Switched on before the lookup, for the whole process, and left on afterwards.
    QAccessible::setActive(true);
    QAccessibleInterface* iface = item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (iface == nullptr) {
        return false;
    }
    // setText reports nothing back, so true means that the request was made, not that the item
    // took the value.
    iface->setText(QAccessible::Value, text);
    return true;
}

} // namespace qm::test
