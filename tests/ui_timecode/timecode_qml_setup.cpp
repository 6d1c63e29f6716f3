// Qt Quick Test set-up of the timecode window tests: the UI types, one window's globals, the test output
// folder and text recognition of saved pictures or a part of one.
#include "support/ocr_text.hpp"
#include "support/qml_test_setup.hpp"

#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace {

class TimecodeFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

    // What tesseract reads in a picture (one block per text), or undefined when tesseract is not installed.
    Q_INVOKABLE QVariant read_text(const QString& picture) const { return qm::test::ocr_text(picture); }

    // What tesseract reads in the rectangle (x, y, width, height) of a picture, enlarged four times and
    // inverted to dark text on light (small light text on a dark ground reads as nothing otherwise).
    Q_INVOKABLE QVariant read_text_in(const QString& picture, int x, int y, int width, int height) const
    {
        QImage part = QImage(picture).copy(x, y, width, height);
        if (part.isNull()) {
            return QString();
        }
        part = part.scaled(part.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        part.invertPixels();
        const QString cropped = picture.chopped(4) + QStringLiteral("_part.png");
        part.save(cropped);
        return qm::test::ocr_text(cropped);
    }
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new TimecodeFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_timecode_qml, Setup)

#include "timecode_qml_setup.moc"
