// UiEngine: type registration, QML import paths, font registration and the window context names.
#include "ui/ui_engine.hpp"

#include "ui/app_bridge.hpp"
#include "ui/line_edit_accessible.hpp"
#include "ui/list_models.hpp"
#include "ui/live_image.hpp"
#include "ui/popup_service.hpp"
#include "ui/window_globals.hpp"

#include <QGuiApplication>
#include <QQmlContext>
#include <QtQml/qqml.h>

// Generated with the QML module from the QML_ELEMENT declarations of the toolkit's classes.
void qml_register_types_Quillmarsh_Ui();

namespace qm::ui {

void register_ui_types()
{
    static const bool registered = [] {
        // The types register themselves when QML first imports Quillmarsh.Ui; taking the function's
        // address keeps the generated registration in the static library's link.
        volatile auto register_module = &qml_register_types_Quillmarsh_Ui;
        (void)register_module;
        qRegisterMetaType<WaveformViewSize>();
        qRegisterMetaType<WaveformViewRange>();
        qRegisterMetaType<TextureFrame>();
        install_line_edit_accessibility();
        return true;
    }();
    (void)registered;
}

QUrl ui_qml_url(const QString& relative_path)
{
    return QUrl(QString::fromLatin1(kUiImportPath) + "/" + relative_path);
}

void set_window_context_properties(QQmlContext& context, AppBridge& bridge, UiScale& scale,
                                   MetricsGlobal& metrics, StylePalette& palette, PopupService& popups)
{
    context.setContextProperties({
        {QStringLiteral("app_bridge"), QVariant::fromValue<QObject*>(&bridge)},
        {QStringLiteral("ui_scale"), QVariant::fromValue<QObject*>(&scale)},
        {QStringLiteral("metrics"), QVariant::fromValue<QObject*>(&metrics)},
        {QStringLiteral("style_palette"), QVariant::fromValue<QObject*>(&palette)},
        {QStringLiteral("popups"), QVariant::fromValue<QObject*>(&popups)},
    });
}

Result<std::unique_ptr<UiEngine>> UiEngine::create(const QStringList& extra_import_paths)
{
    if (QGuiApplication::instance() == nullptr) {
        return Error{"no GUI application exists"};
    }
    auto fonts = register_ui_fonts();
    if (!fonts) {
        return Error{fonts.error()};
    }
    register_ui_types();
    std::unique_ptr<UiEngine> ui(new UiEngine());
    ui->fonts_ = fonts.value();
    ui->engine_.addImportPath(QString::fromLatin1(kUiImportPath));
    for (const QString& path : extra_import_paths) {
        ui->engine_.addImportPath(path);
    }
    return ui;
}

} // namespace qm::ui
