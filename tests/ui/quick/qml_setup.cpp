// Qt Quick Test set-up of the toolkit's QML tests: the UI types and one window's globals, software rendering.
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"
#include "ui/fonts.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"

#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace {

// What the QML tests cannot make themselves: images, written into the bridge as the renderer would.
class TestImages : public QObject {
    Q_OBJECT
public:
    explicit TestImages(qm::ui::AppBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

    Q_INVOKABLE bool set_waveform(int row, int width, int height, const QColor& color)
    {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return bridge_->deck_waveform_images()->set_row(row, image);
    }

private:
    qm::ui::AppBridge* bridge_;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Offscreen runs render in software, so grabbed frames show what the items drew.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        qm::ui::register_ui_types();
        const auto fonts = qm::ui::register_ui_fonts();
        if (!fonts) {
            qFatal("Failed to register UI fonts: %s", fonts.error().c_str());
        }
        auto* bridge = new qm::ui::AppBridge(engine);
        set_window_context_properties(*engine->rootContext(), *bridge, *new qm::ui::UiScale(engine),
                                      *new qm::ui::MetricsGlobal(engine), *new qm::ui::StylePalette(true, engine),
                                      *new qm::ui::PopupService(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("test_images"), new TestImages(bridge, engine));
        engine->rootContext()->setContextProperty(QStringLiteral("recorder"), new qm::ui::BridgeRecorder(*bridge, engine));
    }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_ui_qml, Setup)

#include "qml_setup.moc"
