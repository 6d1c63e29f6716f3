// What assistive technology sees of the settings pages' line edits: a text input whose set-value
// request changes the field as typing does (the validator's say included) and raises its textEdited.
#pragma once

namespace qm::ui {

// The property by which a QML text field asks for this: `readonly property bool set_value_as_typed: true`.
inline constexpr const char* kSetValueAsTypedProperty = "set_value_as_typed";

// Installs the accessibility factory for such fields; call it once Qt Quick is loaded (its own factory
// is installed when the library loads, and the last one installed is asked first). Safe to call more
// than once. Thread-safe: no (UI thread only).
void install_line_edit_accessibility();

} // namespace qm::ui
