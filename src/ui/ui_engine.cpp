// UiEngine: type registration, QML import paths, font registration and the window context names.
#include "ui/ui_engine.hpp"

#include "ui/app_bridge.hpp"
#include "ui/box_layout.hpp"
#include "ui/live_image.hpp"
#include "ui/model_row.hpp"
#include "ui/popup_service.hpp"
#include "ui/settings_inputs.hpp"
#include "ui/tinted_image.hpp"
#include "ui/window_globals.hpp"

#include <QGuiApplication>
#include <QQmlContext>
#include <QtQml/qqml.h>

namespace qm::ui {

void register_ui_types()
{
    static const bool registered = [] {
        const char* uri = kUiModuleUri;
        qmlRegisterType<BoxRow>(uri, 1, 0, "BoxRow");
        qmlRegisterType<BoxColumn>(uri, 1, 0, "BoxColumn");
        qmlRegisterUncreatableType<BoxLayout>(uri, 1, 0, "BoxLayout",
                                              QStringLiteral("Use BoxRow or BoxColumn"));
        qmlRegisterUncreatableType<Box>(uri, 1, 0, "Box",
                                        QStringLiteral("Box only carries attached properties"));
        qmlRegisterType<ModelRow>(uri, 1, 0, "ModelRow");
        qmlRegisterType<LiveImage>(uri, 1, 0, "LiveImage");
        qmlRegisterType<TintedImage>(uri, 1, 0, "TintedImage");
        qmlRegisterType<NumberValidator>(uri, 1, 0, "NumberValidator");
        qmlRegisterType<DecimalValidator>(uri, 1, 0, "DecimalValidator");
        qmlRegisterSingletonType<SettingsText>(
            uri, 1, 0, "SettingsText",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new SettingsText(); });
        qmlRegisterUncreatableType<PopupService>(uri, 1, 0, "PopupService", QStringLiteral("One per window"));
        qmlRegisterUncreatableType<RowListModel>(uri, 1, 0, "RowListModel",
                                                 QStringLiteral("Owned by the bridge"));
        qmlRegisterUncreatableType<AppBridge>(uri, 1, 0, "AppBridge", QStringLiteral("One per window"));
        qmlRegisterUncreatableType<DeckValues>(uri, 1, 0, "DeckValues",
                                               QStringLiteral("One per deck and window"));
        qRegisterMetaType<WaveformViewSize>();
        qRegisterMetaType<WaveformViewRange>();
        qRegisterMetaType<TextureFrame>();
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
