// Qt Quick Test set-up of the deck panel tests: the UI types, one window's globals, a recorder and deck data.
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"
#include "ui/list_models.hpp"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include <cmath>
#include <vector>

namespace {

// A waveform-like picture: mirrored bars whose height follows a few sines, on black.
QImage waveform_picture(int width, int height, const QColor& colour, int seed)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(colour);
    const double mid = height / 2.0;
    for (int x = 0; x < width; ++x) {
        const double t = double(x) / width;
        const double level = 0.15 + 0.35 * std::abs(std::sin(t * 37.0 + seed)) +
                             0.3 * std::abs(std::sin(t * 5.0 + seed * 0.7));
        const double half = std::min(level, 0.95) * mid;
        painter.drawLine(QPointF(x, mid - half), QPointF(x, mid + half));
    }
    return image;
}

// Deck data only C++ can put into the bridge (pictures, cue rows, the start-up source lists),
// and where the screenshots go.
class PanelFixture : public QObject
{
    Q_OBJECT
  public:
    PanelFixture(qm::ui::AppBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

    // The source list, every deck without a source and on source deck 1, as start-up leaves them.
    Q_INVOKABLE void set_source_rows(const QStringList& addresses)
    {
        std::vector<QString> rows(addresses.begin(), addresses.end());
        bridge_->source_addresses()->replace_rows(rows);
        for (int row = 0; row < qm::ui::kDeckRows; ++row) {
            bridge_->deck(row)->set_source_address_index(-1);
            bridge_->deck(row)->set_source_deck_index(0);
        }
    }

    Q_INVOKABLE bool set_pictures(int row, const QColor& colour)
    {
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        deck->set_window_image(waveform_picture(1024, 64, colour, row));
        deck->set_waveform_image(waveform_picture(800, 200, colour, row + 3));
        return true;
    }

    // Replaces the rows of the deck's cue model in place, as the program does on a cue change.
    Q_INVOKABLE bool set_cues(int row, const QVariantList& records)
    {
        const qm::ui::DeckValues* deck = bridge_->deck(row);
        return deck != nullptr && qm::test::replace_cue_rows(deck->cues(), records);
    }

    // Changes one cue's label in place, as an edit of that cue does.
    Q_INVOKABLE bool set_cue_label(int row, int cue, const QString& label)
    {
        const auto& inner = bridge_->deck_or_empty(row).cues();
        if (!inner || cue < 0 || cue >= inner->size()) {
            return false;
        }
        qm::CueTableRow changed = inner->value(cue);
        changed.label = label.toStdString();
        return inner->set_row(cue, changed);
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
        auto* recorder = new qm::ui::BridgeRecorder(bridge, &engine);
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"), recorder);
        engine.rootContext()->setContextProperty(QStringLiteral("deck_actions"),
                                                 new qm::ui::RecordingDeckPanelActions(*recorder, &engine));
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"),
                                                 new PanelFixture(&bridge, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_panel_qml, Setup)

#include "panel_qml_setup.moc"
