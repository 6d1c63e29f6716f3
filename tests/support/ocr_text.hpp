// What tesseract reads in a picture, for the tests that check a window's texts on screen.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

namespace qm::test {

// The text tesseract reads in `picture` (one block per text, page segmentation 11); undefined when tesseract
// does not start, an empty text when it takes longer than a minute (then it is killed).
inline QVariant ocr_text(const QString& picture)
{
    QProcess ocr;
    auto environment = QProcessEnvironment::systemEnvironment();
    // One thread: tesseract's OpenMP workers spin for many seconds on a loaded machine.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    ocr.setProcessEnvironment(environment);
    ocr.start(QStringLiteral("tesseract"),
              {picture, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("11")});
    if (!ocr.waitForStarted(10000)) {
        return {};
    }
    if (!ocr.waitForFinished(60000)) {
        ocr.kill();
        ocr.waitForFinished(5000);
        return QString();
    }
    return QString::fromUtf8(ocr.readAllStandardOutput());
}

} // namespace qm::test
