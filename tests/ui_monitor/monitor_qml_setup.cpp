// Qt Quick Test set-up of the Monitor deck view tests: the UI types, one window's globals, and what
// only C++ can put into the deck objects: test pictures, cue models, the default locale.
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/deck_values.hpp"
#include "ui/list_models.hpp"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

namespace {

class MonitorFixture : public QObject
{
    Q_OBJECT
  public:
    MonitorFixture(qm::ui::AppBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

    // A test picture in the deck's waveform image: a band of the colour across black, 800 x 200.
    Q_INVOKABLE bool set_picture(int row, const QColor& colour)
    {
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        QImage picture(800, 200, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.fillRect(0, 60, 800, 80, colour);
        painter.end();
        deck->set_waveform_image(picture);
        return true;
    }

    Q_INVOKABLE void clear_picture(int row)
    {
        if (qm::ui::DeckValues* deck = bridge_->deck(row)) {
            deck->set_waveform_image(QImage());
        }
    }

    // The program's cues of the deck's track (a new model, as a track change gives) and the feed's
    // cue points (rows replaced in place).
    Q_INVOKABLE bool set_cues(int row, const QVariantList& program, const QVariantList& feed)
    {
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        deck->set_cues(qm::ui::make_cue_rows(qm::test::cue_rows_from(program)));
        return qm::test::replace_cue_rows(deck->track_cues(), feed);
    }

    // The default locale that new bindings read through Qt.locale(); an empty name restores "C".
    Q_INVOKABLE void set_default_locale(const QString& name)
    {
        QLocale::setDefault(name.isEmpty() ? QLocale::c() : QLocale(name));
    }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

  private:
    qm::ui::AppBridge* bridge_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("monitor_fixture"),
                                                 new MonitorFixture(&bridge, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_monitor_qml, Setup)

#include "monitor_qml_setup.moc"
