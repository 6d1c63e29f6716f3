// The UI's embedded fonts and the family names the QML uses for them.
#pragma once

#include "util/result.hpp"

#include <QString>

namespace qm::ui {

// Family names the QML files use; they resolve to the bundled faces.
inline constexpr const char* kSevenSegmentFamily = "7-Segment";
// The same face as the Monitor's offset text spells it.
inline constexpr const char* kSevenSegmentLowerFamily = "7-segment";
inline constexpr const char* kDisplayFamily = "D-DIN Exp";

struct UiFontFamilies
{
    QString seven_segment; // family the bundled seven-segment face registered under
    QString display;       // family the bundled condensed display face registered under
};

// Registers the bundled faces from the resources (once per process) and maps the UI family names
// onto them. A face that cannot be registered is an error; start-up ends with it.
Result<UiFontFamilies> register_ui_fonts();

// Same, from explicit resource or file paths; the seam the tests use for the failure path.
Result<UiFontFamilies> register_ui_fonts_from(const QString& seven_segment_file,
                                              const QStringList& display_files);

} // namespace qm::ui
