// Qt Quick Test set-up of the Actions window's tests: the UI types, one window's globals, records made
// as the program makes them, and text recognition of saved pictures.
#include "support/ocr_text.hpp"
#include "support/qml_test_setup.hpp"
#include "windows/actions/date_time_record.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace {

class ActionsFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // A record as the opener writes it.
    Q_INVOKABLE QVariant record(int year, int month, int day, int hour, int minute, int second) const
    {
        return QVariant::fromValue(qm::windows::DateTimeRecord({year, month, day, hour, minute, second}));
    }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

    // What tesseract reads in a picture, or undefined when tesseract is not installed.
    Q_INVOKABLE QVariant read_text(const QString& picture) const { return qm::test::ocr_text(picture); }
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new ActionsFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_actions_qml, Setup)

#include "actions_qml_setup.moc"
