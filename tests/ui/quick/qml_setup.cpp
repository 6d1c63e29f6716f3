// Qt Quick Test set-up of the toolkit's QML tests: the UI types and one window's globals, software rendering.
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"

#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace {

// What the QML tests cannot make themselves: images, written into the bridge as the renderer would.
class TestImages : public QObject
{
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

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("test_images"),
                                                 new TestImages(&bridge, &engine));
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"),
                                                 new qm::ui::BridgeRecorder(bridge, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_ui_qml, Setup)

#include "qml_setup.moc"
