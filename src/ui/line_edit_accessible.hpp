// What assistive technology sees of the settings pages' line edits: a text input whose set-value
// request replaces the field's text, unchecked by its input type, and raises its textEdited as typing does;
// and of their sliders: a slider whose set value goes through the slider's own request, as a drag does.
#pragma once

namespace qm::ui {

// The property by which a QML text field asks for this: `readonly property bool set_value_as_typed: true`.
inline constexpr const char* kSetValueAsTypedProperty = "set_value_as_typed";

// The property by which a QML slider asks for this: `readonly property bool set_value_by_request: true`,
// beside its functions `request(value)` and `step_by(direction)` and its `value`, `minimum`, `maximum`
// and `step`.
inline constexpr const char* kSetValueByRequestProperty = "set_value_by_request";

// Installs the accessibility factories for such fields and sliders; call it once Qt Quick is loaded (its own
// factory is installed when the library loads, and the last one installed is asked first). Safe to call more
// than once. Thread-safe: no (UI thread only).
void install_line_edit_accessibility();

} // namespace qm::ui
