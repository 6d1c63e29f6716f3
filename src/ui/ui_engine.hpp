// UiEngine: the program's one QML engine, with the UI types, the bundled QML and the fonts.
#pragma once

#include "ui/fonts.hpp"
#include "util/result.hpp"

#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <memory>

namespace qm::ui {

// QML import URI of the shared components and C++ items: `import Quillmarsh.Ui`.
inline constexpr const char* kUiModuleUri = "Quillmarsh.Ui";
// Import path of the QML bundled as resources (ui/qml of the source tree).
inline constexpr const char* kUiImportPath = "qrc:/qm/qml";

// Registers the value types and links the C++ items of kUiModuleUri (BoxRow, BoxColumn, Box, ModelRow,
// LiveImage, ...), which register themselves on the module's first import; safe to call more than once.
void register_ui_types();

// The resource URL of a QML file under ui/qml, e.g. ui_qml_url("MainWindow.qml").
QUrl ui_qml_url(const QString& relative_path);

// Exposes the per-window globals of a test or tool context under their QML names; used by
// windows (through WindowHost) and by the Qt Quick Test set-up.
class AppBridge;
class UiScale;
class MetricsGlobal;
class StylePalette;
class PopupService;
void set_window_context_properties(QQmlContext& context, AppBridge& bridge, UiScale& scale,
                                   MetricsGlobal& metrics, StylePalette& palette, PopupService& popups);

// Thread-safe: no (UI thread only).
class UiEngine
{
  public:
    // Needs the QGuiApplication to exist; fails when it does not or when a font cannot be registered.
    static Result<std::unique_ptr<UiEngine>> create(const QStringList& extra_import_paths = {});

    QQmlEngine& engine() { return engine_; }
    const UiFontFamilies& fonts() const { return fonts_; }

  private:
    UiEngine() = default;

    QQmlEngine engine_;
    UiFontFamilies fonts_;
};

} // namespace qm::ui
