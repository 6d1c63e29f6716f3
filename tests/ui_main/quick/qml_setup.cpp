// Qt Quick Test set-up of the main window's QML tests: the UI types, one window's globals, a recorder
// of the bridge and of the deck panels' actions, software rendering.
#include "support/deck_columns.hpp"
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace {

// Deck writes the main window tests make in one call: every deck at once, decks beyond a list emptied.
class TestModels : public QObject
{
    Q_OBJECT
  public:
    explicit TestModels(qm::ui::AppBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

    Q_INVOKABLE void set_source_addresses(const QStringList& addresses)
    {
        bridge_->source_addresses()->replace_rows({addresses.begin(), addresses.end()});
    }
    Q_INVOKABLE void set_deck_title_rows(const QStringList& titles)
    {
        std::vector<QString> rows(titles.begin(), titles.end());
        rows.resize(qm::ui::kDeckRows); // decks beyond the list have no title
        qm::test::set_deck_column(*bridge_, &qm::ui::DeckValues::set_title, rows);
    }
    Q_INVOKABLE void set_deck_source_rows(const QList<int>& address_indexes, const QList<int>& deck_indexes)
    {
        // Decks beyond the lists have no source: no address (-1), source deck 1 (0).
        std::vector<int> addresses(address_indexes.begin(), address_indexes.end());
        addresses.resize(qm::ui::kDeckRows, -1);
        std::vector<int> decks(deck_indexes.begin(), deck_indexes.end());
        decks.resize(qm::ui::kDeckRows, 0);
        qm::test::set_deck_column(*bridge_, &qm::ui::DeckValues::set_source_address_index, addresses);
        qm::test::set_deck_column(*bridge_, &qm::ui::DeckValues::set_source_deck_index, decks);
    }

  private:
    qm::ui::AppBridge* bridge_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("test_models"),
                                                 new TestModels(&bridge, &engine));
        auto* recorder = new qm::ui::BridgeRecorder(bridge, &engine);
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"), recorder);
        engine.rootContext()->setContextProperty(QStringLiteral("deck_actions"),
                                                 new qm::ui::RecordingDeckPanelActions(*recorder, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_ui_main_qml, Setup)

#include "qml_setup.moc"
