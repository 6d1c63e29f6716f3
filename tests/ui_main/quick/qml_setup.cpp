// Qt Quick Test set-up of the main window's QML tests: the UI types, one window's globals, software
// rendering.
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace {

// Row writes the QML tests cannot make themselves (the program replaces rows; QML only edits them).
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
        bridge_->deck_titles()->replace_rows({titles.begin(), titles.end()});
    }
    Q_INVOKABLE void set_deck_source_rows(const QList<int>& address_indexes, const QList<int>& deck_indexes)
    {
        bridge_->deck_source_address_index()->replace_rows({address_indexes.begin(), address_indexes.end()});
        bridge_->deck_source_deck_index()->replace_rows({deck_indexes.begin(), deck_indexes.end()});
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
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"),
                                                 new qm::ui::BridgeRecorder(bridge, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_ui_main_qml, Setup)

#include "qml_setup.moc"
