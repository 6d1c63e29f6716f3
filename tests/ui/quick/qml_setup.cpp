// Qt Quick Test set-up of the toolkit's QML tests: the UI types and one window's globals, software rendering.
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include <utility>
#include <vector>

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
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        deck->set_waveform_image(image); // a new image is always a change
        return true;
    }

  private:
    qm::ui::AppBridge* bridge_;
};

// Six-row models of each row type for the row-binding tests (a missing source index reads as -1).
class RowModels : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qm::ui::RowListModel* titles READ titles CONSTANT)
    Q_PROPERTY(qm::ui::RowListModel* artists READ artists CONSTANT)
    Q_PROPERTY(qm::ui::RowListModel* levels READ levels CONSTANT)
    Q_PROPERTY(qm::ui::RowListModel* source_indexes READ source_indexes CONSTANT)
    Q_PROPERTY(qm::ui::RowListModel* cue_models READ cue_models CONSTANT)
  public:
    explicit RowModels(QObject* parent) : QObject(parent)
    {
        std::vector<qm::ui::CueRowsPtr> cues;
        for (int i = 0; i < qm::ui::kDeckRows; ++i) {
            cues.push_back(qm::ui::make_cue_rows());
        }
        cue_models_.replace_rows(std::move(cues));
    }
    qm::ui::RowListModel* titles() { return &titles_; }
    qm::ui::RowListModel* artists() { return &artists_; }
    qm::ui::RowListModel* levels() { return &levels_; }
    qm::ui::RowListModel* source_indexes() { return &source_indexes_; }
    qm::ui::RowListModel* cue_models() { return &cue_models_; }

  private:
    qm::ui::TextListModel titles_{std::vector<QString>(qm::ui::kDeckRows)};
    qm::ui::TextListModel artists_{std::vector<QString>(qm::ui::kDeckRows)};
    qm::ui::FloatListModel levels_{std::vector<double>(qm::ui::kDeckRows)};
    qm::ui::IntListModel source_indexes_{std::vector<int>{}, -1};
    qm::ui::CueModelsListModel cue_models_;
};

// Where a test saves its pictures, and what assistive technology sees of an item and asks of it.
class Fixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;
    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

    // `item`'s accessible element as {role, value} (role: QAccessible::Role, which QML's Accessible role
    // enumeration equals); empty when assistive technology sees none.
    Q_INVOKABLE QVariantMap accessible_element(QQuickItem* item) const
    {
        QAccessible::setActive(true);
        QAccessibleInterface* iface = item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (iface == nullptr) {
            return {};
        }
        return {{QStringLiteral("role"), int(iface->role())},
                {QStringLiteral("value"), iface->text(QAccessible::Value)}};
    }

    // A set-value request on `item`'s accessible element, as a screen reader makes it; false when
    // assistive technology sees no element for it.
    Q_INVOKABLE bool set_accessible_value(QQuickItem* item, const QString& text) const
    {
        return qm::test::set_accessible_value(item, text);
    }
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("test_images"),
                                                 new TestImages(&bridge, &engine));
        engine.rootContext()->setContextProperty(QStringLiteral("row_models"), new RowModels(&engine));
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(&engine));
        auto* recorder = new qm::ui::BridgeRecorder(bridge, &engine);
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"), recorder);
        engine.rootContext()->setContextProperty(QStringLiteral("deck_actions"),
                                                 new qm::ui::RecordingDeckPanelActions(*recorder, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_ui_qml, Setup)

#include "qml_setup.moc"
