// Font registration: bundled TrueType faces added to the font database under the UI's family names.
#include "ui/fonts.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <spdlog/spdlog.h>

namespace qm::ui {
namespace {

// Registration runs in two stages: the font files are added to Qt's application font database,
// then the UI's family names are set as substitutions for the families Qt reports. The family name
// is read back from the database, not taken from the file name. The first failure ends the run
// with an error naming the file, before any substitution is made.
Result<QString> add_face(const QString& file)
{
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) {
        return Error{"cannot register font " + file.toStdString()};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return Error{"font " + file.toStdString() + " has no family"};
    }
    return families.front();
}

// The substitution table is shared by the whole process, so a name already mapped to this family
// is left as it is when registration runs again.
void alias(const char* ui_family, const QString& registered)
{
    const QString name = QString::fromLatin1(ui_family);
    if (!QFont::substitutes(name).contains(registered)) {
        QFont::insertSubstitution(name, registered);
    }
}

} // namespace

Result<UiFontFamilies> register_ui_fonts_from(const QString& seven_segment_file,
                                              const QStringList& display_files)
{
    UiFontFamilies families;
    auto seven = add_face(seven_segment_file);
    if (!seven) {
        return Error{seven.error()};
    }
    families.seven_segment = seven.value();
    for (const QString& file : display_files) {
        auto display = add_face(file);
        if (!display) {
            return Error{display.error()};
        }
        // The first file names the display family, so the order of the list matters; with a
        // regular and a bold file, the bold one is registered but its family is not recorded.
        if (families.display.isEmpty()) {
            families.display = display.value();
        }
    }
    alias(kSevenSegmentFamily, families.seven_segment);
    alias(kSevenSegmentLowerFamily, families.seven_segment);
    alias(kDisplayFamily, families.display);
    spdlog::debug("Registered UI fonts: {} as {}, {} as {}", kSevenSegmentFamily,
                  families.seven_segment.toStdString(), kDisplayFamily, families.display.toStdString());
    return families;
}

Result<UiFontFamilies> register_ui_fonts()
{
    // The first call does the work and its result is kept, an error included, so later calls
    // return the same result without trying again.
    static Result<UiFontFamilies> registered =
        register_ui_fonts_from(QStringLiteral(":/qm/fonts/DSEG7Classic-Regular.ttf"),
                               {QStringLiteral(":/qm/fonts/DejaVuSansCondensed.ttf"),
                                QStringLiteral(":/qm/fonts/DejaVuSansCondensed-Bold.ttf")});
    return registered;
}

} // namespace qm::ui
