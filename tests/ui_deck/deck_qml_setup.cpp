// Qt Quick Test set-up of the deck widget tests: the UI types, one window's globals and cue models.
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/list_models.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include <vector>

namespace {

using qm::test::cue_rows_from;

// Cue models as the program fills them; QML can only edit rows that already exist.
class CueModels : public QObject
{
    Q_OBJECT
  public:
    CueModels(qm::ui::AppBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

    // Replaces the rows of the deck's feed cue model in place, as a new cue file would.
    Q_INVOKABLE bool set_track_cues(int row, const QVariantList& records)
    {
        const qm::ui::DeckValues* deck = bridge_->deck(row);
        return deck != nullptr && qm::test::replace_cue_rows(deck->track_cues(), records);
    }

    // Puts a new model into the deck's row, as a track change does.
    Q_INVOKABLE bool replace_track_cues_model(int row, const QVariantList& records)
    {
        qm::ui::DeckValues* deck = bridge_->deck(row);
        if (deck == nullptr) {
            return false;
        }
        deck->set_track_cues(qm::ui::make_cue_rows(cue_rows_from(records)));
        return true;
    }

    // A model of cue rows for a host to hand to a component; lives as long as the test run.
    Q_INVOKABLE QObject* make_cues(const QVariantList& records)
    {
        held_.push_back(qm::ui::make_cue_rows(cue_rows_from(records)));
        return held_.back().get();
    }

  private:
    qm::ui::AppBridge* bridge_;
    std::vector<qm::ui::CueRowsPtr> held_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("cue_models"),
                                                 new CueModels(&bridge, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_deck_qml, Setup)

#include "deck_qml_setup.moc"
