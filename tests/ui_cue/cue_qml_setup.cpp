// Qt Quick Test set-up of the cue table tests: the UI types, one window's globals and cue models that the
// tests fill and change as the program does.
#include "support/qml_test_setup.hpp"
#include "ui/list_models.hpp"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include <vector>

namespace {

using qm::test::cue_rows_from;

class CueFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // A model of cue rows for a table; lives as long as the test run.
    Q_INVOKABLE QObject* make_rows(const QVariantList& records)
    {
        held_.push_back(qm::ui::make_cue_rows(cue_rows_from(records)));
        return held_.back().get();
    }

    // Writes the whole row list as the program does after an edit: rows added, removed or changed in place.
    Q_INVOKABLE bool replace_rows(QObject* model, const QVariantList& records)
    {
        auto* rows = dynamic_cast<qm::ui::CueRowsModel*>(model);
        if (rows == nullptr) {
            return false;
        }
        rows->replace_rows(cue_rows_from(records));
        return true;
    }

    Q_INVOKABLE QString output_path(const QString& name) const
    {
        const QString dir = qEnvironmentVariable("QM_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        return QDir(dir).filePath(name);
    }

  private:
    std::vector<qm::ui::CueRowsPtr> held_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new CueFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_cue_qml, Setup)

#include "cue_qml_setup.moc"
