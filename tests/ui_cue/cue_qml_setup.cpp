// Qt Quick Test set-up of the cue table and cue window tests: the UI types, one window's globals, cue models
// that the tests fill and change as the program does, and text recognition of saved pictures.
#include "support/ocr_text.hpp"
#include "support/qml_test_setup.hpp"
#include "ui/list_models.hpp"

#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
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

    // A picture where the waveform renderer's would be: red rising from left to right over green falling
    // from top to bottom, blue 0x40.
    Q_INVOKABLE QImage gradient_image(int width, int height) const
    {
        QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgb(255 * x / image.width(), 255 - 255 * y / image.height(), 0x40));
            }
        }
        return image;
    }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

    // What tesseract reads in a picture (one block per text), or undefined when tesseract is not installed.
    Q_INVOKABLE QVariant read_text(const QString& picture) const { return qm::test::ocr_text(picture); }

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
